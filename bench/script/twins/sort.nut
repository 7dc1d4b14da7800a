// Sorting with a script comparator.
local n = 200000
local a = array(n)
local x = 1
for (local i = 0; i < n; i++) { x = (x * 75 + 74) % 65537; a[i] = x }
a.sort(function(l, r) { return l < r ? -1 : (l > r ? 1 : 0) })
local sum = 0
for (local i = 0; i < n; i += 997) sum += a[i]
print(a[0] + " " + a[n - 1] + " " + sum + "\n")
