// The UI's view of the input layer and the menus, through the hooks the layers above install.
#include "ui/UIInput.h"

// Forwards each UI query to a function pointer in one of two global tables and gives a neutral
// answer while that pointer is null, so callers need no test of their own. The pointers are tested
// one by one, so a partly filled table works too.
SUIShellHooks g_uiShellHooks;
SUIMenuHooks g_uiMenuHooks;

Vec2 GetUIMousePosition() { return g_uiShellHooks.mousePosition ? g_uiShellHooks.mousePosition() : Vec2{0.0f, 0.0f}; }

bool IsUIKeyHeld(int code) { return g_uiShellHooks.keyHeld && g_uiShellHooks.keyHeld(code); }

bool IsUICursorLocked() { return g_uiShellHooks.cursorLocked && g_uiShellHooks.cursorLocked(); }

float GetUIRealTime() { return g_uiShellHooks.realTime ? g_uiShellHooks.realTime() : 0.0f; }

float GetUIRealFrameTime() { return g_uiShellHooks.realFrameTime ? g_uiShellHooks.realFrameTime() : 0.0f; }

uintptr_t GetUIArrowCursorBitmap(int slot) {
    return g_uiShellHooks.arrowCursorBitmap ? g_uiShellHooks.arrowCursorBitmap(slot) : 0;
}

bool IsUIShellPaused() { return g_uiShellHooks.paused && g_uiShellHooks.paused(); }

void SetUIGameCursor(uintptr_t cursor) {
    if (g_uiShellHooks.setGameCursor) g_uiShellHooks.setGameCursor(cursor);
}

int GetUIMenuStackSize() { return g_uiMenuHooks.menuStackSize ? g_uiMenuHooks.menuStackSize() : 0; }

// The pointer is tested before the call, so a missing hook reads as false: the key was not used
// up.
bool StartUIKeyboardNavigation() {
    return g_uiMenuHooks.startKeyboardNavigation && g_uiMenuHooks.startKeyboardNavigation();
}
