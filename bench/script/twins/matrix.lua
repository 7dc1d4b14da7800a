-- Matrix multiply on tables of tables of floats, each row grown by appending, with indexed reads in the
-- inner loop. The script twin's floats are single precision; the entries are small integers, so the sums
-- are exact.
local function makeMatrix(n, seed)
  local m = {}
  for i = 0, n - 1 do
    local row = {}
    for j = 0, n - 1 do row[#row + 1] = ((i * 7 + j * 3 + seed) % 11) * 1.0 end
    m[#m + 1] = row
  end
  return m
end

local function multiply(a, b, n)
  local c = {}
  for i = 1, n do
    local ai = a[i]
    local row = {}
    for j = 1, n do
      local s = 0.0
      for k = 1, n do s = s + ai[k] * b[k][j] end
      row[#row + 1] = s
    end
    c[#c + 1] = row
  end
  return c
end

local n = 60
local a, b = makeMatrix(n, 1), makeMatrix(n, 5)
local trace = 0
for r = 1, 30 do
  local c = multiply(a, b, n)
  for i = 1, n do trace = (trace + math.floor(c[i][i])) % 1000003 end
  a = c
  for i = 1, n do
    for j = 1, n do a[i][j] = a[i][j] % 13 end
  end
end
print(trace)
