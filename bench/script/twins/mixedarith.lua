-- Integer and float arithmetic mixed: %, // and shifts on integers, floats made from integers and back, and
-- while loops with compound conditions (Collatz steps, Euclid's gcd).
local total = 0
for n = 1, 119999 do
  local x, steps = n, 0
  while x ~= 1 and steps < 400 and x < 100000000 do
    if x % 2 == 0 then x = x // 2
    else x = 3 * x + 1 end
    steps = steps + 1
  end
  local a, b = n, (n << 3) % 9973 + 1
  while a ~= 0 and b ~= 0 do
    if a > b then a = a % b
    else b = b % a end
  end
  local f = n * 0.5 + steps / 4.0
  total = (total + steps + a + b + math.floor(f * 2) + ((n >> 2) ~ (n & 255))) & 0xFFFFFF
end
print(total)
