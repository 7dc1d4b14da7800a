// Two million method calls on two class instances. Expected checksum: 7000000
class Counter {
  n = 0
  function add(k) { n += k }
}
local a = Counter(), b = Counter()
for (local i = 0; i < 1000000; i++) {
  a.add(i & 7)
  b.add((i + 4) & 7)
}
print((a.n + b.n) + "\n")
