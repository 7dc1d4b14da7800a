// Recursive calls of a function held in the root table (a global function), as fib.nut; its twin calls a
// global function too, where fib.lua's calls a local one.
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
print(fib(31) + "\n")
