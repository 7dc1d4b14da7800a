// Compile errors reported by compilestring, and literal forms that compile
function tryCompile(src) {
  try { compilestring(src); print("compiled\n") } catch (e) { print(e + "\n") }
}
local cases = [
  "local = 1",
  "x <- 1e5",
  "x <- 1.5e",
  "x <- 018",
  "x <- 0x123456789",
  "x <- ''",
  "x <- 'ab'",
  "x <- \"abc",
  "x <- \"a\nb\"",
  "x <- \"\\q\"",
  "x <- \"\\xg\"",
  "/* open",
  "x <- a..b",
  "x <- \x01",
  "x <- @y",
  "break",
  "continue",
  "switch (1) { case 1: continue }",
  "function f(a = 1, b) {}",
  "function f(a = 1, ...) {}",
  "function f(a b) {}",
  "function f(..., a) {}",
  "const K = -1",
  "enum E1 { A } x <- E1.D",
  "enum E2 { A } x <- E2",
  "local y; y <- 1",
  "a++ b",
  "f(1, )",
  "local a = b\n[1]",
  "t <- { constructor = 5 }",
  "local x = 1 +",
  "f() = 2",
  "delete f()",
  "local v = 1; delete v",
  "local c = 1; class c {}",
  "class f() {}",
  "x.parent = 1",
  "local x = 1; local g = function() : (x) { x = 2 }",
  "const C1 = 1; C1 = 2",
  "do { } x",
  "try { } x",
  "foreach (a b) {}",
  "if (1 {}",
  "function f(a, b = 2, c = a) {}",
  "function f(a, b, ) {}",
  "local constructor = 5; x.constructor",
  "a == b < c",
  "x <- [1 2 3]; t <- { a = 1 b = 2 }; u <- [1, 2, ]; v <- { a = 1, }",
  "a\n++b",
]
foreach (src in cases) tryCompile(src)

// literal values that follow from the lexer's rules
print(compilestring("return 1.2.3")() + " " + compilestring("return 0x")() + " " + compilestring("return '\\xff'")() + "\n")
print(compilestring("return 0xFFFFFFFF")() + " " + compilestring("return 017")() + " " + compilestring("return 1.5e+3")() + "\n")
print(compilestring("return @\"a\"\"b\"")() + " " + compilestring("return \"\\x41\\x4a2\"")().len() + "\n")
