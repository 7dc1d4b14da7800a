// Functions: default parameters, parameter counts, variable arguments, recursion, this and call helpers
function add(a, b = 1) { return a + b }
print(add(2) + " " + add(2, 5) + "\n")
try { add() } catch (e) { print(e + "\n") }
try { add(1, 2, 3) } catch (e) { print(e + "\n") }

// defaults are evaluated where the function is written, when the closure is made
local base = 10
function withBase(x, y = base) { return x + y }
base = 20
print(withBase(1) + "\n")
a <- 100
function chain(a, b = 2, c = a) { return a + b + c }
print(chain(1) + " " + chain(1, 1, 1) + "\n")

function va(first, ...) {
  local s = first + ":" + vargc
  for (local i = 0; i < vargc; i++) s += "," + vargv[i]
  return s
}
print(va(1) + " " + va(1, 2, 3, 4) + "\n")
try { va() } catch (e) { print(e + "\n") }
function last(...) { return vargv[vargc] }
try { last(1, 2) } catch (e) { print(e + "\n") }
function novarargs() { return vargv[0] }
try { novarargs() } catch (e) { print(e + "\n") }

function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1) }
print(fib(15) + " " + depth(5000) + "\n")

local sq = function(x) { return x * x }
print(sq(7) + " " + typeof sq + " " + typeof print + "\n")

// "function a::b" adds slot b to the value of slot a
ns <- {}
function ns::hello(who) { return "hi " + who }
print(ns.hello("ns") + "\n")

// a method called through a table gets the table as this
local obj = { v = 7, get = function() { return v }, function twice() { return v * 2 } }
print(obj.get() + " " + obj.twice() + "\n")

function who() { return name }
local env = { name = "bound" }
local bound = who.bindenv(env)
print(who.call({ name = "one" }) + " " + who.acall([{ name = "two" }]) + " " + bound() + "\n")
print(who.pcall({ name = "three" }) + " " + who.pacall([{ name = "four" }]) + "\n")
// a function already called the quick way keeps its bound environment once bound
local isEnv = function() : (env) { return this == env }
print(isEnv() + " " + isEnv() + " " + isEnv.bindenv(env)() + "\n")

local info = va.getinfos()
print(info.name + " " + info.native + " " + info.varargs + " " + info.parameters.len() + " " + info.parameters[0] + " " + info.parameters[2] + "\n")
local ninfo = print.getinfos()
print(ninfo.name + " " + ninfo.native + " " + ninfo.paramscheck + "\n")
local dinfo = chain.getinfos()
print(dinfo.defaults.b + " " + dinfo.defaults.c + " " + ("a" in dinfo.defaults) + "\n")

function trailing(p, q, ) { return p - q }
print(trailing(5, 3) + "\n")

// Returns: a table made in the callee comes back alive, an argument given back keeps its count, and the
// callee's locals above its caller's registers (a small frame calls it) die with its frame.
function made(n) { local t = {v = n}; local pad = [n]; return t }
function same(x) { return x }
::watched <- [null]
function dropLocal(n) { local t = [n]; ::watched[0] = t.weakref(); return n + 1 }
function smallFrame() { local r = dropLocal(1); return r }
local kept = {v = 4}
local total = 0
for (local i = 0; i < 3; i++) total += made(i).v + same(kept).v + same(i)
print(total + " " + kept.v + " " + smallFrame() + " " + typeof ::watched[0] + "\n")
// Variable arguments seen from frames of every kind: a plain call made inside a frame that has some, a try
// block, a tail call of the same function and one of another.
function outer(...) { local inner = va(vargc); return inner + " " + vargc + " " + vargv[0] }
function guarded(...) { try { return vargc } catch (e) { return -1 } }
function tailing(n, ...) { if (n == 0) return vargc; return tailing(n - 1) }
function hop(n) { return va(n, 9) }
print(outer(7, 8) + " " + guarded() + " " + guarded(1, 2) + " " + tailing(2, 5) + " " + hop(3) + "\n")
