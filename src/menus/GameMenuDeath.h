// The death screen: the five ways on after the player died.
#pragma once

// Every button is a plain link; what its menu id does is the manager's. Resuming is read-only when there was
// nothing to resume as the page was built (a later save does not enable it). Main thread only.

#include <cstdint>

#include "menus/GameMenu.h"

// "death": resume from the last save, restart the level, load a game, return to the main menu, exit.
class CGameMenuDeath : public CGameMenu {
public:
    explicit CGameMenuDeath(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuDeath"; }
};
