// Float arithmetic in single precision, mixed operands and the printed form of floats
print(1.5 + "\n")
print((7.0 / 2) + "\n")
print((1 / 2) + "\n")
print((1.0 / 2) + "\n")
print(3.0 + "\n")
print(0.1 + "\n")
print((1.0 / 3) + "\n")
print(123.456 + "\n")
print(-2.5 + "\n")
print((5.5 % 2) + "\n")
print((-5.5 % 2) + "\n")
print((2 * 0.25) + "\n")
print(1.5e+3 + "\n")
print(2.5e-1 + "\n")
print(typeof (1 + 1.0) + " " + typeof (2 * 3) + "\n")

// single precision: 0.1 + 0.2 rounds to the same float as 0.3; 2^24 + 1 is lost
print((0.1 + 0.2 == 0.3) + "\n")
print((16777216.0 + 1.0 == 16777216.0) + "\n")

// mixed equality uses the exact integer, ordering converts it to float first
print((1 == 1.0) + "\n")
print((16777217 == 16777216.0) + "\n")
print((16777217 <= 16777216.0) + " " + (16777217 >= 16777216.0) + "\n")

// equality is bit for bit
print((0.0 == -0.0) + "\n")
local nan = 0.0 / 0.0
print((nan == nan) + "\n")
print(((1.0 / 0) > 1000000) + "\n")

// conversions through the number delegate
print((3.7).tointeger() + " " + (-3.7).tointeger() + "\n")
local seven = 7
print(seven.tofloat() + " " + typeof seven.tofloat() + "\n")
print(true.tointeger() + " " + false.tofloat() + "\n")
