// foreach over a table and an array.
local t = {}, a = []
for (local i = 0; i < 100000; i++) { t["k" + i] <- i & 255; a.append(i & 127) }
local sum = 0
for (local pass = 0; pass < 15; pass++) {
  foreach (k, v in t) sum += v
  foreach (i, v in a) sum += v
}
print(sum + "\n")
