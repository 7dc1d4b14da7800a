// Matrix multiply on arrays of arrays of floats, each row grown by append, with indexed reads in the inner
// loop. Script floats are single precision; the entries are small integers, so the sums are exact.
function makeMatrix(n, seed) {
  local m = []
  for (local i = 0; i < n; i++) {
    local row = []
    for (local j = 0; j < n; j++) row.append(((i * 7 + j * 3 + seed) % 11) * 1.0)
    m.append(row)
  }
  return m
}

function multiply(a, b, n) {
  local c = []
  for (local i = 0; i < n; i++) {
    local ai = a[i]
    local row = []
    for (local j = 0; j < n; j++) {
      local s = 0.0
      for (local k = 0; k < n; k++) s += ai[k] * b[k][j]
      row.append(s)
    }
    c.append(row)
  }
  return c
}

local n = 60
local a = makeMatrix(n, 1), b = makeMatrix(n, 5)
local trace = 0
for (local r = 0; r < 30; r++) {
  local c = multiply(a, b, n)
  for (local i = 0; i < n; i++) trace = (trace + c[i][i].tointeger()) % 1000003
  a = c
  for (local i = 0; i < n; i++)
    for (local j = 0; j < n; j++) a[i][j] = a[i][j] % 13
}
print(trace + "\n")
