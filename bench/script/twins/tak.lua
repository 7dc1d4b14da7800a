-- Recursion with three arguments: Takeuchi's function.
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local sum = 0
for i = 0, 5 do sum = sum + tak(22 + (i & 1), 14, 6) end
print(sum)
