-- Sieve of Eratosthenes on an array of booleans built by appending, read by index in the inner loops.
local function sieve(n)
  local flags = {}
  for i = 0, n do flags[#flags + 1] = true end
  flags[1] = false
  flags[2] = false
  local i = 2
  while i * i <= n do
    if flags[i + 1] then
      for j = i * i, n, i do flags[j + 1] = false end
    end
    i = i + 1
  end
  local count = 0
  for k = 1, #flags do
    if flags[k] then count = count + 1 end
  end
  return count
end

local total = 0
for r = 1, 10 do total = total + sieve(300000) end
print(total)
