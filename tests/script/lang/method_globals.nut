// Names read inside methods: a member of the instance or class first, then the class's _get, then the
// instances' default delegate, then the root table; a name missing on any other instance is an error.
label <- "global label"
function helper() { return "global helper" }
function getclass() { return "global getclass" }

class Shadow {
  label = "member label"
  function helper() { return "member helper" }
  function run() { return label + ", " + helper() + ", " + sqrt(16) }
}
print(Shadow().run() + "\n")

// The same instructions meet instances of a class that lacks the names and of one that has them.
class Base {
  function run() { return helper() + " / " + label }
}
class Derived extends Base {
  label = "derived label"
  function helper() { return "derived helper" }
}
foreach (o in [Base(), Derived(), Base(), Derived()]) print(o.run() + "; ")
print("\n")

// _get sees every name the class lacks before the default delegate and the root table do.
class Hooked {
  function _get(k) {
    if (k == "label") return "hooked label"
    if (k == "helper") return function() { return "hooked helper" }
    throw "no " + k
  }
  function run() { return label + ", " + helper() }
  function viaroot() { return sqrt(9) }
}
print(Hooked().run() + "\n")
try { print(Hooked().viaroot() + "\n") } catch (e) { print("caught: " + e + "\n") }

// A member of the instances' default delegate comes before a global of the same name.
class Plain {
  function cls() { return getclass() == Plain }
  function text() { return typeof tostring() }
}
print(Plain().cls() + " " + Plain().text() + "\n")

// A global added, replaced, moved by the root table's growth and removed between reads of one instruction.
class Reader {
  function read() { return later }
  function call() { return later() }
}
local r = Reader()
try { r.read() } catch (e) { print("caught: " + e + "\n") }
later <- 1
print(r.read() + " ")
later = function() { return "called" }
print(r.call() + " ")
for (local i = 0; i < 60; i++) getroottable()["filler" + i] <- i
print(r.call() + " ")
later = 7
print(r.read() + "\n")
delete getroottable().later
try { r.read() } catch (e) { print("caught: " + e + "\n") }
try { r.call() } catch (e) { print("caught: " + e + "\n") }

// Only the method's own this falls back to the root table.
class Other {
  function peek(o) { return o.label }
  function callon(o) { return o.helper() }
}
try { Other().peek(Plain()) } catch (e) { print("caught: " + e + "\n") }
try { Other().callon(Plain()) } catch (e) { print("caught: " + e + "\n") }
print(Other().peek(Shadow()) + "\n")
