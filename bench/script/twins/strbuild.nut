// String building as a script author writes it: a line grown by += in a loop, numbers turned to text by
// tostring and format, and the pieces measured, sliced and compared.
local total = 0, longest = 0, tail = ""
for (local r = 0; r < 20000; r++) {
  local line = ""
  for (local i = 0; i < 30; i++) line += (r * 31 + i).tostring() + ","
  local label = format("%s-%d-%.2f", "row", r, r * 0.25)
  if (line.len() > longest) longest = line.len()
  total += line.len() + label.len()
  local head = line.slice(0, 8)
  if (head == tail) total++
  tail = head
  for (local i = 0; i < 30; i++) {
    local w = i.tostring()
    total += w.len() + (w < "5" ? 1 : 0)
  }
}
print(total + " " + longest + " " + tail + "\n")
