// One million calls of the native math function abs. Expected checksum: 891896832
local sum = 0
for (local i = 0; i < 1000000; i++) sum += abs(i - 500000)
print(sum + "\n")
