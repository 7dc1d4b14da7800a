// Closures called as callbacks: map, filter and reduce written by hand over arrays, and a sort whose
// comparator reads a member of each record.
function map(a, f) {
  local out = []
  foreach (v in a) out.append(f(v))
  return out
}
function filter(a, f) {
  local out = []
  foreach (v in a) if (f(v)) out.append(v)
  return out
}
function reduce(a, f, acc) {
  foreach (v in a) acc = f(acc, v)
  return acc
}
local data = []
local x = 7
for (local i = 0; i < 2000; i++) { x = (x * 75 + 74) % 65537; data.append(x) }
local total = 0
for (local r = 0; r < 1500; r++) {
  local k = r & 7
  local sq = map(data, function(v) : (k) { return (v * 3 + k) & 0xFFFF })
  local odd = filter(sq, function(v) { return (v & 1) == 1 })
  total = (total + reduce(odd, function(a, v) { return (a + v) & 0xFFFFFF }, 0)) & 0xFFFFFF
}
local recs = []
for (local i = 0; i < 20000; i++) { x = (x * 75 + 74) % 65537; recs.append({key = x, id = i}) }
recs.sort(function(a, b) {
  if (a.key != b.key) return a.key < b.key ? -1 : 1
  return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0)
})
for (local i = 0; i < recs.len(); i += 101) total = (total + recs[i].id) & 0xFFFFFF
print(total + " " + recs[0].key + " " + recs[recs.len() - 1].key + "\n")
