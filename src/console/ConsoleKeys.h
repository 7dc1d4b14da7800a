// The key codes the console acts on.
#pragma once

// A subset of the input layer's codes (app/KeyCodes.h, EKeyCode): keep the two in step. Codes 32 to 125
// are the printable characters.
namespace ConsoleKey {
enum : int {
    Backspace = 8,
    Enter = 13,
    Backquote = 96,
    ArrowUp = 132,
    ArrowDown = 133,
    ArrowLeft = 134,
    ArrowRight = 135,
    Ctrl = 137,
    Del = 141,
    PageDown = 142,
    PageUp = 143,
    Home = 144,
    End = 145,
    MouseLeft = 164,
    MouseWheelDown = 170,
    MouseWheelUp = 171,
};
}  // namespace ConsoleKey
