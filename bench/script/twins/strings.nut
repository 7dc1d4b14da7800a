// String building: numbers formatted into short strings and joined.
local total = 0, last = ""
for (local i = 0; i < 400000; i++) {
  local s = "item" + i + ":" + (i * 7) + ";"
  total += s.len()
  if ((i & 1023) == 0) last = last + s.slice(0, 4)
}
print(total + " " + last.len() + "\n")
