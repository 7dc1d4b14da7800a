-- String building: numbers formatted into short strings and joined.
local total, last = 0, ""
for i = 0, 399999 do
  local s = "item" .. i .. ":" .. (i * 7) .. ";"
  total = total + #s
  if (i & 1023) == 0 then last = last .. string.sub(s, 1, 4) end
end
print(total .. " " .. #last)
