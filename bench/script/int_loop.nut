// Ten million steps of wrapping integer arithmetic in a for loop. Expected checksum: 823511872
local acc = 0
for (local i = 0; i < 10000000; i++) acc = acc * 31 + i
print(acc + "\n")
