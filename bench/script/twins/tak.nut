// Recursion with three arguments: Takeuchi's function.
function tak(x, y, z) {
  if (y < x) return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  return z
}
local sum = 0
for (local i = 0; i < 6; i++) sum += tak(22 + (i & 1), 14, 6)
print(sum + "\n")
