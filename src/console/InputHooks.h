// What the console needs of the input layer: the key-binding record, and hooks the application installs.
#pragma once

#include "console/Commands.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"

// The input layer is built on the console, not the other way round: the console and the configuration
// writer reach key states and bindings only through these hooks, which the application installs once at
// start-up (as the crash report reaches the script call stack). Until then the console sees no key held,
// the writer finds no binding and no command counts as the bind handler's. Main thread only.

// One key binding as handed to the configuration writer and the menus. The flag is false for a binding
// given the flag word "0".
struct CCommandBind {
    String command;
    bool flag = true;
};

// Binding key text ("+shift+w", "-mouse_left", "f5") to its binding.
using TKeyBindingMap = TMap<String, CCommandBind, TaggedAllocator<MEMTAG_MAP>>;

// Fills the map with every binding in force, keyed by binding key text.
using KeyBindingFormatterFunc = void (*)(TKeyBindingMap& out);
// True while the key of that code is held.
using KeyHeldQueryFunc = bool (*)(int code);

// The pointer in client pixels, y growing downward; false when it cannot be told.
using MousePositionQueryFunc = bool (*)(float& x, float& y);
// The game lets the mouse go when it holds it for mouse look.
using GameMouseReleaseFunc = void (*)();
// The real (unscaled, unpaused) time of the last frame in seconds.
using RealFrameTimeQueryFunc = float (*)();

// The player's input this frame: the movement vector and the look angles (pitch, yaw, roll; radians).
using PlayerInputQueryFunc = void (*)(float movement[3], float look[3]);
extern KeyBindingFormatterFunc KeyBindingFormatter;
extern KeyHeldQueryFunc KeyHeldQuery;
extern MousePositionQueryFunc MousePositionQuery;
extern GameMouseReleaseFunc GameMouseRelease;
extern RealFrameTimeQueryFunc RealFrameTimeQuery;
extern PlayerInputQueryFunc PlayerInputQuery;
// The handler of "bind", "tex_report" and "achievements", which the shutdown removes again.
extern CommandHandler BindCommandHandler;

// The hooks' answers, neutral while a hook is not installed.
void FormatInstalledKeyBindings(TKeyBindingMap& out);
bool IsInputKeyHeld(int code);
// (0, 0) without the hook.
void GetInputMousePosition(float& x, float& y);
void ReleaseGameMouse();
// 0 without the hook.
float GetRealFrameTime();
// Zeros without the hook.
void GetPlayerInput(float movement[3], float look[3]);
