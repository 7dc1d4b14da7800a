// The plain front-end pages: the in-game (pause) menu and the options hub, lists of links and nothing more.
#pragma once

// Every activation goes to the page base's shared handler. Main thread only.

#include <cstdint>

#include "menus/GameMenu.h"

// "ingame": load, restart, options, profile, return to the main menu and back to the game.
class CGameMenuInGame : public CGameMenu {
public:
    explicit CGameMenuInGame(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuInGame"; }
};

// "options": the four option pages and Back.
class CGameMenuOptions : public CGameMenu {
public:
    explicit CGameMenuOptions(int32_t pageArgument = 0);
    const char* GetClassName() const override { return "CGameMenuOptions"; }
};
