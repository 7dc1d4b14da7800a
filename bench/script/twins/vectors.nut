// Float fields on class instances: a particle class whose methods read and write float members, as game
// scripts move things. Script floats are single precision, so the result is printed to two places.
class Particle {
  x = 0.0
  y = 0.0
  vx = 0.0
  vy = 0.0
  constructor(ax, ay, avx, avy) { x = ax; y = ay; vx = avx; vy = avy }
  function step(dt, gravity) {
    vy -= gravity * dt
    x += vx * dt
    y += vy * dt
    if (y < 0.0) { y = -y; vy = -vy * 0.5 }
  }
  function energy() { return 0.5 * (vx * vx + vy * vy) + 9.8 * y }
}
local ps = []
for (local i = 0; i < 16; i++) ps.append(Particle(i * 1.0, 10.0 + i, 1.0 + i * 0.25, 0.0))
for (local s = 0; s < 40000; s++)
  foreach (p in ps) p.step(0.001, 9.8)
local e = 0.0
foreach (p in ps) e += p.energy()
print(format("%.2f", e / 16) + "\n")
