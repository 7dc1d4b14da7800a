// Math library: single-precision results, abs and fabs, rounding, constants and rand
print(abs(-2.7) + " " + typeof abs(-2.7) + " " + abs(-5) + " " + abs(3) + "\n")
print(fabs(-2) + " " + typeof fabs(-2) + " " + fabs(-1.25) + "\n")
print(floor(-0.5) + " " + floor(2.7) + " " + typeof floor(2.7) + " " + ceil(1.2) + " " + ceil(-1.5) + "\n")
print(sqrt(16) + " " + typeof sqrt(16) + " " + sqrt(2.25) + "\n")
print(pow(2, 10) + " " + pow(9, 0.5) + "\n")
print(sin(0) + " " + cos(0) + " " + tan(0) + " " + asin(0) + " " + acos(1) + " " + atan(0) + "\n")
print(exp(0) + " " + log(1) + " " + log10(1000) + " " + atan2(0, 1) + "\n")
print((PI > 3.14159 && PI < 3.1416) + " " + typeof PI + " " + (fabs(sin(PI)) < 0.001) + "\n")
print(RAND_MAX + "\n")
srand(7)
local ok = true
for (local i = 0; i < 100; i++) {
  local r = rand()
  if (r < 0 || r > RAND_MAX || typeof r != "integer") ok = false
}
print(ok + "\n")
try { srand("x") } catch (e) { print(e + "\n") }
try { pow(2) } catch (e) { print(e + "\n") }
