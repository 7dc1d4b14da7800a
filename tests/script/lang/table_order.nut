// Foreach over a table walks its node array: the order follows key hashes, collisions and rehashes
function keys(t) {
  local s = ""
  foreach (k, v in t) s += k + "=" + v + " "
  return s
}

// an empty table has four nodes; integer keys hash to themselves
local t = {}
t[3] <- "c"
print(keys(t) + "\n")
t[6] <- "f"
print(keys(t) + "\n")
t[7] <- "g"
print(keys(t) + "\n")
// no free node is left for a fourth key: the table grows to eight nodes
t[5] <- "e"
print(keys(t) + "\n")
delete t[6]
print(keys(t) + "\n")
// two keys left in eight nodes: the table shrinks back to four
delete t[5]
print(keys(t) + "\n")
t[11] <- "k"
print(keys(t) + "\n")

// colliding keys fill free nodes from the top down
local c = {}
c[10] <- 1
c[2] <- 2
c[18] <- 3
print(keys(c) + "\n")

// one-letter strings: "a" hashes to 128, "b" to 131, "c" to 130
print(keys({ a = 1, b = 2, c = 3 }) + "\n")

// seven keys fill eight nodes; removing one still leaves three quarters used and the table grows
local big = {}
for (local i = 7; i >= 1; i--) big[i] <- i
print(keys(big) + "\n")
delete big[4]
print(keys(big) + "\n")
