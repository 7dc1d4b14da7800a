// Float simulation with the bodies as class instances: the system's methods read and write the bodies'
// float members in place (b.vx -= dx * c.mass * mag), as an object-minded script would write it. Script
// floats are single precision, so the energy is printed to three places only.
const PI = 3.141592653589793
const DAYS = 365.24

class Body {
  x = 0.0
  y = 0.0
  z = 0.0
  vx = 0.0
  vy = 0.0
  vz = 0.0
  mass = 0.0
  constructor(ax, ay, az, avx, avy, avz, amass) {
    x = ax; y = ay; z = az
    vx = avx * DAYS; vy = avy * DAYS; vz = avz * DAYS
    mass = amass * 4 * PI * PI
  }
  function offsetMomentum(px, py, pz) {
    local sm = 4 * PI * PI
    vx = -px / sm; vy = -py / sm; vz = -pz / sm
  }
}

class NBodySystem {
  bodies = null
  constructor() {
    bodies = [
      Body(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0),
      Body(4.84143144246472090, -1.16032004402742839, -0.103622044471123109, 0.00166007664274403694,
        0.00769901118419740425, -0.0000690460016972063023, 0.000954791938424326609),
      Body(8.34336671824457987, 4.12479856412430479, -0.403523417114321381, -0.00276742510726862411,
        0.00499852801234917238, 0.0000230417297573763929, 0.000285885980666130812),
      Body(12.8943695621391310, -15.1111514016986312, -0.223307578892655734, 0.00296460137564761618,
        0.00237847173959480950, -0.0000296589568540237556, 0.0000436624404335156298),
      Body(15.3796971148509165, -25.9193146099879641, 0.179258772950371181, 0.00268067772490389322,
        0.00162824170038242295, -0.0000951592254519715870, 0.0000515138902046611451)
    ]
    local px = 0.0, py = 0.0, pz = 0.0
    foreach (b in bodies) { px += b.vx * b.mass; py += b.vy * b.mass; pz += b.vz * b.mass }
    bodies[0].offsetMomentum(px, py, pz)
  }

  function advance(dt) {
    local n = bodies.len()
    for (local i = 0; i < n; i++) {
      local b = bodies[i]
      for (local j = i + 1; j < n; j++) {
        local c = bodies[j]
        local dx = b.x - c.x
        local dy = b.y - c.y
        local dz = b.z - c.z
        local d2 = dx * dx + dy * dy + dz * dz
        local mag = dt / (d2 * sqrt(d2))
        b.vx -= dx * c.mass * mag
        b.vy -= dy * c.mass * mag
        b.vz -= dz * c.mass * mag
        c.vx += dx * b.mass * mag
        c.vy += dy * b.mass * mag
        c.vz += dz * b.mass * mag
      }
    }
    foreach (b in bodies) {
      b.x += dt * b.vx
      b.y += dt * b.vy
      b.z += dt * b.vz
    }
  }

  function energy() {
    local e = 0.0
    local n = bodies.len()
    for (local i = 0; i < n; i++) {
      local b = bodies[i]
      e += 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz)
      for (local j = i + 1; j < n; j++) {
        local c = bodies[j]
        local dx = b.x - c.x
        local dy = b.y - c.y
        local dz = b.z - c.z
        e -= b.mass * c.mass / sqrt(dx * dx + dy * dy + dz * dz)
      }
    }
    return e
  }
}

local sys = NBodySystem()
local before = sys.energy()
for (local s = 0; s < 150000; s++) sys.advance(0.01)
print(format("%.3f %.3f", before, sys.energy()) + "\n")
