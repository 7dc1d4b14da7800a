// A table as a dictionary: words made at run time counted with `in` and <-, read back by key, walked by
// foreach with key and value, and some deleted.
local words = ["alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta"]
local counts = {}
local x = 1
for (local i = 0; i < 600000; i++) {
  x = (x * 75 + 74) % 65537
  local w = words[x & 7] + (x % 3000)
  if (w in counts) counts[w] += 1
  else counts[w] <- 1
}
local total = 0, keys = 0
for (local r = 0; r < 20; r++) {
  foreach (k, v in counts) {
    total = (total + v * k.len()) & 0xFFFFFF
    keys++
  }
}
for (local i = 0; i < 200; i += 3) {
  local w = words[i & 7] + i
  if (w in counts) { total += counts[w]; delete counts[w] }
}
local left = 0
foreach (k, v in counts) left++
print(total + " " + keys + " " + left + "\n")
