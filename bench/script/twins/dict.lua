-- A table as a dictionary: words made at run time counted, read back by key, walked by pairs with key and
-- value, and some deleted.
local words = {"alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta"}
local counts = {}
local x = 1
for i = 0, 599999 do
  x = (x * 75 + 74) % 65537
  local w = words[(x & 7) + 1] .. (x % 3000)
  if counts[w] ~= nil then counts[w] = counts[w] + 1
  else counts[w] = 1 end
end
local total, keys = 0, 0
for r = 0, 19 do
  for k, v in pairs(counts) do
    total = (total + v * #k) & 0xFFFFFF
    keys = keys + 1
  end
end
for i = 0, 199, 3 do
  local w = words[(i & 7) + 1] .. i
  if counts[w] ~= nil then total = total + counts[w]; counts[w] = nil end
end
local left = 0
for k, v in pairs(counts) do left = left + 1 end
print(total .. " " .. keys .. " " .. left)
