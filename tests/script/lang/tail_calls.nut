// Tail calls: a function calling itself in tail position runs in its own frame, however deep
function countdown(n, acc) { if (n == 0) return acc; return countdown(n - 1, acc + 1) }
print(countdown(250000, 0) + "\n")

// arguments that trade places move down together
function rotate(a, b, c, n) { if (n == 0) return a + "" + b + c; return rotate(b, c, a, n - 1) }
print(rotate(1, 2, 3, 0) + " " + rotate(1, 2, 3, 1) + " " + rotate(1, 2, 3, 200001) + "\n")

// locals of the last pass only: the earlier passes' values are let go
function keep(n, list) {
  local t = { v = n }
  if (n == 0) return list.len() + " " + getstackinfos(1).locals.n
  list.append(t.weakref())
  return keep(n - 1, list)
}
local weak = []
local text = keep(5, weak), alive = 0
foreach (w in weak) if (w != null) alive++
print(text + " " + alive + "\n")

function tak(x, y, z) { if (y < x) return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)); return z }
print(tak(12, 8, 4) + "\n")

// mutual recursion and a callee that is not the running function
function ping(n) { if (n == 0) return "ping"; return pong(n - 1) }
function pong(n) { if (n == 0) return "pong"; return ping(n - 1) }
print(ping(10001) + " " + ping(10000) + "\n")

// a wrong count of arguments still fails
function wrong(n) {
  if (n == 0) return wrong()
  return wrong(n - 1)
}
try { wrong(3) } catch (e) { print(e + " " + getstackinfos(1).line + "\n") }

// an error deep in a tail-recursive function unwinds to the caller's try
function fails(n) { if (n == 0) throw "bottom"; return fails(n - 1) }
try { fails(100) } catch (e) { print(e + "\n") }
