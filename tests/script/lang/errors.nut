// Runtime error messages, caught and printed
function check(f) {
  try { f(); print("no error\n") } catch (e) { print(e + "\n") }
}
check(function() { return 1 / 0 })
check(function() { return 1 % 0 })
check(function() { return {} + 1 })
check(function() { return 1 + {} })
check(function() { return [] - 1 })
check(function() { return null * 2 })
check(function() { return -"text" })
check(function() { return -true })
check(function() { local x = 3; return x() })
check(function() { return nosuch })
check(function() { nosuch = 1 })
check(function() { return {}.a.b })
check(function() { return "abc"[3] })
check(function() { return 1 instanceof 2 })
check(function() { local c = 1; return clone c })
check(function() { return clone "s" })
check(function() { foreach (x in 5) {} })
check(function() { local arr = [1]; delete arr[0] })
check(function() { local n = 5; delete n.x })
check(function() { local n = 5; n.x <- 1 })
check(function() { local s = "s"; s.x = 1 })
check(function() { class Bad extends 5 {} })
check(function() { return "abc".slice("x") })
check(function() { return sqrt("x") })
check(function() { return print(1, 2) })
check(function() { assert(false) })
check(function() { return "abc".tointeger() })
check(function() { return "abc".tofloat() })
check(function() { return 7.0 / 0 > 1 })
check(function() { local t = 5.5 % 2; return t })

// re-entering script code from native code more than a hundred times overflows the native stack
function recurse(n) { return recurse.pcall(this, n + 1) }
check(function() { return recurse(0) })
