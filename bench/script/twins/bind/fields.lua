-- Field reads and writes on proxies of native records: each body is an empty table whose metatable's __index
-- and __newindex functions reach the fields of a hidden record, as a binding reaches a native object's fields.
local records = setmetatable({}, {__mode = "k"})
local Body = {}
Body.__index = function(self, key)
  local value = records[self][key]
  if value == nil then error("no field " .. key) end
  return value
end
Body.__newindex = function(self, key, value)
  local record = records[self]
  if record[key] == nil then error("no field " .. key) end
  record[key] = value
end
local function BenchBody()
  local body = setmetatable({}, Body)
  records[body] = {x = 0.0, y = 0.0, z = 0.0, hp = 100}
  return body
end

local bodies = {}
for i = 0, 7 do
  local b = BenchBody()
  b.hp = 100 + i
  bodies[#bodies + 1] = b
end
local total = 0
for frame = 0, 39999 do
  for _, b in ipairs(bodies) do
    if b.z < 1.0 then total = total + b.hp end
    b.x = b.x + 0.25
  end
end
local xs = 0
for _, b in ipairs(bodies) do xs = xs + math.tointeger(b.x * 4) end
print(total .. " " .. xs)
