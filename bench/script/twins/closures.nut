// Closures with free variables: made in a loop, each called a few times.
local acc = 0
for (local r = 0; r < 400000; r++) {
  local k = r & 15
  local f = function(x) : (k, r) { return (x * 3 + k + r) % 1000003 }
  acc = f(f(f(acc)))
}
print(acc + "\n")
