// clone, deep_clone and deep_equal on arrays, tables and instances
local a = [1, [2, 3]]
local b = clone a
b[0] = 100
b[1][0] = 200
print(a[0] + " " + a[1][0] + "\n")
local c = deep_clone(a)
c[1][1] = 300
print(a[1][1] + " " + c[1][1] + "\n")

local t = { x = 1, inner = { y = 2 } }
local u = clone t
u.x = 5
u.inner.y = 6
print(t.x + " " + t.inner.y + " " + u.len() + "\n")
local d = deep_clone(t)
d.inner.y = 7
print(t.inner.y + " " + d.inner.y + "\n")

// copies keep the delegate; deep copies share it too
local proto = { hello = function() { return "hi " + n } }
local obj = delegate proto : { n = "x" }
local objc = clone obj
local objd = deep_clone(obj)
print(objc.hello() + " " + (objc.parent == proto) + " " + (objd.parent == proto) + "\n")

class P {
  v = 1
  list = null
  constructor() { list = [1] }
}
local p1 = P()
local p2 = clone p1
p2.v = 9
p2.list.append(2)
print(p1.v + " " + p1.list.len() + " " + (p2 instanceof P) + "\n")
local p3 = deep_clone(p1)
p3.list.append(3)
print(p1.list.len() + " " + p3.list.len() + "\n")

print(deep_equal({ a = [1, 2] }, { a = [1, 2.0] }) + " " + deep_equal([0.0], [-0.0]) + "\n")
print(deep_equal([1, [2]], [1, [2]]) + " " + deep_equal([1, 2], [1, 2, 3]) + " " + deep_equal([], []) + "\n")
print(deep_equal(p1, deep_clone(p1)) + " " + deep_equal(p1, p2) + " " + deep_equal(1, 1.0) + " " + deep_equal("a", "b") + "\n")
print(deep_equal({ k = 1 }, { k = 1, j = 2 }) + " " + deep_equal({ k = 1 }, { j = 1 }) + "\n")
local s = "shared"
print((deep_clone(s) == s) + " " + deep_clone(5) + "\n")
