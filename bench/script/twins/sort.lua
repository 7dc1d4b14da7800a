-- Sorting with a script comparator.
local n = 200000
local a = {}
local x = 1
for i = 1, n do x = (x * 75 + 74) % 65537; a[i] = x end
table.sort(a, function(l, r) return l < r end)
local sum = 0
for i = 1, n, 997 do sum = sum + a[i] end
print(a[1] .. " " .. a[n] .. " " .. sum)
