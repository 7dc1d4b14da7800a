// try/catch/throw: thrown values of any type, errors through call frames, nesting, rethrow and leaving try blocks
try { throw "plain" } catch (e) { print(e + "\n") }
try { throw 42 } catch (e) { print((e + 1) + "\n") }
try { throw { code = 7 } } catch (e) { print(e.code + "\n") }
try { throw [1, 2] } catch (e) { print(typeof e + " " + e.len() + "\n") }

function deep(n) { if (n == 0) throw "bottom"; deep(n - 1); return "never" }
try { deep(3) } catch (e) { print(e + "\n") }

try {
  try { throw "inner" } catch (e) { print("got " + e + "\n"); throw e + "+" }
} catch (e2) { print("outer " + e2 + "\n") }

// runtime errors arrive as their message
try { local z = 0; print(10 / z) } catch (e) { print("caught: " + e + "\n") }

// break and return inside a try block pop it
local i = 0
while (true) { try { i++; if (i == 3) break } catch (e) { print("unexpected\n") } }
print(i + "\n")
function early() { try { return "early" } catch (e) {} return "late" }
print(early() + "\n")
try { throw "after" } catch (e) { print(e + "\n") }
function afterReturn() { early(); throw "fresh" }
try { afterReturn() } catch (e) { print(e + "\n") }

// the loop goes on after an error handled inside its body
local steps = ""
for (local k = 0; k < 3; k++) {
  try { if (k == 1) throw "skip"; steps += k } catch (e) { steps += "!" }
}
print(steps + "\n")

function thrower() { throw "from function" }
local result = "unset"
try { result = thrower() } catch (e) { result = "handled " + e }
print(result + "\n")
