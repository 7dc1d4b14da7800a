// Tables: literals, new slots, assignment to existing slots only, delete, in, key types and the table delegate
local t = { a = 1, b = 2 }
t.c <- 3
t["d"] <- 4
t[10] <- "ten"
print(t.len() + " " + (t.a + t["b"] + t.c + t.d) + " " + t[10] + "\n")
t.a = 100
t.a += 1
t.c++
++t.c
print(t.a + " " + t.c + "\n")
local removed = delete t.b
print(removed + " " + ("b" in t) + " " + t.len() + "\n")
print(("a" in t) + " " + ("len" in t) + " " + (10 in t) + " " + ("10" in t) + "\n")
try { t.zzz = 1 } catch (e) { print(e + "\n") }
try { print(t.zzz) } catch (e) { print(e + "\n") }
try { delete t.zzz } catch (e) { print(e + "\n") }
try { t[null] <- 1 } catch (e) { print(e + "\n") }

// 1, 1.0 and true are three different keys; a float key is not truncated on lookup
local k = {}
k[1] <- "int"
k[1.0] <- "float"
k[true] <- "bool"
k[1.5] <- "one and a half"
print(k.len() + " " + k[1] + " " + k[1.0] + " " + k[true] + " " + k[1.5] + "\n")
try { print(k[2.5]) } catch (e) { print(e + "\n") }

// computed keys, optional separators and a trailing comma
local u = { [1] = "one", ["two"] = 2, ["x" + "y"] = 3, }
local v = { p = 1 q = 2 }
print(u[1] + " " + u.two + " " + u.xy + " " + (v.p + v.q) + "\n")

local nested = { inner = { deep = { val = "found" } } }
nested.inner.deep.val += "!"
print(nested.inner.deep.val + "\n")

t.rawset("r", 5)
print(t.rawget("r") + " " + t.rawin("r") + " " + t.rawdelete("r") + " " + t.rawin("r") + "\n")
print((t.rawdelete("absent") == null) + "\n")
try { t.rawget("absent") } catch (e) { print(e + "\n") }
t.clear()
print(t.len() + " " + ("a" in t) + "\n")
print(typeof t + "\n")
