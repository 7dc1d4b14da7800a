// Class hooks: _inherited runs when a class is derived, _newmember takes over member declarations
log <- []
class Base {
  function _inherited(attr) { ::log.append("inherited " + (attr == null ? "-" : attr.tag)) }
}
class A extends Base {}
class B extends Base </ tag = "bee" /> {}
// the hook is copied into derived classes, so deriving from A runs it too
class C extends A {}
foreach (line in log) print(line + "\n")
print(B.getattributes(null).tag + "\n")

seen <- ""
class Watch {
  function _newmember(key, value, attr) { ::seen += key + (attr == null ? "" : ":" + attr.note) + " " }
}
class Watched extends Watch {
  a = 1
  </ note = "n" /> b = 2
  function f() { return 3 }
}
print(seen + "\n")
// a handled declaration does not add the member
print(("a" in Watched) + " " + ("f" in Watched) + "\n")
