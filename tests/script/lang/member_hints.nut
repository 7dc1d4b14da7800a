// One access instruction meeting many containers: tables of different shapes, instances of different classes,
// keys that move when a table grows, keys removed and added back and missing keys.
function getx(o) { return o.x }
function setx(o, v) { o.x = v; return o.x }
function bump(o) { o.x += 10; return o.x }
function callf(o) { return o.f() }
function readkey(o, k) { return o[k] }

class A { x = 1; function f() { return "A.f " + x } }
class B { y = 0; x = 2; function f() { return "B.f " + x } }
class C extends A { z = 3; function f() { return "C.f " + x + " " + z } }

local t1 = { x = 10 }
local t2 = { a = 1, b = 2, c = 3, x = 20 }
local objs = [t1, A(), t2, B(), C(), t1]
foreach (o in objs) print(getx(o) + " ")
print("\n")
foreach (o in objs) print(setx(o, getx(o) + 1) + " ")
print("\n")
foreach (o in objs) print(bump(o) + " ")
print("\n")
foreach (o in [A(), B(), C(), A()]) print(callf(o) + "; ")
print("\n")

// The table grows past its first node array: x moves, the hint must follow.
local g = { x = "first" }
print(getx(g) + "\n")
for (local i = 0; i < 40; i++) g["k" + i] <- i
print(getx(g) + " " + setx(g, "grown") + "\n")
delete g.x
try { getx(g) } catch (e) { print("caught: " + e + "\n") }
g.x <- "back"
print(getx(g) + "\n")
try { setx({}, 1) } catch (e) { print("caught: " + e + "\n") }

// Register keys change between runs of the same instruction.
local inst = B()
foreach (k in ["x", "y", "f"]) print(typeof readkey(inst, k) + " ")
foreach (k in ["a", "x", "b"]) print(readkey(t2, k) + " ")
try { readkey(t2, null) } catch (e) { print("caught: " + e) }
print("\n")

// One method call meeting values of every kind: numbers and bools take their methods from their default
// delegate; a name it lacks fails, or comes from the root table when the value is the function's this.
function describe(o) { return o.tostring() }
foreach (o in [7, 2.5, true, "s", [1], A()]) print(typeof describe(o) + " ")
print("\n")
function callNamed(o) { return o.nosuch() }
foreach (o in [7, 2.5, false]) try { callNamed(o) } catch (e) { print("caught: " + e + " ") }
print("\n")
nosuch <- function() { return "root " + this }
function selfCalls() { return this.nosuch() + " " + this.tointeger() }
print(selfCalls.call(7) + " " + selfCalls.call(2.5) + "\n")

// A name that is a method in one class and a field in another (holding a function, then a weak reference)
// at one call and one read: the cached word of the class met last never serves the other's kind of member.
class D { f = null; x = null }
local d = D()
d.f = function() { return "D.f field" }
local target = A()
d.x = target.weakref()
foreach (o in [A(), d, C(), d]) print(callf(o) + "; ")
print("\n")
foreach (o in [A(), d, A()]) print(typeof getx(o) + " ")
target = null
print(typeof getx(d) + "\n")
