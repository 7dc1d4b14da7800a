// Closures: outer values listed after the parameters are captured by value when the closure is made
local n = 10
local get = function() : (n) { return n }
n = 20
print(get() + "\n")

function makeAdder(start) {
  return function(step) : (start) { return start + step }
}
local add5 = makeAdder(5)
local add9 = makeAdder(9)
print(add5(1) + " " + add5(2) + " " + add9(1) + "\n")

// a compound assignment changes only the closure's loaded copy
local bump = function() : (n) { n += 5; return n }
print(bump() + " " + bump() + " " + n + "\n")

// a name that is not a local of the enclosing function is looked up when the closure is made
gv <- 3
local cap = function() : (gv) { return gv }
gv = 4
print(cap() + " " + gv + "\n")

// outer values of outer values
function outer() {
  local x = "deep"
  return function() : (x) { return function() : (x) { return x } }
}
print(outer()()() + "\n")

local fns = []
for (local i = 0; i < 4; i++) fns.append(function() : (i) { return i * i })
local squares = ""
foreach (f in fns) squares += f() + " "
print(squares + "\n")

// captured references still see changes to the object they point at
local box = { v = 1 }
local readBox = function() : (box) { return box.v }
box.v = 2
print(readBox() + "\n")

// without the outer-value list the name is looked up on this at call time
local plain = function() { return n }
try { plain() } catch (e) { print(e + "\n") }
local viaThis = function() { return n }
print(viaThis.call({ n = "from this" }) + "\n")
