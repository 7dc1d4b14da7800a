// switch: equality matching, fall-through between cases, default, break, and continue of an enclosing loop
function classify(v) {
  local out = ""
  switch (v) {
    case 1: out += "one "
    case 2: out += "two "; break
    case "x": out += "ex "; break
    default: out += "other "
  }
  return out + "|"
}
foreach (v in [1, 2, "x", 3, 1.0, "1"]) print(classify(v) + "\n")

// case values are expressions evaluated in order
limit <- 4
function band(n) {
  switch (n) {
    case limit - 1: return "just below"
    case limit: return "at"
    case limit * 2: return "double"
  }
  return "none"
}
print(band(3) + " " + band(4) + " " + band(8) + " " + band(5) + "\n")

local s = ""
for (local i = 0; i < 4; i++) {
  switch (i) {
    case 1: continue
    case 2: s += "b"; break
    default: s += i
  }
  s += "."
}
print(s + "\n")

local hits = 0
switch ("none") { case "a": hits++ }
print(hits + "\n")
