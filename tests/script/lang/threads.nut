// Threads: newthread, call, suspend and wakeup, and the thread status
local simple = newthread(function(x) { return x * 2 })
print(typeof simple + " " + simple.getstatus() + " " + simple.call(21) + " " + simple.getstatus() + "\n")

function worker(a) {
  local got = suspend("paused")
  return a + got
}
local th = newthread(worker)
th.call(10)
print(th.getstatus() + "\n")
local r = th.wakeup(5)
print(r + " " + th.getstatus() + "\n")
try { th.wakeup() } catch (e) { print(e + "\n") }
