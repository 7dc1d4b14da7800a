-- Arrays grown by appending inside functions: local arrays of integers and floats built in a loop, read
-- back with the length in the loop condition, and an array used as a stack (push and pop).
local function squares(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = i * i % 1000 end
  return a
end

local function ramp(n)
  local f = {}
  for i = 0, n - 1 do f[#f + 1] = i * 0.5 end
  return f
end

local function sumInts(a)
  local s = 0
  local i = 1
  while i <= #a do s = s + a[i]; i = i + 1 end
  return s
end

local function sumFloats(f)
  local s = 0.0
  local i = 1
  while i <= #f do s = s + f[i] * 0.25; i = i + 1 end
  return s
end

-- Pushes i, pops every third push and adds what it took.
local function stackWork(n)
  local st = {}
  local taken = 0
  for i = 0, n - 1 do
    st[#st + 1] = i
    if i % 3 == 2 then
      taken = (taken + table.remove(st) + table.remove(st)) % 1000003
    end
  end
  return (taken + #st) % 1000003
end

local total, ftotal = 0, 0.0
for r = 1, 50 do
  local a = squares(40000)
  total = (total + sumInts(a)) % 1000003
  local f = ramp(2000)
  ftotal = ftotal + sumFloats(f)
  total = (total + stackWork(40000)) % 1000003
end
print(total .. " " .. string.format("%.1f", ftotal))
