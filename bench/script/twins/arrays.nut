// Arrays grown by append inside functions: local arrays of integers and floats built in a loop, read back
// with len() in the loop condition, and an array used as a stack (append and pop).
function squares(n) {
  local a = []
  for (local i = 0; i < n; i++) a.append(i * i % 1000)
  return a
}

function ramp(n) {
  local f = []
  for (local i = 0; i < n; i++) f.append(i * 0.5)
  return f
}

function sumInts(a) {
  local s = 0
  for (local i = 0; i < a.len(); i++) s += a[i]
  return s
}

function sumFloats(f) {
  local s = 0.0
  for (local i = 0; i < f.len(); i++) s += f[i] * 0.25
  return s
}

// Pushes i, pops every third push and adds what it took.
function stackWork(n) {
  local st = []
  local taken = 0
  for (local i = 0; i < n; i++) {
    st.append(i)
    if (i % 3 == 2) {
      taken = (taken + st.pop() + st.pop()) % 1000003
    }
  }
  return (taken + st.len()) % 1000003
}

local total = 0, ftotal = 0.0
for (local r = 0; r < 50; r++) {
  local a = squares(40000)
  total = (total + sumInts(a)) % 1000003
  local f = ramp(2000)
  ftotal += sumFloats(f)
  total = (total + stackWork(40000)) % 1000003
}
print(total + " " + format("%.1f", ftotal) + "\n")
