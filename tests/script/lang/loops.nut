// while, do-while, for and foreach loops with break and continue
local i = 0, s = ""
while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; s += i }
print(s + "\n")

local n = 0
do { n++ } while (n < 0)
print(n + "\n")
do { n += 10 } while (n < 35)
print(n + "\n")

local sum = 0
for (local k = 0; k < 5; k++) { if (k % 2) continue; sum += k }
print(sum + "\n")

local k2 = 0
for (;; k2++) { if (k2 == 3) break }
print(k2 + "\n")

local pairs = ""
for (local p = 0, q = 10; p < q; p += 4, q -= 1) pairs += p + "-" + q + " "
print(pairs + "\n")

// break leaves only the innermost loop
local hits = ""
for (local r = 0; r < 3; r++) {
  for (local c = 0; c < 3; c++) { if (c > r) break; hits += r + "" + c + " " }
}
print(hits + "\n")

local items = ""
foreach (idx, val in ["a", "b", "c"]) items += idx + val
foreach (val in [7, 8]) items += val
print(items + "\n")

local w = 0
while (true) { w++; if (w >= 100) break }
print(w + "\n")
