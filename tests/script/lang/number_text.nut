// Numbers written into strings by concatenation and tostring, at the edges of the integer range.
foreach (v in [0, 1, -1, 9, 10, -10, 99, 100, 123456789, 2147483647, -2147483647 - 1, -7]) print("" + v + "|" + (v + "") + "|" + v.tostring() + "|" + v + v + "\n")
print(1 + 2 + "x" + 3 + 4 + "\n")
print("a" + 1.5 + null + true + "\n")
// Every digit count, at both ends: the text is written two digits at a time from the end.
foreach (v in [999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 9999999, 10000000, 99999999, 100000000, 999999999, 1000000000, -1000000000, -999999999, -100]) print(v + "=" + v.tostring() + "\n")
