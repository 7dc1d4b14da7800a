// Arrays as a script author uses them: built by push in one loop and read by index in another, a queue kept
// by insert and remove at the front, pop from the back, and a grid as an array of arrays.
local sum = 0
for (local r = 0; r < 100; r++) {
  local a = []
  for (local i = 0; i < 20000; i++) a.push(i * 3 + r)
  local n = a.len()
  for (local i = 0; i < n; i++) sum = (sum + a[i] * (i & 3)) & 0xFFFFFF
  while (a.len() > 15000) sum = (sum + a.pop()) & 0xFFFFFF
}
local q = []
for (local i = 0; i < 60000; i++) {
  q.insert(0, i)
  if (q.len() > 8) sum = (sum + q.remove(q.len() - 1)) & 0xFFFFFF
}
local grid = []
for (local y = 0; y < 100; y++) {
  local row = []
  for (local x = 0; x < 100; x++) row.append(x ^ y)
  grid.append(row)
}
for (local r = 0; r < 150; r++)
  for (local y = 1; y < 99; y++)
    for (local x = 1; x < 99; x++)
      grid[y][x] = (grid[y - 1][x] + grid[y + 1][x] + grid[y][x - 1] + grid[y][x + 1] + r) & 255
for (local y = 0; y < 100; y++) sum = (sum + grid[y][y]) & 0xFFFFFF
print(sum + "\n")
