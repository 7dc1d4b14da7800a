-- Integer and float arithmetic with constants in a counted loop (values stay far below 2^31).
local acc, f = 0, 0.0
for i = 0, 5999999 do
  acc = (acc * 7 + i * 3 + 11) % 1000003
  f = f * 0.5 + 1.25
end
print(acc .. " " .. string.format("%.3f", f))
