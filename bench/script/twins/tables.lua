-- String-keyed table inserts and lookups.
local n = 200000
local keys = {}
for i = 0, n - 1 do keys[i + 1] = "key" .. i end
local t = {}
for i = 1, n do t[keys[i]] = i - 1 end
local sum = 0
for r = 0, 4 do
  for i = 1, n do sum = sum + (t[keys[i]] & 255) end
end
print(sum)
