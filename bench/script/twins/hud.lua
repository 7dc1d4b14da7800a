-- HUD text: a frame's worth of formatted numbers (ammo, time, health, score), built every frame.
local format = string.format
local total, last = 0, ""
for i = 0, 149999 do
  local ammo = format("%d/%d", i % 31, 30)
  local clock = format("%02d:%02d", (i // 60) % 60, i % 60)
  local health = format("%5.1f%%", (i & 1023) * 0.25)
  local score = format("%s %d", "SCORE", i * 13)
  total = total + #ammo + #clock + #health + #score
  if (i & 8191) == 0 then last = ammo .. " " .. clock .. " " .. health .. " " .. score end
end
print(total .. " " .. last)
