// The menu pages the window factory builds; stand-ins until each page is built in its own files.
#pragma once

// Every stand-in is a plain page: its title, a Back link and the constructor argument the factory passed, so the factory's choices can be checked. A page that gets
// built replaces its line here with its own header.

#include <cstdint>

#include "core/String.h"
#include "menus/GameMenu.h"
#include "menus/GameMenuLoad.h"

// A plain page standing in for one not built yet.
class CGameMenuPlaceholderPage : public CGameMenu {
public:
    CGameMenuPlaceholderPage(const char* titleKey, int32_t pageArgument);
    int32_t GetArgument() const { return argument; }

protected:
    const int32_t argument;
};

// X(Class, Base, title key)
#define IQ_MENU_PLACEHOLDER_PAGES(X)                                                             \
    X(CGameMenuObjectives, CGameMenuPlaceholderPage, "UI_menu_objectives")                       \
    X(CGameMenuPDA, CGameMenuPlaceholderPage, "UI_menu_pda")                                     \
    X(CGameMenuHints, CGameMenuPlaceholderPage, "UI_menu_hints")                                 \
    X(CGameMenuExtras, CGameMenuPlaceholderPage, "UI_menu_extras")                               \
    X(CGameMenuAchievements, CGameMenuPlaceholderPage, "UI_menu_achievements")                   \
    X(CGameMenuLeaderboard, CGameMenuPlaceholderPage, "UI_menu_leaderboard")                     \
    X(CGameMenuLevelSelect, CGameMenuPlaceholderPage, "UI_menu_level_select")                    \
    X(CGameMenuCredits, CGameMenuPlaceholderPage, "UI_menu_credits")

#define IQ_MENU_DECLARE_PLACEHOLDER_PAGE(Class, Base, TitleKey)                  \
    class Class : public Base {                                                  \
    public:                                                                      \
        explicit Class(int32_t pageArgument = 0);                                \
        const char* GetClassName() const override { return #Class; }             \
    };
IQ_MENU_PLACEHOLDER_PAGES(IQ_MENU_DECLARE_PLACEHOLDER_PAGE)
#undef IQ_MENU_DECLARE_PLACEHOLDER_PAGE
