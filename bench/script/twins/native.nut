// Calls of a native function.
local absf = abs
local sum = 0
for (local i = 0; i < 3000000; i++) sum += absf(i - 1500000) & 1023
print(sum + "\n")
