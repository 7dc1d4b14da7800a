// String literals, escapes, verbatim strings, concatenation, indexing and the string delegate
local s = "abc"
print(s.len() + " " + s[0] + " " + s[-1] + " " + typeof s[1] + "\n")
print(("a" + "b" + 1 + 2) + "\n")
print((1 + 2 + "a") + "\n")
print(("x" + 0.5 + true) + "\n")
print("tab[\t] quote[\"] apos[\'] back[\\]\n")
print("\x41\x42\x43\n")
print(('\'' + 0) + " " + '\n' + " " + '\x41' + "\n")
print("a\0b".len() + "\n")
print(@"c:\dir\file" + "\n")
print(@"say ""hi""" + "\n")
print(@"two
lines" + "\n")
print(("ab" + "c" == "abc") + "\n")

// in: a numeric key inside the string's length, negative keys count from the end
print((2 in s) + " " + (3 in s) + " " + (-1 in s) + " " + ("a" in s) + "\n")

local out = ""
foreach (i, c in "hi") out += i + ":" + c + " "
print(out + "\n")

// increments append the delta's text
local v = "v"
v++
print(v + "\n")

print("Hello".toupper() + " " + "Hello".tolower() + "\n")
print((65).tochar() + (321).tochar() + 'z'.tochar() + "\n")
print("hello world".find("o") + " " + "hello world".find("o", 5) + "\n")
print(("hello".find("z") == null) + " " + ("hello".find("o", 5) == null) + "\n")
print("hello".slice(1, 3) + " " + "hello".slice(-3) + " " + "hello".slice(0, -1) + "\n")
print("12.5".tofloat() + " " + "12.5".tointeger() + " " + "42abc".tointeger() + " " + " 7".tointeger() + "\n")
print(typeof "3".tointeger() + " " + typeof "3.0".tofloat() + "\n")
print("abc".tostring() + "\n")
// Joins longer than any small buffer are still the one string of their text: equal, and the same table key.
local long = "", parts = ""
for (local i = 0; i < 60; i++) long += "piece" + i + ";"
foreach (i, w in long.slice(0, 200)) parts += w.tochar()
parts += long.slice(200)
local keyed = {}
keyed[long] <- long.len()
print(long.len() + " " + (parts == long) + " " + keyed[parts] + " " + (long + long).len() + " " + ((long + long).slice(long.len()) == long) + "\n")
// A join whose result replaces its left string: other holders keep the old text, a weak reference to the old
// string sees it die, and the result is the one interned string of its text.
local acc = "a", keep = [], w = null
for (local i = 0; i < 6; i++) {
  acc = acc + i
  if (i == 2) keep.append(acc)
  if (i == 3) w = acc.weakref()
}
local byKey = {}
byKey[acc] <- 1
print(acc + " " + keep[0] + " " + w.ref() + " " + ("a012345" in byKey) + " " + (acc == "a" + "012345") + "\n")
// find from script: a negative or float start, a result over a counted register, and a needle or this that
// is no string refused by the checks (also through a local copy of the method)
local hay = "a.b.c", r = "old"
r = hay.find(".", 2)
print(r + " " + (hay.find(".", -1) == null) + " " + hay.find(".", 1.9) + " " + hay.find("c", 0, 99) + " " + typeof hay.find("z") + "\n")
try { hay.find(3) } catch (e) { print(e + "\n") }
local findIn = hay.find
try { findIn(".") } catch (e) { print(e + "\n") }
