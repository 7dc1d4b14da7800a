-- Calls of a native function.
local absf = math.abs
local sum = 0
for i = 0, 2999999 do sum = sum + (absf(i - 1500000) & 1023) end
print(sum)
