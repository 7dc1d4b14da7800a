// Native calls with two arguments: atan2 of small positive numbers and a string's find from a position.
local at = atan2
local s = "the quick brown fox jumps over the lazy dog"
local sum = 0
for (local i = 0; i < 1800000; i++) {
  local a = at((i & 15) + 1, ((i >> 4) & 15) + 1) * 1000
  sum += a.tointeger()
  local k = s.find("o", i % 40)
  if (k != null) sum += k
  sum = sum & 0xFFFFFF
}
print(sum + "\n")
