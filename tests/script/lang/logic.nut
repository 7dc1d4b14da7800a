// Truth rule, short-circuit && and ||, their values, ! and the conditional operator
local flags = ""
foreach (v in [null, false, 0, 0.0, -0.0, 1, -1, 0.5, "", "0", [], {}]) flags += v ? "T" : "F"
print(flags + "\n")

print((3 && 5) + " " + (0 && 5) + " " + (2 || 3) + " " + (0 || "x") + " " + (null || false) + "\n")
print(typeof (null && 1) + "\n")
print((!0) + " " + (!1) + " " + (!"") + " " + (!null) + "\n")

count <- 0
function hit(v) { count++; return v }
local r = hit(false) && hit(true)
print(count + " " + r + "\n")
r = hit(true) || hit(false)
print(count + " " + r + "\n")
r = hit(true) && hit(0)
print(count + " " + r + "\n")
r = hit(0) || hit(null) || hit("last")
print(count + " " + r + "\n")

local x = 5
print((x > 3 ? (x > 4 ? "big" : "mid") : "small") + "\n")
print((x < 3 ? "lt" : "ge") + "\n")
local pick = x == 5 ? "five" : "other"
print(pick + "\n")
if (x) print("if true\n") else print("if false\n")
if (x - 5) print("if true\n") else print("if false\n")
if (0.0) print("zero true\n")
else if ("") print("empty string true\n")
