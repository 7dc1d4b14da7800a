-- foreach over a table and an array.
local t, a = {}, {}
for i = 0, 99999 do t["k" .. i] = i & 255; a[#a + 1] = i & 127 end
local sum = 0
for pass = 0, 14 do
  for k, v in pairs(t) do sum = sum + v end
  for i, v in ipairs(a) do sum = sum + v end
end
print(sum)
