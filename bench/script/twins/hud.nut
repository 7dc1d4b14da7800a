// HUD text: a frame's worth of formatted numbers (ammo, time, health, score), built every frame.
local total = 0, last = ""
for (local i = 0; i < 150000; i++) {
  local ammo = format("%d/%d", i % 31, 30)
  local clock = format("%02d:%02d", (i / 60) % 60, i % 60)
  local health = format("%5.1f%%", (i & 1023) * 0.25)
  local score = format("%s %d", "SCORE", i * 13)
  total += ammo.len() + clock.len() + health.len() + score.len()
  if ((i & 8191) == 0) last = ammo + " " + clock + " " + health + " " + score
}
print(total + " " + last + "\n")
