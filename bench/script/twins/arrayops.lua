-- Arrays as a script author uses them: built by push in one loop and read by index in another, a queue kept
-- by insert and remove at the front, pop from the back, and a grid as an array of arrays.
local sum = 0
for r = 0, 99 do
  local a = {}
  for i = 0, 19999 do a[#a + 1] = i * 3 + r end
  local n = #a
  for i = 1, n do sum = (sum + a[i] * ((i - 1) & 3)) & 0xFFFFFF end
  while #a > 15000 do sum = (sum + table.remove(a)) & 0xFFFFFF end
end
local q = {}
for i = 0, 59999 do
  table.insert(q, 1, i)
  if #q > 8 then sum = (sum + table.remove(q, #q)) & 0xFFFFFF end
end
local grid = {}
for y = 0, 99 do
  local row = {}
  for x = 0, 99 do row[#row + 1] = x ~ y end
  grid[#grid + 1] = row
end
for r = 0, 149 do
  for y = 2, 99 do
    for x = 2, 99 do
      grid[y][x] = (grid[y - 1][x] + grid[y + 1][x] + grid[y][x - 1] + grid[y][x + 1] + r) & 255
    end
  end
end
for y = 1, 100 do sum = (sum + grid[y][y]) & 0xFFFFFF end
print(sum)
