// A global function called by name from a global function: the call finds the function again on every pass,
// however the root table changed since the last one.
function step(n) { return "step " + n }
function run(n) { return step(n) }
print(run(1) + "\n")

// Replaced between calls.
step = function(n) { return "replaced " + n }
print(run(2) + "\n")

// Replaced by the callee while it runs: the running call finishes as it began, the next one sees the new value.
function swap(n) {
  ::swap = function(n) { return "new swap " + n }
  return "old swap " + n
}
function callSwap(n) { return swap(n) }
print(callSwap(3) + "; " + callSwap(4) + "\n")

// A recursion whose function replaces itself half way down.
function down(n) {
  if (n == 2) ::down = function(n) { return "(new " + n + ")" }
  return n == 0 ? "0" : n + " " + down(n - 1)
}
print(down(4) + "\n")

// The root table grows past its node array between calls: the name moves to another node.
print(run(5) + "\n")
for (local i = 0; i < 200; i++) getroottable()["g" + i] <- i
print(run(6) + "\n")
step = function(n) { return "after growth " + n }
print(run(7) + "\n")

// Removed, then added back.
delete getroottable().step
try { print(run(8) + "\n") } catch (e) { print("caught: " + e + "\n") }
step <- function(n) { return "added back " + n }
print(run(9) + "\n")

// Replaced by something that is not a function.
step = 42
try { print(run(10) + "\n") } catch (e) { print("caught: " + e + "\n") }

// The same call with another this: a table that has its own step, then one that lacks it.
step = function(n) { return "root step " + n }
print(run.call({ step = function(n) { return "own step " + n } }, 11) + "\n")
try { print(run.call({}, 12) + "\n") } catch (e) { print("caught: " + e + "\n") }
print(run(13) + "\n")

// Held through a weak reference: the call reads through it while the function lives, and meets null after.
local keep = function(n) { return "weakly held " + n }
step = keep.weakref()
print(run(14) + "; " + run(15) + "\n")
keep = null
try { print(run(16) + "\n") } catch (e) { print("caught: " + e + "\n") }
