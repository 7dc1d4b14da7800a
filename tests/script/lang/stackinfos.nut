// getstackinfos: the native itself at level 0, then the calling script functions with their lines and locals
function probe(a, b) {
  local inner = a + b
  local info = getstackinfos(1)
  return info
}
local r = probe(2, 3)
print(r.func + " " + r.line + " " + r.locals.a + " " + r.locals.b + " " + r.locals.inner + "\n")

local self = getstackinfos(0)
print(self.func + " " + self.src + " " + self.line + "\n")

function outerLevel() { return getstackinfos(2).func }
function middle() { return outerLevel() + "<" + getstackinfos(1).func }
print(middle() + "\n")
print(getstackinfos(1).func + " " + (getstackinfos(1000) == null) + "\n")
