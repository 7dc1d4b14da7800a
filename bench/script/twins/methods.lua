-- Method calls and field writes on class instances.
local Point = {}
Point.__index = Point
function Point.new(ax, ay) return setmetatable({x = ax, y = ay}, Point) end
function Point:move(dx, dy) self.x = self.x + dx; self.y = self.y + dy end
function Point:total() return self.x + self.y end
local p, q = Point.new(0, 0), Point.new(1, 1)
for i = 0, 1499999 do
  p:move(1, 2)
  q:move(i & 3, 1)
  p.x = p.x & 0xFFFF
end
print(p:total() .. " " .. q:total())
