// Ordered comparison and equality across types; all six comparison operators share one level
print((1 < 2) + " " + (2 <= 2) + " " + (3 > 2.5) + " " + (2 >= 3) + "\n")
print((1 != 1.0) + " " + (1 == 2) + " " + (2 != 3) + "\n")
print(("abc" < "abd") + " " + ("Z" < "a") + " " + ("ab" < "abc") + " " + ("b" > "abc") + "\n")
print((null < 1) + " " + (1 > null) + " " + (null <= null) + "\n")
print((null == false) + " " + (0 == false) + " " + (1 == true) + " " + (0 == null) + "\n")
local t = {}
local u = t
print((t == u) + " " + (t == {}) + " " + ([1] == [1]) + " " + ("a" + "b" == "ab") + "\n")

// (2 == 2) == true, and (true) != false
print((2 == 2 == true) + " " + ("a" == "a" != false) + "\n")

// "1 == 1 < 2" is (1 == 1) < 2: a bool compared with an integer
try { print((1 == 1 < 2) + "\n") } catch (e) { print(e + "\n") }
try { print(({} < 1) + "\n") } catch (e) { print(e + "\n") }
try { print(("a" >= 1) + "\n") } catch (e) { print(e + "\n") }
try { print((1.5 < "b") + "\n") } catch (e) { print(e + "\n") }
