-- Float simulation: five bodies under gravity. The script twin's floats are single precision, so the
-- energy is printed to three places only.
local sqrt = math.sqrt
local PI = 3.141592653589793
local SOLAR_MASS = 4 * PI * PI
local DAYS = 365.24
local bodies = {
  {x = 0.0, y = 0.0, z = 0.0, vx = 0.0, vy = 0.0, vz = 0.0, mass = SOLAR_MASS},
  {x = 4.84143144246472090, y = -1.16032004402742839, z = -0.103622044471123109,
   vx = 0.00166007664274403694 * DAYS, vy = 0.00769901118419740425 * DAYS,
   vz = -0.0000690460016972063023 * DAYS, mass = 0.000954791938424326609 * SOLAR_MASS},
  {x = 8.34336671824457987, y = 4.12479856412430479, z = -0.403523417114321381,
   vx = -0.00276742510726862411 * DAYS, vy = 0.00499852801234917238 * DAYS,
   vz = 0.0000230417297573763929 * DAYS, mass = 0.000285885980666130812 * SOLAR_MASS},
  {x = 12.8943695621391310, y = -15.1111514016986312, z = -0.223307578892655734,
   vx = 0.00296460137564761618 * DAYS, vy = 0.00237847173959480950 * DAYS,
   vz = -0.0000296589568540237556 * DAYS, mass = 0.0000436624404335156298 * SOLAR_MASS},
  {x = 15.3796971148509165, y = -25.9193146099879641, z = 0.179258772950371181,
   vx = 0.00268067772490389322 * DAYS, vy = 0.00162824170038242295 * DAYS,
   vz = -0.0000951592254519715870 * DAYS, mass = 0.0000515138902046611451 * SOLAR_MASS}
}
local nb = #bodies

local function energy(bodies, nb)
  local e = 0.0
  for i = 1, nb do
    local b = bodies[i]
    e = e + 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz)
    for j = i + 1, nb do
      local c = bodies[j]
      local dx, dy, dz = b.x - c.x, b.y - c.y, b.z - c.z
      e = e - b.mass * c.mass / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

local function advance(bodies, nb, dt)
  for i = 1, nb do
    local b = bodies[i]
    local bx, by, bz, bm = b.x, b.y, b.z, b.mass
    for j = i + 1, nb do
      local c = bodies[j]
      local dx, dy, dz = bx - c.x, by - c.y, bz - c.z
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      local bmm, cmm = bm * mag, c.mass * mag
      b.vx = b.vx - dx * cmm; b.vy = b.vy - dy * cmm; b.vz = b.vz - dz * cmm
      c.vx = c.vx + dx * bmm; c.vy = c.vy + dy * bmm; c.vz = c.vz + dz * bmm
    end
  end
  for i = 1, nb do
    local b = bodies[i]
    b.x = b.x + dt * b.vx; b.y = b.y + dt * b.vy; b.z = b.z + dt * b.vz
  end
end

local px, py, pz = 0.0, 0.0, 0.0
for _, b in ipairs(bodies) do px = px + b.vx * b.mass; py = py + b.vy * b.mass; pz = pz + b.vz * b.mass end
bodies[1].vx = -px / SOLAR_MASS; bodies[1].vy = -py / SOLAR_MASS; bodies[1].vz = -pz / SOLAR_MASS
local before = energy(bodies, nb)
for s = 1, 150000 do advance(bodies, nb, 0.01) end
print(string.format("%.3f %.3f", before, energy(bodies, nb)))
