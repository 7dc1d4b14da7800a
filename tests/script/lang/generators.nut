// Generators: yield and resume, status, foreach over a generator, errors and try blocks inside them
function counter(n) {
  for (local i = 1; i <= n; i++) yield i
  return "done"
}
local g = counter(3)
print(typeof g + " " + g.getstatus() + "\n")
print((resume g) + " " + (resume g) + " " + (resume g) + "\n")
print((resume g) + " " + g.getstatus() + "\n")
try { resume g } catch (e) { print(e + "\n") }

local seen = ""
foreach (k, v in counter(3)) seen += k + "=" + v + " "
print(seen + "\n")

function naturals() { local n = 0; while (true) yield n++ }
local total = 0
foreach (v in naturals()) { if (v > 4) break; total += v }
print(total + "\n")

function guarded() {
  try { yield 1; throw "boom" } catch (e) { yield "caught " + e }
  yield 3
}
foreach (v in guarded()) print(v + "\n")

function bad() { yield 1; throw "oops" }
local b = bad()
resume b
try { resume b } catch (e) { print("outside " + e + " " + b.getstatus() + "\n") }

// a try around the loop still catches an error thrown later in the loop body
try {
  foreach (v in counter(5)) { if (v == 2) throw "stop at " + v }
} catch (e) { print(e + "\n") }

function empty() { yield }
local eg = empty()
print(typeof (resume eg) + " " + eg.getstatus() + "\n")

try { resume 5 } catch (e) { print(e + "\n") }
// called from native code the function runs without a generator, so yield fails
try { counter.pcall(this, 3) } catch (e) { print(e + "\n") }
