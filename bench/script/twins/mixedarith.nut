// Integer and float arithmetic mixed: %, / and shifts on integers, floats made from integers and back, and
// while loops with compound conditions (Collatz steps, Euclid's gcd).
local total = 0
for (local n = 1; n < 120000; n++) {
  local x = n, steps = 0
  while (x != 1 && steps < 400 && x < 100000000) {
    if (x % 2 == 0) x = x / 2
    else x = 3 * x + 1
    steps++
  }
  local a = n, b = (n << 3) % 9973 + 1
  while (a != 0 && b != 0) {
    if (a > b) a = a % b
    else b = b % a
  }
  local f = n * 0.5 + steps / 4.0
  total = (total + steps + a + b + (f * 2).tointeger() + ((n >> 2) ^ (n & 255))) & 0xFFFFFF
}
print(total + "\n")
