// Operators, slot updates, loops and calls on the operand types that take the interpreter's quick forms and
// on those that do not: every result must be the same either way
function check(f) {
  try { print(f() + "\n") } catch (e) { print(e + "\n") }
}

// arithmetic with a constant right operand, for each left operand type
foreach (l in [7, -7, 2.5, "s", null]) {
  check(function() : (l) { return l + 3 })
  check(function() : (l) { return l - 3 })
  check(function() : (l) { return l * 3 })
  check(function() : (l) { return l / 2 })
  check(function() : (l) { return l % 4 })
  check(function() : (l) { return l * 0.5 })
  check(function() : (l) { return l / 0.25 })
}
check(function() { local x = 7; return x / 0 })
check(function() { local x = 7; return x % 0 })
check(function() { local x = -2147483647 - 1; return x / -1 })
check(function() { local x = -2147483647 - 1; return x % -1 })
check(function() { local x = 2147483647; return x + 1 })
check(function() { local x = 7, y = 0; return x / y })
check(function() { local x = 7.0, y = 0; return x / y })

// bitwise forms
foreach (r in [3, 33, -1]) {
  local x = -20
  print((x & r) + " " + (x | r) + " " + (x ^ r) + " " + (x << r) + " " + (x >> r) + " " + (x >>> r) + "\n")
}
check(function() { local x = 1.5; return x & 1 })

// compares with a constant bound, compares feeding a jump, and compares of other types
local hits = ""
foreach (v in [1, 2, 3, 2.5, "b"]) {
  try {
    if (v < 3) hits += "<"
    if (v <= 2) hits += "="
    if (v > 2) hits += ">"
    if (v >= 3) hits += "+"
  } catch (e) { hits += "!" }
  hits += " "
}
print(hits + "\n")
local n = 0
for (local f = 0.0; f < 3; f += 0.5) n++
for (local i = 10; i >= 0; i -= 3) n += i
print(n + "\n")

// increments of locals holding integers, floats and other values
local i = 5, fl = 1.5
local a = i++, b = ++i, c = fl++, d = --fl
print(i + " " + a + " " + b + " " + fl + " " + c + " " + d + "\n")
check(function() { local s = "x"; s++; return s })

// slot updates in tables and instances
class Box {
  n = 1
  f = 0.5
  s = "a"
  function bump(k) { n += k; return this }
}
local t = {n = 1, f = 0.5, s = "a"}
foreach (o in [t, Box()]) {
  o.n += 2; o.n *= 5; o.n -= 1; o.f += 1; o.n++; ++o.n; o.f--
  local old = o.n++
  o.s += 1
  print(o.n + " " + old + " " + o.f + " " + o.s + "\n")
  check(function() : (o) { o.n /= 0; return o.n })
  check(function() : (o) { o.n += null; return o.n })
  check(function() : (o) { o.missing += 1; return o.missing })
  check(function() : (o) { o.missing = 1; return o.missing })
}
local bx = Box()
print(bx.bump(3).bump(4).n + "\n")

// array indexes, array and string methods
local arr = [10, 20, 30]
arr[1] = 21
arr[2] += 1
print(arr[0] + arr[1] + arr[2] + " " + arr.len() + " " + "text".len() + " " + "text".slice(1) + "\n")
check(function() : (arr) { return arr[3] })
check(function() : (arr) { return arr[-1] })
check(function() : (arr) { arr[3] = 1; return arr.len() })
check(function() : (arr) { return arr[1.5] })
local holder = {v = 1}
local refs = [holder.weakref()]
print(refs[0].v + " ")
holder = null
print((refs[0] == null) + "\n")

// calls of the plain kind and of the others, from loops
function sum3(a, b, c) { return a + b + c }
function withDefault(a, b = 10) { return a + b }
function varargs(...) { return vargc }
local total = 0
for (local k = 0; k < 3; k++) total += sum3(k, k, k) + withDefault(k) + varargs(k, k)
print(total + "\n")
check(function() { return sum3(1, 2) })

// constant right operands of bitwise operators, and member names loaded for an access that overwrites them
foreach (v in [-20, 7, 2.5, "s"]) {
  check(function() : (v) { return (v & 3) + " " + (v | 8) + " " + (v ^ 5) + " " + (v << 2) + " " + (v >> 1) + " " + (v >>> 28) })
}
local proxy = delegate { _get = function(k) { return "got " + k }, _set = function(k, v) { print("set " + k + " = " + v + "\n") } } : { n = 1 }
print(proxy.n + " " + proxy.other + "\n")
proxy.n = 2
check(function() : (proxy) { proxy.other = 3; return proxy.other })
check(function() : (proxy) { proxy.n += 1; return proxy.n })
check(function() : (proxy) { proxy.other += 1; return proxy.other })
check(function() : (proxy) { proxy.n = "a"; proxy.n += 1; return proxy.n })

// loop steps on integers and floats, counting up and down
local steps = ""
for (local x = 0.5; x < 3; x++) steps += x + " "
for (local x = 3; x > 0; --x) steps += x + " "
for (local x = 2147483646; x > 0; x++) steps += x + " "
print(steps + "\n")

// member updates whose operand is computed between the name's load and the update
local mv = {x = 1.0, y = 2}
local k = 3
mv.x -= k * 2; mv.y += k * 0.5; mv.y -= k - 1
print(mv.x + " " + mv.y + "\n")
check(function() : (mv) { local s = "s"; mv.x -= s * 2; return mv.x })
check(function() : (mv) { local s = "s"; mv.y += s + 2; return mv.y })

// a function that drops the last named reference to itself while it runs, and a closure that does the same
function selfdrop() { ::selfdrop = null; local t = {}; return "dropped" }
print(selfdrop() + " " + (::selfdrop == null) + "\n")
local holder = {}
holder.f <- function(x) : (holder) { holder.f = null; return x * 2 }
print(holder.f(21) + " " + (holder.f == null) + "\n")

// equality tests with a constant feeding a jump, for each left operand type, in both senses
local eqs = ""
foreach (v in [0, 1, -1, 0.0, 1.0, 0.5, "0", null, false, true, 2147483647]) {
  if (v == 0) eqs += "e"; else eqs += "-"
  if (v != 1) eqs += "n"; else eqs += "-"
  eqs += (v == -1 ? "m" : ".") + " "
}
print(eqs + "\n")
function countdown(n) { local c = 0; while (n != 0) { c++; n-- } return c + (n == 0 ? 100 : 200) }
function sumdown(n) { return n == 0 ? 0 : n + sumdown(n - 1) }
print(countdown(5) + " " + sumdown(100) + " " + sumdown(10.0) + "\n")
