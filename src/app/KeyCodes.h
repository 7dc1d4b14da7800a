// The engine's key codes: one code 0 to 255 per key, mouse button and wheel direction, and the modifier sets.
#pragma once

// Printable keys carry their lower-case character (letters 97-122, digits 48-57, punctuation its own code);
// 128 and above are the engine's own. 0 is no key. The names of the codes are in KeyNames.cpp; the console
// keeps its own copy of the codes it handles (console/ConsoleKeys.h): keep the two in step.
enum EKeyCode : int {
    KEY_NONE = 0,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_QUOTE = 39,
    KEY_MINUS_SIGN = 45,
    KEY_BACKSLASH = 92,
    KEY_BACKQUOTE = 96,
    KEY_COMMAND = 128,
    KEY_CAPSLOCK = 129,
    KEY_POWER = 130,
    KEY_PAUSE = 131,
    KEY_ARROW_UP = 132,
    KEY_ARROW_DOWN = 133,
    KEY_ARROW_LEFT = 134,
    KEY_ARROW_RIGHT = 135,
    KEY_ALT = 136,
    KEY_CTRL = 137,
    KEY_SHIFT_LEFT = 138,
    KEY_SHIFT_RIGHT = 139,
    KEY_INS = 140,
    KEY_DEL = 141,
    KEY_PAGE_DOWN = 142,
    KEY_PAGE_UP = 143,
    KEY_HOME = 144,
    KEY_END = 145,
    KEY_PAD_MINUS = 146,
    KEY_PAD_PLUS = 147,
    KEY_NUM_5 = 148,
    KEY_F1 = 149,  // F1 to F15 are 149 to 163
    KEY_F15 = 163,
    KEY_MOUSE_LEFT = 164,
    KEY_MOUSE_DOUBLE_CLICK = 165,
    KEY_MOUSE_RIGHT = 166,
    KEY_MOUSE_MIDDLE = 167,
    KEY_MOUSE_4 = 168,
    KEY_MOUSE_5 = 169,
    KEY_MOUSE_WHEEL_DOWN = 170,
    KEY_MOUSE_WHEEL_UP = 171,
    KEY_NUMPAD0 = 172,  // the numeric pad's digits with Num Lock on are 172 to 181
    KEY_NUMPAD9 = 181,
    KEY_CODE_COUNT = 256,
};

// Modifier sets are three bits; a binding record keeps one command per set (0 to 7).
enum EModifierBit : int {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALT = 2,
    MODIFIER_CTRL = 4,
    MODIFIER_SET_COUNT = 8,
};
