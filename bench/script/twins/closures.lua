-- Closures with free variables: made in a loop, each called a few times.
local acc = 0
for r = 0, 399999 do
  local k = r & 15
  local f = function(x) return (x * 3 + k + r) % 1000003 end
  acc = f(f(f(acc)))
end
print(acc)
