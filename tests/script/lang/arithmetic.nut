// Integer arithmetic: precedence, truncating division, remainder sign, 32-bit wrap-around, increments
print((7 / 2) + "\n")
print((-7 / 2) + "\n")
print((-7 % 2) + "\n")
print((7 % -2) + "\n")
print((2 + 3 * 4) + "\n")
print(((2 + 3) * 4) + "\n")
print((10 - 4 - 3) + "\n")
print((100 / 10 / 5) + "\n")
print((2147483647 + 1) + "\n")
print((-2147483647 - 2) + "\n")
print((65536 * 65536) + "\n")
print((100000 * 100000) + "\n")
local m = -2147483647 - 1
print((-m) + "\n")
print(0xFFFFFFFF + "\n")
print(0x7fffffff + "\n")
print(0x10 + "\n")
print(017 + "\n")
print('A' + "\n")
print((-(-5)) + "\n")
print(typeof (7 / 2) + "\n")

local i = 5
print(i++ + "\n")
print(i + "\n")
print(++i + "\n")
print(i-- + " " + i + "\n")
local j = 10
j += 5
j -= 3
j *= 2
j /= 4
j %= 4
print(j + "\n")

// a "++" at the start of a line belongs to the next statement
local a = 1, b = 1
a
++b
print(a + " " + b + "\n")
