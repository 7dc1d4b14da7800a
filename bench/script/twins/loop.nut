// Integer and float arithmetic with constants in a counted loop (values stay far below 2^31).
local acc = 0, f = 0.0
for (local i = 0; i < 6000000; i++) {
  acc = (acc * 7 + i * 3 + 11) % 1000003
  f = f * 0.5 + 1.25
}
print(acc + " " + format("%.3f", f) + "\n")
