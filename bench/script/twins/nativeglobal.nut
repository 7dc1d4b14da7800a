// Native functions called by their global names inside a function (abs, floor, fabs), as a plain script calls
// the math library, with no local copy of the function.
function run(n) {
  local sum = 0
  for (local i = 0; i < n; i++) {
    sum += abs(i - 600000) & 1023
    sum += floor(i * 0.5).tointeger() & 255
    if (fabs(i * -0.25) > 1000.0) sum++
    sum = sum & 0xFFFFFF
  }
  return sum
}
print(run(4000000) + "\n")
