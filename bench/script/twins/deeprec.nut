// Deep recursion: sums and counts down to depth 20000, each call one frame on top of the last.
function sumto(n) { return n == 0 ? 0 : n + sumto(n - 1) }
function count(n, step) { return n <= 0 ? 0 : 1 + count(n - step, step) }
local total = 0
for (local i = 0; i < 400; i++) total = (total + sumto(20000 - i) + count(30000, 1 + (i & 1))) & 0xFFFFFF
print(total + "\n")
