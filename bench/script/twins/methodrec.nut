// Methods on `this`: a tree whose nodes sum and count themselves by calling the same method on their children,
// chained member reads (tree.root.left.value), and a method of three arguments calling other methods of this.
class Node {
  value = 0
  left = null
  right = null
  constructor(v, l, r) { value = v; left = l; right = r }
  function sum() {
    local s = value
    if (left != null) s += left.sum()
    if (right != null) s += right.sum()
    return s
  }
  function depth() {
    local a = left == null ? 0 : left.depth()
    local b = right == null ? 0 : right.depth()
    return 1 + (a > b ? a : b)
  }
}
class Tree {
  root = null
  count = 0
  constructor(d) { root = build(d, 1) }
  function build(d, v) {
    count++
    if (d == 0) return Node(v, null, null)
    return Node(v, build(d - 1, v * 2 & 1023), build(d - 1, (v * 2 + 1) & 1023))
  }
  function weigh(a, b, c) { return mix(a, b) + mix(b, c) + root.left.value }
  function mix(p, q) { return (p * 3 + q + root.right.right.value) & 0xFFFF }
}
local t = Tree(12)
local total = 0
for (local r = 0; r < 120; r++) total = (total + t.root.sum() + t.root.depth()) & 0xFFFFFF
for (local i = 0; i < 800000; i++) total = (total + t.weigh(i, i & 255, 7)) & 0xFFFFFF
print(t.count + " " + total + "\n")
