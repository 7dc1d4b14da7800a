// Classes: fields, constructors, methods, inheritance, static values, locking and attributes
class Animal {
  name = "none"
  legs = 4
  static count = 0
  constructor(n) { name = n; Animal.count++ }
  function speak() { return name + " makes a sound" }
  function describe() { return name + " has " + legs + " legs" }
}
class Bird extends Animal {
  legs = 2
  constructor(n) { Animal.constructor(n) }
  function speak() { return name + " sings" }
}
local a = Animal("cat")
local b = Bird("robin")
print(a.speak() + " / " + b.speak() + " / " + b.describe() + "\n")
// the derived class copied the static value when it was made
print(Animal.count + " " + a.count + " " + Bird.count + "\n")
print((b instanceof Bird) + " " + (b instanceof Animal) + " " + (a instanceof Bird) + "\n")
print((Bird.getbase() == Animal) + " " + (Animal.getbase() == null) + " " + (b.getclass() == Bird) + "\n")
print(typeof Animal + " " + typeof a + "\n")

// fields belong to each instance
a.legs = 3
print(a.legs + " " + Animal("dog").legs + " " + Animal.instance().name + "\n")

// static values stay writable after instantiation
Animal.count = 10
print(a.count + " " + Animal.count + "\n")
print(("speak" in a) + " " + ("zz" in a) + " " + ("count" in Animal) + " " + a.rawin("name") + " " + Animal.rawin("nope") + "\n")

try { Animal.extra <- 1 } catch (e) { print(e + "\n") }
try { a.extra <- 1 } catch (e) { print(e + "\n") }
try { a.speak = null } catch (e) { print(e + "\n") }
try { Animal.speak = null } catch (e) { print(e + "\n") }
try { Animal.legs = 9 } catch (e) { print(e + "\n") }
try { a.nothing } catch (e) { print(e + "\n") }

// an unlocked class takes new members
class Late {}
Late.x <- 5
Late.twice <- function() { return x * 2 }
local late = Late()
print(late.x + " " + late.twice() + "\n")

// a field declared twice keeps the second default
class Dup { v = 1; v = 2 }
print(Dup().v + "\n")

// calling a class returns the instance, not the constructor's result
class Ret { constructor() { return 5 } }
print(typeof Ret() + "\n")

class Tagged </ kind = "demo" /> {
  </ unit = "m" /> dist = 0
  function f() {}
}
print(Tagged.getattributes(null).kind + " " + Tagged.getattributes("dist").unit + " " + (Tagged.getattributes("f") == null) + "\n")
local prev = Tagged.setattributes("f", { x = 1 })
print((prev == null) + " " + Tagged.getattributes("f").x + "\n")
try { Tagged.getattributes("nope") } catch (e) { print(e + "\n") }
