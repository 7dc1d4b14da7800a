-- Native functions called by their global names inside a function (abs, floor, fabs), as a plain script calls
-- the math library, with no local copy of the function.
local function run(n)
  local sum = 0
  for i = 0, n - 1 do
    sum = sum + (math.abs(i - 600000) & 1023)
    sum = sum + (math.floor(i * 0.5) & 255)
    if math.abs(i * -0.25) > 1000.0 then sum = sum + 1 end
    sum = sum & 0xFFFFFF
  end
  return sum
end
print(run(4000000))
