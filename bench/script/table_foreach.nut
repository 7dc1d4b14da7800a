// Twenty foreach passes over a 100k-entry table. Expected checksum: 1214752192
local t = {}
for (local i = 0; i < 100000; i++) t[i] <- i
local sum = 0
for (local pass = 0; pass < 20; pass++) {
  foreach (k, v in t) sum += v
}
print(sum + "\n")
