// What the UI reads of the input layer: the pointer position and whether a key is held.
#pragma once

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
