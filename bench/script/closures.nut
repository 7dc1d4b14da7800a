// Half a million closures over a captured loop value, each called twice. Expected checksum: 6310336
local acc = 0
for (local r = 0; r < 500000; r++) {
  local f = function(x) : (r) { return (x * 3 + r) & 0xFFFFFF }
  acc = f(acc)
  acc = f(acc)
}
print(acc + "\n")
