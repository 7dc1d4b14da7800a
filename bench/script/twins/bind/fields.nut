// Field reads and writes on bound native instances: every frame each body's fields are read and one is
// moved, as the game's scripts reach the fields of engine objects through the binding (run by qsrun_bind).
local bodies = []
for (local i = 0; i < 8; i++) {
  local b = BenchBody()
  b.hp = 100 + i
  bodies.append(b)
}
local total = 0
for (local frame = 0; frame < 40000; frame++) {
  foreach (b in bodies) {
    if (b.z < 1.0) total += b.hp
    b.x = b.x + 0.25
  }
}
local xs = 0
foreach (b in bodies) xs += (b.x * 4).tointeger()
print(total + " " + xs + "\n")
