// Per-frame calls as the game's scripts receive them: the top menu of a menu stack gets its frame call, and
// each agent gets event calls by handler name, with arguments.
class Menu {
  ticks = 0
  shown = 0
  function OnFrame(dt) { ticks += dt; if ((ticks & 63) == 0) shown++; return shown }
}
class Agent {
  health = 100
  alert = 0
  id = 0
  constructor(n) { id = n }
  function OnDamage(amount, from) { health -= amount; if (health <= 0) health += 100; return health }
  function OnSee(who, dist) { if (dist < 50) alert += who & 3; return alert }
  function OnThink(now, budget) { alert = alert > 0 ? alert - 1 : 0; return (now + id) & budget }
}
local menus = [Menu(), Menu(), Menu()]
local agents = []
for (local i = 0; i < 8; i++) agents.append(Agent(i))
local events = ["OnDamage", "OnSee", "OnThink"]
local sum = 0
for (local frame = 0; frame < 60000; frame++) {
  sum += menus[menus.len() - 1].OnFrame(1)
  foreach (i, a in agents) sum += a[events[(frame + i) % 3]](frame & 31, (frame + i * 7) & 127)
}
print(sum + "\n")
