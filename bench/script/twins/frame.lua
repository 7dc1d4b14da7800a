-- Per-frame calls as the game's scripts receive them: the top menu of a menu stack gets its frame call, and
-- each agent gets event calls by handler name, with arguments.
local Menu = {}
Menu.__index = Menu
function Menu.new() return setmetatable({ticks = 0, shown = 0}, Menu) end
function Menu:OnFrame(dt)
  self.ticks = self.ticks + dt
  if (self.ticks & 63) == 0 then self.shown = self.shown + 1 end
  return self.shown
end
local Agent = {}
Agent.__index = Agent
function Agent.new(n) return setmetatable({health = 100, alert = 0, id = n}, Agent) end
function Agent:OnDamage(amount, from)
  self.health = self.health - amount
  if self.health <= 0 then self.health = self.health + 100 end
  return self.health
end
function Agent:OnSee(who, dist)
  if dist < 50 then self.alert = self.alert + (who & 3) end
  return self.alert
end
function Agent:OnThink(now, budget)
  self.alert = self.alert > 0 and self.alert - 1 or 0
  return (now + self.id) & budget
end
local menus = {Menu.new(), Menu.new(), Menu.new()}
local agents = {}
for i = 0, 7 do agents[#agents + 1] = Agent.new(i) end
local events = {"OnDamage", "OnSee", "OnThink"}
local sum = 0
for frame = 0, 59999 do
  sum = sum + menus[#menus]:OnFrame(1)
  for i, a in ipairs(agents) do
    sum = sum + a[events[(frame + i - 1) % 3 + 1]](a, frame & 31, (frame + (i - 1) * 7) & 127)
  end
end
print(sum)
