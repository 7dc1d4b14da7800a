// typeof and type() give the type names; weak references read through to their target
function gen() { yield 1 }
class K {}
local tbl = {}
local w = tbl.weakref()
local values = [null, 1, 1.5, true, "s", tbl, [], function() {}, print, gen(), K, K(), newthread(gen)]
local names = ""
foreach (v in values) names += typeof v + " "
print(names + "\n")
names = ""
foreach (v in values) names += type(v) + " "
print(names + "\n")

print(typeof w + " " + type(w) + " " + (w.ref() == tbl) + "\n")
// a weak reference stored in a container reads as its target
local holder = [w]
print(typeof holder[0] + "\n")
print(typeof (5).weakref() + "\n")

function makeDead() { local o = {}; return o.weakref() }
local dead = makeDead()
print((dead.ref() == null) + "\n")

class Named { function _typeof() { return "Named!" } }
print(typeof Named() + " " + type(Named()) + "\n")
