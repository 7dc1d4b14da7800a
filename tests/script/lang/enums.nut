// enum and const: compile-time constants substituted by the compiler and kept in the constants table
enum Color { Red, Green = 10, Blue }
const LIMIT = 100
const NAME = "quill"
const RATIO = 0.5
print(Color.Red + " " + Color.Green + " " + Color.Blue + "\n")
print(LIMIT + " " + NAME + " " + RATIO + "\n")

// the counter moves only for members without a value
enum Mix { First = "f", Second, Third = 2.5, Fourth }
print(Mix.First + " " + Mix.Second + " " + Mix.Third + " " + Mix.Fourth + "\n")

// constants are visible inside functions compiled later
function useConst() { return LIMIT * 2 + Color.Blue }
print(useConst() + "\n")

function name(c) {
  switch (c) {
    case Color.Red: return "red"
    case Color.Green: return "green"
    default: return "other"
  }
}
print(name(0) + " " + name(10) + " " + name(1) + "\n")

// a local hides a constant of the same name
local RATIO = "local"
print(RATIO + "\n")

local consts = getconsttable()
print(consts.NAME + " " + consts.Color.Green + " " + typeof consts.Color + " " + consts.rawin("LIMIT") + "\n")

// a later const of the same name replaces the earlier one for code compiled after it
const LIMIT = 7
print(LIMIT + "\n")
