// The menu id constants and the shared string constants of the menus.
#include "menus/MenuIds.h"

#include "menus/GameMenuManager.h"

#define IQ_MENU_DEFINE_ID(name, text) const String name(text);
IQ_MENU_IDS(IQ_MENU_DEFINE_ID)
#undef IQ_MENU_DEFINE_ID

const String g_strMenuBack("__back");
const String g_strEventNameFocusPrevious("eventNameFocusPrevious");

bool IsMenuIdKeptOpen(const String& menuId) {
    return menuId == g_strMenuCreditsVideo || menuId == g_strMenuRestartLevel || menuId == g_strMenuExit ||
           menuId == g_strMenuReturnToMain || menuId == g_strMenuResumeGame;
}
