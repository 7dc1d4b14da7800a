// One million appends to an array, then one million indexed reads. Expected checksum: 1054913696
local a = []
for (local i = 0; i < 1000000; i++) a.push(i * 3)
local sum = 0
local n = a.len()
for (local i = 0; i < n; i++) sum += a[i]
print(sum + "\n")
