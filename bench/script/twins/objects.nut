// Objects made and dropped in a loop: a vector class whose constructor takes three arguments and whose methods
// return new instances (a.add(b), a.scale(s)) or read another's members (a.dot(b)).
class Vec {
  x = 0
  y = 0
  z = 0
  constructor(ax, ay, az) { x = ax; y = ay; z = az }
  function add(o) { return Vec(x + o.x, y + o.y, z + o.z) }
  function scale(s) { return Vec(x * s, y * s, z * s) }
  function dot(o) { return x * o.x + y * o.y + z * o.z }
}
local acc = Vec(0, 0, 0)
local sum = 0
for (local i = 0; i < 300000; i++) {
  local v = Vec(i & 7, (i >> 3) & 7, 1)
  local w = v.add(Vec(1, 2, 3)).scale(2)
  sum = (sum + w.dot(v)) & 0xFFFFFF
  acc = Vec((acc.x + w.x) & 0xFFFF, (acc.y + w.y) & 0xFFFF, (acc.z + w.z) & 0xFFFF)
}
print(sum + " " + acc.x + " " + acc.y + " " + acc.z + "\n")
