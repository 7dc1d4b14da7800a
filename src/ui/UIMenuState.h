// IUIMenuState: what the toolkit asks of the game menus, installed by the menus above it.
#pragma once

#include <cstdint>

// Windows and controls switch between free keyboard travel and menu navigation while a game menu is open,
// and the first navigation key in a menu only turns the keyboard focus highlight on. The game menus sit above
// the toolkit, so they install their answers here; until then no menu is open and both flags are off.
// Main thread only.
class IUIMenuState {
public:
    virtual ~IUIMenuState() = default;
    // The number of game menus on the menu stack; 0 when none is open.
    virtual int32_t GetMenuStackSize() = 0;
    // The keyboard drives the menus (set by the first navigation key in a menu).
    virtual bool IsKeyboardNavigation() = 0;
    virtual void SetKeyboardNavigation(bool on) = 0;
    // A game pad is connected (the menus show pad prompts then).
    virtual bool IsPadConnected() = 0;
};

// Null restores the neutral answers. The state is not owned.
void SetUIMenuState(IUIMenuState* state);
// The installed state, or one that answers "no menu, no flags" and ignores writes.
IUIMenuState& GetUIMenuState();
