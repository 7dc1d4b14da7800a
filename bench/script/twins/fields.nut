// Float fields in tables updated in place: a list of particle records whose members a function moves each
// step (p.x += p.vx * dt), with a damped bounce and a respawn after two seconds, as effects scripts run.
// Script floats are single precision, so positions are printed to two places; the step is a power of two,
// so the lifetimes and the respawn count are exact.
function makeParticles(n) {
  local ps = []
  for (local i = 0; i < n; i++) {
    local x0 = i * 0.5, y0 = 20.0 + i * 0.25
    ps.append({x = x0, y = y0, vx = 1.0 + i * 0.125, vy = 0.0, life = 0.0, x0 = x0, y0 = y0})
  }
  return ps
}

function step(ps, dt) {
  local respawns = 0
  foreach (p in ps) {
    p.vy -= 9.8 * dt
    p.x += p.vx * dt
    p.y += p.vy * dt
    if (p.y < 0.0) {
      p.y = -p.y
      p.vy = -p.vy * 0.5
    }
    p.life += dt
    if (p.life >= 2.0) {
      p.x = p.x0
      p.y = p.y0
      p.vy = 0.0
      p.life = 0.0
      respawns++
    }
  }
  return respawns
}

local ps = makeParticles(32)
local respawns = 0
for (local s = 0; s < 100000; s++) respawns += step(ps, 0.0078125)
local sx = 0.0, sy = 0.0, life = 0.0
foreach (p in ps) { sx += p.x; sy += p.y; life += p.life }
print(format("%d %.2f %.2f %.4f", respawns, sx / 32, sy / 32, life / 32) + "\n")
