// Float simulation written plainly: an array of class instances whose float members global functions update
// in place (bi.vx -= dx * bj.mass * mag) in nested loops, with the global sqrt. Script floats are single
// precision, so the energy is printed to three places only.
const PI = 3.141592653589793
const SOLAR_MASS = 39.47841760435743
const DAYS = 365.24

class Body {
  x = 0.0
  y = 0.0
  z = 0.0
  vx = 0.0
  vy = 0.0
  vz = 0.0
  mass = 0.0
  constructor(x_, y_, z_, vx_, vy_, vz_, mass_) {
    x = x_; y = y_; z = z_
    vx = vx_ * DAYS; vy = vy_ * DAYS; vz = vz_ * DAYS
    mass = mass_ * SOLAR_MASS
  }
}

function advance(bodies, dt) {
  local n = bodies.len()
  for (local i = 0; i < n; i++) {
    local bi = bodies[i]
    for (local j = i + 1; j < n; j++) {
      local bj = bodies[j]
      local dx = bi.x - bj.x
      local dy = bi.y - bj.y
      local dz = bi.z - bj.z
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      bi.vx -= dx * bj.mass * mag
      bi.vy -= dy * bj.mass * mag
      bi.vz -= dz * bj.mass * mag
      bj.vx += dx * bi.mass * mag
      bj.vy += dy * bi.mass * mag
      bj.vz += dz * bi.mass * mag
    }
  }
  foreach (b in bodies) {
    b.x += dt * b.vx
    b.y += dt * b.vy
    b.z += dt * b.vz
  }
}

function energy(bodies) {
  local e = 0.0
  local n = bodies.len()
  for (local i = 0; i < n; i++) {
    local bi = bodies[i]
    e += 0.5 * bi.mass * (bi.vx * bi.vx + bi.vy * bi.vy + bi.vz * bi.vz)
    for (local j = i + 1; j < n; j++) {
      local bj = bodies[j]
      local dx = bi.x - bj.x
      local dy = bi.y - bj.y
      local dz = bi.z - bj.z
      e -= bi.mass * bj.mass / sqrt(dx * dx + dy * dy + dz * dz)
    }
  }
  return e
}

function offsetMomentum(bodies) {
  local px = 0.0, py = 0.0, pz = 0.0
  foreach (b in bodies) {
    px += b.vx * b.mass
    py += b.vy * b.mass
    pz += b.vz * b.mass
  }
  bodies[0].vx = -px / SOLAR_MASS
  bodies[0].vy = -py / SOLAR_MASS
  bodies[0].vz = -pz / SOLAR_MASS
}

local bodies = [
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
offsetMomentum(bodies)
print(format("%.3f", energy(bodies)) + "\n")
for (local i = 0; i < 200000; i++) advance(bodies, 0.01)
print(format("%.3f", energy(bodies)) + "\n")
