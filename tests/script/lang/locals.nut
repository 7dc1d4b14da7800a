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
