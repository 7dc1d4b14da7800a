// Numbers written into strings by concatenation and tostring, at the edges of the integer range.
foreach (v in [0, 1, -1, 9, 10, -10, 99, 100, 123456789, 2147483647, -2147483647 - 1, -7]) print("" + v + "|" + (v + "") + "|" + v.tostring() + "|" + v + v + "\n")
print(1 + 2 + "x" + 3 + 4 + "\n")
print("a" + 1.5 + null + true + "\n")
