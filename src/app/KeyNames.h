// The key names of the key codes, in the order they enter the input manager's key-name map.
#pragma once

#include "core/String.h"

// Most codes have one lower-case name ("space", "mouse_left", "f5") that binding key texts, the console
// and the menus use; a name matches only exactly (case matters). The map itself belongs to the input
// manager (CInputManager::RegisterKeyNames).

struct CKeyNameEntry {
    const char* name;
    int code;
};

constexpr int kKeyNameCount = 107;

// Copies up to capacity entries of the name table, in insertion order, and returns the table's size.
int GetKeyNameTable(CKeyNameEntry* out, int capacity);

// "Shift+", "Ctrl+", "Alt+" for the bits set, in that order; empty for 0 (display texts of the menus).
String FormatModifierPrefix(int modifiers);
