// Local declarations, block scopes, shadowing and globals in the root table
local a = 1, b, c = a + 1
print(a + " " + (b == null) + " " + c + "\n")
{
  local a = 10
  print(a + "\n")
}
print(a + "\n")
for (local i = 0; i < 3; i++) { local a = i * 100 }
print(a + "\n")

// the initialiser is computed before the new local is named, so it sees the outer x
local x = 5
if (x > 1) { local x = x * 2; print(x + "\n") }
print(x + "\n")

g <- 3
local g = 4
print(g + " " + ::g + "\n")
::g = 30
print(g + " " + ::g + " " + getroottable().g + "\n")

// a local of the main chunk is not a global: functions cannot see it
local hidden = "h"
function peek() { return hidden }
try { peek() } catch (e) { print(e + "\n") }
try { undeclared = 1 } catch (e) { print(e + "\n") }
try { print(undeclared) } catch (e) { print(e + "\n") }
local constructor = 7
print(constructor + "\n")

// registers that earlier calls filled with numbers read as null in a local declared without a value, and a
// local still being initialised is not listed for its frame
function deep(n) { local a = n * 3, b = a + 1, c = b * 2; return n > 0 ? deep(n - 1) + c : c }
function fresh() { local p, q, r; return typeof p + " " + typeof q + " " + typeof r }
function probe() { local seen = []; foreach (k, v in getstackinfos(2).locals) seen.append(k); seen.sort(); return seen }
function host() { deep(6); local listed = probe(); local after = 1; return listed }
print(deep(6) + "\n")
print(fresh() + "\n")
local listed = host()
foreach (name in listed) print(name + " ")
print("\n")
