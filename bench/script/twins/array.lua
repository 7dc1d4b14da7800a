-- Array append, then indexed reads and writes.
local a = {}
for i = 0, 999999 do a[#a + 1] = i % 1000 end
local n = #a
for i = 1, n, 2 do a[i] = a[i] + 1 end
local sum = 0
for r = 0, 2 do
  for i = 1, n do sum = sum + a[i] end
end
print(n .. " " .. sum)
