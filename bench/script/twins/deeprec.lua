-- Deep recursion: sums and counts down to depth 20000, each call one frame on top of the last.
local function sumto(n) if n == 0 then return 0 end return n + sumto(n - 1) end
local function count(n, step) if n <= 0 then return 0 end return 1 + count(n - step, step) end
local total = 0
for i = 0, 399 do
  total = (total + sumto(20000 - i) + count(30000, 1 + (i & 1))) & 0xFFFFFF
end
print(total)
