-- Native calls with two arguments: atan2 of small positive numbers and a string's find from a position.
local at, floor = math.atan, math.floor
local s = "the quick brown fox jumps over the lazy dog"
local sum = 0
for i = 0, 1799999 do
  local a = at((i & 15) + 1, ((i >> 4) & 15) + 1) * 1000
  sum = sum + floor(a)
  local k = s:find("o", i % 40 + 1, true)
  if k ~= nil then sum = sum + k - 1 end
  sum = sum & 0xFFFFFF
end
print(sum)
