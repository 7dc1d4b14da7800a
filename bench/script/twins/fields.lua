-- Float fields in tables updated in place: a list of particle records whose fields a function moves each
-- step, with a damped bounce and a respawn after two seconds. The script twin's floats are single
-- precision, so positions are printed to two places; the step is a power of two, so the lifetimes and the
-- respawn count are exact.
local function makeParticles(n)
  local ps = {}
  for i = 0, n - 1 do
    local x0, y0 = i * 0.5, 20.0 + i * 0.25
    ps[#ps + 1] = {x = x0, y = y0, vx = 1.0 + i * 0.125, vy = 0.0, life = 0.0, x0 = x0, y0 = y0}
  end
  return ps
end

local function step(ps, dt)
  local respawns = 0
  for _, p in ipairs(ps) do
    p.vy = p.vy - 9.8 * dt
    p.x = p.x + p.vx * dt
    p.y = p.y + p.vy * dt
    if p.y < 0.0 then
      p.y = -p.y
      p.vy = -p.vy * 0.5
    end
    p.life = p.life + dt
    if p.life >= 2.0 then
      p.x = p.x0
      p.y = p.y0
      p.vy = 0.0
      p.life = 0.0
      respawns = respawns + 1
    end
  end
  return respawns
end

local ps = makeParticles(32)
local respawns = 0
for s = 1, 100000 do respawns = respawns + step(ps, 0.0078125) end
local sx, sy, life = 0.0, 0.0, 0.0
for _, p in ipairs(ps) do sx = sx + p.x; sy = sy + p.y; life = life + p.life end
print(string.format("%d %.2f %.2f %.4f", respawns, sx / 32, sy / 32, life / 32))
