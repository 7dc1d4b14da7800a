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
// The same functions reached as a local, a table's member (the result replaces a counted this), a bound
// copy and a statement whose result nobody reads; their checks still refuse what they refused
local sq = sqrt, m = {f = sqrt, a = abs, name = "m"}
local s = "text"
s = m.f(s.len() * 4)
print(sq(2.25) + " " + m.f(9) + " " + m.a(-7) + " " + s + " " + typeof s + "\n")
print(sqrt.bindenv(m)(25) + " " + atan2.bindenv(m)(0, 1) + "\n")
local n = 0
for (local i = -3; i < 3; i++) { abs(i); n += abs(i) + floor(i * 0.5) }
print(n + "\n")
try { sq("x") } catch (e) { print(e + "\n") }
try { m.a(null) } catch (e) { print(e + "\n") }
try { atan2(1) } catch (e) { print(e + "\n") }
try { floor(1, 2) } catch (e) { print(e + "\n") }
