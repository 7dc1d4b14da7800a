// String-keyed table inserts and lookups.
local n = 200000
local keys = array(n)
for (local i = 0; i < n; i++) keys[i] = "key" + i
local t = {}
for (local i = 0; i < n; i++) t[keys[i]] <- i
local sum = 0
for (local r = 0; r < 5; r++)
  for (local i = 0; i < n; i++) sum += t[keys[i]] & 255
print(sum + "\n")
