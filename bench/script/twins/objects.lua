-- Objects made and dropped in a loop: a vector class whose constructor takes three arguments and whose methods
-- return new instances (a.add(b), a.scale(s)) or read another's members (a.dot(b)).
local Vec = {}
Vec.__index = Vec
function Vec.new(x, y, z) return setmetatable({x = x, y = y, z = z}, Vec) end
function Vec:add(o) return Vec.new(self.x + o.x, self.y + o.y, self.z + o.z) end
function Vec:scale(s) return Vec.new(self.x * s, self.y * s, self.z * s) end
function Vec:dot(o) return self.x * o.x + self.y * o.y + self.z * o.z end
local acc = Vec.new(0, 0, 0)
local sum = 0
for i = 0, 299999 do
  local v = Vec.new(i & 7, (i >> 3) & 7, 1)
  local w = v:add(Vec.new(1, 2, 3)):scale(2)
  sum = (sum + w:dot(v)) & 0xFFFFFF
  acc = Vec.new((acc.x + w.x) & 0xFFFF, (acc.y + w.y) & 0xFFFF, (acc.z + w.z) & 0xFFFF)
end
print(sum .. " " .. acc.x .. " " .. acc.y .. " " .. acc.z)
