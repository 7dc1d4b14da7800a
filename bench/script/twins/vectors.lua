-- Float fields on class instances: a particle class whose methods read and write float members, as game
-- scripts move things. The script twin's floats are single precision, so the result is printed to two places.
local Particle = {}
Particle.__index = Particle
function Particle.new(ax, ay, avx, avy) return setmetatable({x = ax, y = ay, vx = avx, vy = avy}, Particle) end
function Particle:step(dt, gravity)
  self.vy = self.vy - gravity * dt
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  if self.y < 0.0 then self.y = -self.y; self.vy = -self.vy * 0.5 end
end
function Particle:energy() return 0.5 * (self.vx * self.vx + self.vy * self.vy) + 9.8 * self.y end
local ps = {}
for i = 0, 15 do ps[#ps + 1] = Particle.new(i * 1.0, 10.0 + i, 1.0 + i * 0.25, 0.0) end
for s = 1, 40000 do
  for _, p in ipairs(ps) do p:step(0.001, 9.8) end
end
local e = 0.0
for _, p in ipairs(ps) do e = e + p:energy() end
print(string.format("%.2f", e / 16))
