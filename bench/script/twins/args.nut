// Calls with several arguments: a local function of four and a global one of three, called in a loop.
local mix = function(a, b, c, d) { return (a * 3 + b - c + (d & 7)) & 0xFFFF }
function blend(x, y, t) { return (x * (16 - t) + y * t) >> 4 }
local h = 1
for (local i = 0; i < 1500000; i++) {
  h = mix(h, i, i & 255, h >> 3)
  h = blend(h, i & 1023, 5)
}
print(h + "\n")
