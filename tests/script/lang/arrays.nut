// Arrays: literals, indexing, in, and the array default delegate
function join(arr) {
  local s = ""
  foreach (i, v in arr) s += (i ? "," : "") + v
  return "[" + s + "]"
}
local a = [1, 2, 3]
a.append(4)
a.push(5)
print(a.len() + " " + a.top() + " " + a.pop() + " " + a.len() + "\n")
a.insert(0, 0)
a.insert(5, 9)
print(join(a) + "\n")
print(a.remove(5) + " " + join(a) + "\n")
a.reverse()
print(join(a) + "\n")
a.sort()
print(join(a) + "\n")
a.sort(function(x, y) { return y - x })
print(join(a) + "\n")
local words = ["pear", "apple", "fig"]
words.sort()
print(join(words) + "\n")

print(join([1, 2, 3].slice(-2)) + " " + join([1, 2, 3, 4].slice(1, 3)) + "\n")
local padded = [1, 2, 3].slice(-5)
print(padded.len() + " " + typeof padded[0] + " " + typeof padded[1] + " " + padded[2] + "\n")
print([1, 2.0, "2"].findfirst(2) + " " + [1, 2, 1].findlast(1) + " " + [1].findlast(5) + " " + [].findfirst(1) + "\n")

local b = [1, 2]
b.extend(b)
print(join(b) + "\n")
local r = [1]
r.resize(3, "x")
print(join(r) + " ")
r.resize(1)
print(join(r) + "\n")
local z = array(3, 0)
print(join(z) + " " + array(2).len() + " " + typeof array(2)[1] + "\n")

print((0 in [5]) + " " + (1 in [5]) + " " + ("len" in []) + "\n")
local m = [[1, 2], [3, 4]]
m[1][0] += 10
print(m[1][0] + " " + m[0][1.9] + "\n")
print(join([1 2 3]) + " " + join([1, 2, ]) + " " + [].len() + "\n")

try { print([1, 2][2]) } catch (e) { print(e + "\n") }
try { print(a[-1]) } catch (e) { print(e + "\n") }
try { a[10] = 1 } catch (e) { print(e + "\n") }
try { a.x <- 1 } catch (e) { print(e + "\n") }
try { [].pop() } catch (e) { print(e + "\n") }
try { [].top() } catch (e) { print(e + "\n") }
try { a.insert(20, 1) } catch (e) { print(e + "\n") }
try { a.remove(20) } catch (e) { print(e + "\n") }
try { a.slice(2, 1) } catch (e) { print(e + "\n") }
try { a.slice(1, 50) } catch (e) { print(e + "\n") }
a.clear()
print(a.len() + " " + typeof a + "\n")
