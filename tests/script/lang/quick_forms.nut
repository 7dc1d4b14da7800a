// The interpreter's quick paths must give what the general ones give: float and mixed comparisons (NaN,
// both zeros), array steps of foreach while the array changes, and member updates by another member
local nan = sqrt(-1.0)
local values = [1, 1.0, 1.5, -0.0, 0.0, nan, -2, 2147483647]
foreach (a in values) {
  local line = ""
  foreach (b in values) {
    line += (a < b ? "<" : "") + (a <= b ? "l" : "") + (a > b ? ">" : "") + (a >= b ? "g" : "")
    if (a < b) line += "t"
    if (a >= b) line += "f"
    line += " "
  }
  print(line + "\n")
}
local f = 0.5
for (local i = 0; i < 3; i++) { if (f < 1.25) f += 0.5; print(f + " " + (f > 1) + "\n") }

local arr = [10, 20, 30, 40]
foreach (i, v in arr) { print(i + ":" + v + " "); if (i == 1) arr.pop() }
print("\n")
arr = [1, 2]
foreach (i, v in arr) { print(i + ":" + v + " "); if (arr.len() < 5) arr.append(v * 10) }
print("\n")
foreach (i, v in []) print("never\n")
class Box { n = 0; constructor(k) { n = k } }
local held = Box(7)
local weak = [held.weakref(), 3]
foreach (v in weak) print(typeof v + " ")
held = null
foreach (v in weak) print(typeof v + " ")
print("\n")

class Mover {
  x = 1.0
  vx = 0.5
  n = 3
  k = 2
  function step(dt) {
    x += vx * dt
    n += k
    n = -n
    x = vx
    x -= -vx
    return x + " " + n
  }
  function bad() { x += nosuch * 2 }
  // several steps of arithmetic between the operand's get and the update
  function chain(dt, o) {
    x -= vx * dt * dt
    n += k * k - k
    o.x += vx * o.x * dt - dt
    return x + " " + n + " " + o.x
  }
  function badChain(s) { n += k * s * 2 }
}
local m = Mover()
print(m.step(2.0) + "\n")
print(m.step(4) + "\n")
try { m.bad() } catch (e) { print(e + "\n") }
print(m.chain(2, {x = 3}) + "\n")
print(m.chain(0.5, Mover()) + "\n")
try { m.badChain("s") } catch (e) { print(e + " " + m.n + "\n") }
local t = { a = 1, b = 10, function go() { a += b * 2; b = -a; return a + " " + b } }
print(t.go() + "\n")
print(t.go() + "\n")

// An array's append taken in place: its result, push, another this, the array itself, a bound environment
local q = []
print(typeof q.append(1) + " " + typeof q.push(2.5) + " " + q.len() + "\n")
q.append(q)
print(q.len() + " " + (q[2] == q) + "\n")
q.pop()
local app = q.append
try { app(5) } catch (e) { print(e + "\n") }
try { q.append() } catch (e) { print(e + "\n") }
try { q.append(1, 2) } catch (e) { print(e + "\n") }
local other = [7], env = {}
local bound = q.append.bindenv(env)
try { bound(8) } catch (e) { print(e + "\n") }
print(q.len() + " " + other.len() + " " + other.top() + "\n")
print(typeof app.call(other, 9) + " " + other.len() + "\n")

// Array methods called by name in place: len in a loop's condition, pop down to empty and past it, an element
// that is a weak reference, the array appended to itself, and the same names on other values
local st = [], log = ""
for (local i = 0; i < 5; i++) st.push(i)
for (local i = 0; i < st.len(); i += 2) log += st[i]
while (st.len() > 1) log += st.pop()
log += " " + st.pop() + " " + st.len()
try { st.pop() } catch (e) { log += " [" + e + "]" }
local w = [st.weakref()]
log += " " + typeof w.pop() + " " + w.len()
st.append(st)
log += " " + (st.pop() == st) + " " + st.len()
class Named { function len() { return "L" } function pop() { return "P" } function append(x) { return "A" + x } }
local named = Named(), tab = {a = 1, b = 2}, none = null
log += " " + named.len() + named.pop() + named.append(3) + " " + tab.len() + " " + "abc".len()
try { none.append(1) } catch (e) { log += " [" + e + "]" }
try { none.len() } catch (e) { log += " [" + e + "]" }
print(log + "\n")

// Counted loops whose step runs their condition: constant and register bounds, every compare, bounds that
// are not integers or change, a stepped value turned float, steps down and by more than one
local out = ""
for (local i = 0; i < 3; i++) out += i
for (local i = 5; i > 2; i--) out += i
for (local i = 0; i <= 4; i += 2) out += i
for (local i = 9; i >= 6; i -= 3) out += i
out += "|"
local n = 3, f = 2.5, s = "x"
for (local i = 0; i < n; i++) { out += i; if (i == 1) n = 5 }
for (local i = 0; i < f; i++) out += i
for (local i = 0; i <= n; i++) { out += i; if (i == 2) i = 3.5 }
for (local i = 5; i >= n; i--) out += i
try { for (local i = 0; i < s; i++) out += i } catch (e) { out += "[" + e + "]" }
for (local i = 2147483646; i > 0; i++) out += "w" + i
print(out + "\n")
// the same with a step held in a register: constant and register bounds, a step or a bound that is not an
// integer, a step that changes, wrapping past the largest integer
out = ""
local k = 2, kf = 0.5, down = -3
for (local i = 0; i < 7; i += k) out += i
for (local i = 10; i >= n; i += down) out += i
for (local i = 0; i <= 6; i += k) { out += i; if (i == 2) k = 3 }
for (local i = 0; i < 2; i += kf) out += i
for (local i = 0; i < f; i += k) out += i
for (local i = 0; i < 9; i += k) { out += i; if (i == 3) k = 2.5 }
try { for (local i = 0; i < s; i += k) out += i } catch (e) { out += "[" + e + "]" }
k = 3
for (local i = 2147483641; i > 0; i += k) out += "w" + i
print(out + "\n")

// A constant as the left operand of arithmetic: integers, floats, both mixed, and other values
local lf = ""
foreach (t in [3, -2, 2.5, 2147483647]) {
  local k = 16 - t, m = 2 * t, p = 1 + t
  lf += k + " " + m + " " + p + " " + (1.0 - t) + " " + (0.5 * t) + " " + (0.25 + t) + " " + (1.0 / t) + "|"
}
print(lf + "\n")
print((1.0 / 0) + " " + (1 + "x") + " " + (2.5 + "y") + "\n")
try { print(2 * "z") } catch (e) { print(e + "\n") }
try { print(1.5 - null) } catch (e) { print(e + "\n") }

// An element of an element read in one step: rows of arrays, weak rows, rows that are tables, strings or
// shorter, indexes out of range or not integers, a result into the register of the outer array
local grid = [[1, 2.5], [3, "x"]], rowRef = [7, 8], mixed = [grid[0].weakref(), {k = "t"}, "str", [9]]
local got = ""
for (local i = 0; i < 2; i++) for (local j = 0; j < 2; j++) got += grid[i][j] + " "
local k = "k", one = 1
got += mixed[0][1] + " " + mixed[1][k] + " " + mixed[2][one] + " " + mixed[3][0]
try { got += mixed[3][one] } catch (e) { got += " [" + e + "]" }
try { got += grid[5][0] } catch (e) { got += " [" + e + "]" }
try { got += grid[0][1.0] } catch (e) { got += " [" + e + "]" }
local m2 = grid
m2 = m2[1][0]
print(got + " " + m2 + "\n")

// Compares and equality tests whose result `&&` tests: as conditions, as values (the false or the right
// operand), on numbers of either kind and on strings (the general path), in while and for loops
local conds = ""
foreach (a in [0, 1, 2.5, "b"]) {
  foreach (b in [1, 2, 1.5, "a"]) {
    local both = typeof a == typeof b || (typeof a != "string" && typeof b != "string")
    if (!both) continue
    local v = a < b && b
    local w = a == 1 && a <= b && a != b
    conds += (v == false ? "f" : "" + v) + (w ? "w" : "-") + (a >= b && a != b ? "g" : ".") + " "
  }
}
print(conds + "\n")
local n = 27, steps = 0
while (n != 1 && steps < 200 && n < 10000) { n = n % 2 == 0 ? n / 2 : 3 * n + 1; steps++ }
print(n + " " + steps + "\n")
local found = -1
for (local i = 0; i < 50 && found < 0; i++) if (i * i > 300) found = i
print(found + "\n")
local lo = 0.5, hi = 3
while (lo < hi && hi > 1) { lo += 0.75; hi -= 0.25 }
print(lo + " " + hi + "\n")
local truth = ""
foreach (v in [0, 1, "", null, [], 0.0, 0.5]) {
  if (truth.len() >= 0 && v) truth += "T"
  else truth += "F"
  local kept = truth.len() > 0 && v
  truth += typeof kept + " "
}
print(truth + "\n")

// len, tointeger and tofloat called on strings, numbers, bools, arrays and others, and a table's own len
local conv = ""
foreach (v in ["12", "", 7, -7.75, 2.5, true, [1, 2], {len = function() { return 99 }}]) {
  local t = typeof v
  if (t == "string" || t == "array") conv += v.len() + " "
  if (t == "string" && v.len() > 0) conv += v.tointeger() + v.tofloat() + " "
  if (t == "integer" || t == "float" || t == "bool") conv += v.tointeger() + "/" + v.tofloat() + " "
  if (t == "table") conv += v.len() + " "
}
print(conv + "\n")
try { local n = null; n.len() } catch (e) { print(e + "\n") }
