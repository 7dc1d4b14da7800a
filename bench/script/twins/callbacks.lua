-- Closures called as callbacks: map, filter and reduce written by hand over arrays, and a sort whose
-- comparator reads a member of each record.
local function map(a, f)
  local out = {}
  for _, v in ipairs(a) do out[#out + 1] = f(v) end
  return out
end
local function filter(a, f)
  local out = {}
  for _, v in ipairs(a) do if f(v) then out[#out + 1] = v end end
  return out
end
local function reduce(a, f, acc)
  for _, v in ipairs(a) do acc = f(acc, v) end
  return acc
end
local data = {}
local x = 7
for i = 0, 1999 do x = (x * 75 + 74) % 65537; data[#data + 1] = x end
local total = 0
for r = 0, 1499 do
  local k = r & 7
  local sq = map(data, function(v) return (v * 3 + k) & 0xFFFF end)
  local odd = filter(sq, function(v) return (v & 1) == 1 end)
  total = (total + reduce(odd, function(a, v) return (a + v) & 0xFFFFFF end, 0)) & 0xFFFFFF
end
local recs = {}
for i = 0, 19999 do x = (x * 75 + 74) % 65537; recs[#recs + 1] = {key = x, id = i} end
table.sort(recs, function(a, b)
  if a.key ~= b.key then return a.key < b.key end
  return a.id < b.id
end)
for i = 1, #recs, 101 do total = (total + recs[i].id) & 0xFFFFFF end
print(total .. " " .. recs[1].key .. " " .. recs[#recs].key)
