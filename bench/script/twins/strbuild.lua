-- String building as a script author writes it: a line grown by .. in a loop, numbers turned to text by
-- tostring and string.format, and the pieces measured, sliced and compared.
local total, longest, tail = 0, 0, ""
for r = 0, 19999 do
  local line = ""
  for i = 0, 29 do line = line .. tostring(r * 31 + i) .. "," end
  local label = string.format("%s-%d-%.2f", "row", r, r * 0.25)
  if #line > longest then longest = #line end
  total = total + #line + #label
  local head = line:sub(1, 8)
  if head == tail then total = total + 1 end
  tail = head
  for i = 0, 29 do
    local w = tostring(i)
    total = total + #w + (w < "5" and 1 or 0)
  end
end
print(total .. " " .. longest .. " " .. tail)
