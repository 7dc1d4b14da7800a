// 200k string-key table inserts, then 200k lookups. Expected checksum: -1474936480
local n = 200000
local keys = array(n)
for (local i = 0; i < n; i++) keys[i] = "key" + i
local t = {}
for (local i = 0; i < n; i++) t[keys[i]] <- i
local sum = 0
for (local i = 0; i < n; i++) sum += t[keys[i]]
print(sum + "\n")
