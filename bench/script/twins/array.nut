// Array append, then indexed reads and writes.
local a = []
for (local i = 0; i < 1000000; i++) a.append(i % 1000)
local n = a.len()
for (local i = 0; i < n; i += 2) a[i] = a[i] + 1
local sum = 0
for (local r = 0; r < 3; r++)
  for (local i = 0; i < n; i++) sum += a[i]
print(n + " " + sum + "\n")
