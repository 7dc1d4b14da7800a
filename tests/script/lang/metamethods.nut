// Metamethods of classes: arithmetic, negation, comparison, _tostring, _typeof, _get, _set, _call and _nexti
class Vec {
  x = 0
  y = 0
  constructor(a, b) { x = a; y = b }
  function _add(o) { return Vec(x + o.x, y + o.y) }
  function _sub(o) { return Vec(x - o.x, y - o.y) }
  function _mul(k) { return Vec(x * k, y * k) }
  function _unm() { return Vec(-x, -y) }
  function _tostring() { return "(" + x + "," + y + ")" }
  function _cmp(o) {
    local d = (x * x + y * y) - (o.x * o.x + o.y * o.y)
    return d < 0 ? -1 : (d > 0 ? 1 : 0)
  }
  function _typeof() { return "Vec" }
}
local p = Vec(1, 2)
local q = Vec(3, 4)
print((p + q) + " " + (q - p) + " " + (p * 3) + " " + (-p) + "\n")
print(p)
print("\n")
print(typeof p + " " + type(p) + "\n")
print((p < q) + " " + (q <= p) + " " + (Vec(3, 0) >= Vec(0, 3)) + " " + (Vec(3, 0) > Vec(0, 3)) + "\n")
// a metamethod is not a member
print(("_add" in p) + " " + ("x" in p) + "\n")
try { print(p / 2) } catch (e) { print(e + "\n") }

class Bag {
  store = null
  constructor() { store = {} }
  function _get(k) { if (k in store) return store[k]; throw "no " + k }
  function _set(k, v) { store[k] <- v }
}
local bag = Bag()
bag.color = "red"
print(bag.color + " " + bag.store.len() + "\n")
// the metamethod's own error is replaced by the lookup's message
try { print(bag.size) } catch (e) { print(e + "\n") }

class Adder {
  base = 0
  constructor(b) { base = b }
  function _call(caller, v) { return base + v }
}
local add5 = Adder(5)
print(add5(10) + "\n")

class Trio {
  a = 10
  b = 20
  c = 30
  function _nexti(prev) {
    if (prev == null) return "a"
    if (prev == "a") return "b"
    if (prev == "b") return "c"
    return null
  }
}
local walked = ""
foreach (k, v in Trio()) walked += k + "=" + v + " "
print(walked + "\n")

class BadIter { function _nexti(prev) { return prev == null ? "missing" : null } }
try { foreach (k, v in BadIter()) print(k) } catch (e) { print(e + "\n") }
try { foreach (k, v in Vec(0, 0)) print(k) } catch (e) { print(e + "\n") }
