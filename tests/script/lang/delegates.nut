// Table delegates: inherited lookups, writes through the chain, parent, and metamethods held by a delegate
local base = { greet = function() { return "hello " + name }, kind = "base" }
local obj = delegate base : { name = "obj" }
print(obj.greet() + " " + obj.kind + " " + (obj.parent == base) + "\n")
print(("kind" in obj) + " " + obj.rawin("kind") + " " + ("greet" in obj) + "\n")
// assignment to a key the table lacks goes to the delegate that holds it
obj.kind = "changed"
print(obj.kind + " " + base.kind + " " + obj.rawin("kind") + "\n")
// a new slot always lands in the table itself
obj.kind <- "own"
print(obj.kind + " " + base.kind + "\n")
delegate null : obj
print((obj.parent == null) + " " + ("greet" in obj) + "\n")

local dyn = delegate { _get = function(k) { return "<" + k + ">" } } : { real = 1 }
print(dyn.real + " " + dyn.anything + "\n")

local claims = delegate { _in = function(k) { return true } } : {}
print(("whatever" in claims) + " " + claims.rawin("whatever") + "\n")

newslots <- ""
local guarded = delegate { _newslot = function(k, v) { ::newslots += k + "=" + v + " " } } : { keep = 0 }
guarded.x <- 1
guarded.keep <- 2
print(newslots + "| " + ("x" in guarded) + " " + guarded.keep + "\n")

local del = delegate { _delslot = function(k) { return "gone " + k } } : { y = 1 }
print((delete del.y) + " " + ("y" in del) + "\n")

local callable = delegate { _call = function(caller, a, b) { return a * b } } : {}
print(callable(6, 7) + "\n")

local named = delegate { _tostring = function() { return "named!" } } : {}
print(named)
print(" " + named + "\n")

local adds = delegate { _add = function(o) { return v + o } } : { v = 40 }
print((adds + 2) + "\n")

local first = {}
local second = delegate first : {}
try { delegate second : first } catch (e) { print(e + "\n") }
try { delegate 5 : {} } catch (e) { print(e + "\n") }
try { delegate {} : 5 } catch (e) { print(e + "\n") }
try { print((5).parent) } catch (e) { print(e + "\n") }
