// Base library: print, assert, the root and constants tables, compilestring, array, type and the version constants
print("print adds")
print(" no newline\n")
print(12)
print(" ")
print(2.5)
print(" ")
print(false)
print("\n")
print(_version_ + "\n")
print(_charsize_ + " " + _intsize_ + "\n")

assert(true)
assert("")
assert([])
assert(0.5)
foreach (v in [null, false, 0, 0.0, -0.0]) {
  try { assert(v) } catch (e) { print(e + " ") }
}
print("\n")

rootcheck <- 5
print(getroottable().rootcheck + " " + ("rootcheck" in getroottable()) + "\n")
print(typeof getconsttable() + "\n")

local f = compilestring("return 6 * 7")
print(typeof f + " " + f() + "\n")
local g = compilestring("return x + 1", "snippet")
print(g.call({ x = 9 }) + " " + g.getinfos().src + "\n")
print(compilestring("return 1").getinfos().src + "\n")

local arr = array(3, "z")
print(arr.len() + " " + arr[2] + " " + array(2.9).len() + "\n")
print(type(1) + " " + type("s") + " " + type(null) + "\n")
print(type(deep_clone) + " " + (deep_equal([1], [1]) == true) + "\n")
