-- Methods on `this`: a tree whose nodes sum and count themselves by calling the same method on their children,
-- chained member reads (tree.root.left.value), and a method of three arguments calling other methods of this.
local Node = {}
Node.__index = Node
function Node.new(v, l, r) return setmetatable({value = v, left = l, right = r}, Node) end
function Node:sum()
  local s = self.value
  if self.left ~= nil then s = s + self.left:sum() end
  if self.right ~= nil then s = s + self.right:sum() end
  return s
end
function Node:depth()
  local a = self.left == nil and 0 or self.left:depth()
  local b = self.right == nil and 0 or self.right:depth()
  return 1 + (a > b and a or b)
end
local Tree = {}
Tree.__index = Tree
function Tree.new(d)
  local t = setmetatable({root = nil, count = 0}, Tree)
  t.root = t:build(d, 1)
  return t
end
function Tree:build(d, v)
  self.count = self.count + 1
  if d == 0 then return Node.new(v, nil, nil) end
  return Node.new(v, self:build(d - 1, v * 2 & 1023), self:build(d - 1, (v * 2 + 1) & 1023))
end
function Tree:weigh(a, b, c) return self:mix(a, b) + self:mix(b, c) + self.root.left.value end
function Tree:mix(p, q) return (p * 3 + q + self.root.right.right.value) & 0xFFFF end
local t = Tree.new(12)
local total = 0
for r = 0, 119 do total = (total + t.root:sum() + t.root:depth()) & 0xFFFFFF end
for i = 0, 799999 do total = (total + t:weigh(i, i & 255, 7)) & 0xFFFFFF end
print(t.count .. " " .. total)
