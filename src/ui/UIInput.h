// What the UI reads of the input layer: the pointer position and whether a key is held.
#pragma once

#include <cstdint>

#include "core/Vec.h"

// The pointer in pixels of the game window (x right, y down); (-1, -1) while the cursor is locked.
Vec2 GetUIMousePosition();
// True while the key of that code is held (164 is the left mouse button).
bool IsUIKeyHeld(int code);

constexpr int kUIKeyMouseLeft = 164;
constexpr int kUIKeyMouseDoubleClick = 165;
constexpr int kUIKeyPageDown = 142;
constexpr int kUIKeyPageUp = 143;
constexpr int kUIKeyWheelDown = 170;
constexpr int kUIKeyWheelUp = 171;

// True while the game holds the mouse for looking around (the UI then takes no keys).
bool IsUICursorLocked();
// Seconds of real time since start (not paused, not scaled), as the system object keeps it.
float GetUIRealTime();
// Seconds of the last frame in real time, as the system object keeps it.
float GetUIRealFrameTime();

// The UI (and the Animatix above it) sit below the application shell, which owns the input manager, the mouse capture
// and the system object: the shell installs these hooks when the program starts (app/ShellHooks.cpp). Until then the UI
// sees the pointer at (0, 0), no key held, the cursor free, no time passing, no arrow cursor bitmaps, no pause, and the
// cursor it sets goes nowhere. Main thread only.
struct SUIShellHooks {
    Vec2 (*mousePosition)() = nullptr;
    bool (*keyHeld)(int code) = nullptr;
    bool (*cursorLocked)() = nullptr;
    float (*realTime)() = nullptr;
    float (*realFrameTime)() = nullptr;
    // The arrow cursor's bitmap of a size slot (0: below 768 lines, 1: below 1024, 2: larger), 0 for none.
    uintptr_t (*arrowCursorBitmap)(int slot) = nullptr;
    // The cursor the game window shows while the game does not hold the mouse.
    void (*setGameCursor)(uintptr_t cursor) = nullptr;
    // True while any pause flag of the system object is set.
    bool (*paused)() = nullptr;
};
extern SUIShellHooks g_uiShellHooks;

uintptr_t GetUIArrowCursorBitmap(int slot);
bool IsUIShellPaused();
void SetUIGameCursor(uintptr_t cursor);

// What the UI needs of the menus above it (menu navigation), installed by the menus at start-up. Without it no
// menu is open.
struct SUIMenuHooks {
    // The number of menus on the menu stack.
    int (*menuStackSize)() = nullptr;
    // A menu navigation key: while a menu is open and neither keyboard navigation nor a pad is on, turns keyboard
    // navigation on and returns true (the key is used up); false otherwise.
    bool (*startKeyboardNavigation)() = nullptr;
};
extern SUIMenuHooks g_uiMenuHooks;

int GetUIMenuStackSize();
bool StartUIKeyboardNavigation();
