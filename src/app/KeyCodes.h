// The engine's key codes that the console acts on (entries of the input layer's key-name table).
#pragma once

// Codes 32 to 125 are the printable characters; 96 is the backquote.
enum EKeyCode : int {
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_BACKQUOTE = 96,
    KEY_ARROW_UP = 132,
    KEY_ARROW_DOWN = 133,
    KEY_ARROW_LEFT = 134,
    KEY_ARROW_RIGHT = 135,
    KEY_CTRL = 137,
    KEY_DEL = 141,
    KEY_PAGE_DOWN = 142,
    KEY_PAGE_UP = 143,
    KEY_HOME = 144,
    KEY_END = 145,
    KEY_MOUSE_LEFT = 164,
    KEY_MOUSE_WHEEL_DOWN = 170,
    KEY_MOUSE_WHEEL_UP = 171,
};
