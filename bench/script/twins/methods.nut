// Method calls and field writes on class instances.
class Point {
  x = 0
  y = 0
  constructor(ax, ay) { x = ax; y = ay }
  function move(dx, dy) { x += dx; y += dy }
  function total() { return x + y }
}
local p = Point(0, 0), q = Point(1, 1)
for (local i = 0; i < 1500000; i++) {
  p.move(1, 2)
  q.move(i & 3, 1)
  p.x = p.x & 0xFFFF
}
print(p.total() + " " + q.total() + "\n")
