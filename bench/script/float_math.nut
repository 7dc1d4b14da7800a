// Two million steps of single-precision math: sin, sqrt and a multiply-add. The checksum is a float
// and depends on the C library's sinf and sqrtf, so no fixed value is given.
local x = 0.0, acc = 0.0
for (local i = 0; i < 2000000; i++) {
  acc = acc * 0.5 + sin(x) * sqrt(x + 1.0)
  x += 0.001
}
print(format("%.4f", acc) + "\n")
