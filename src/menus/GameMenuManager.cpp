// The game menu manager's operations that the application shell calls; placeholders until menus exist.
#include "menus/GameMenuManager.h"

#include "app/ShellTrace.h"
#include "core/Placeholder.h"

String CGameMenuManager::GetCurrentMenuName() const {
    IQ_PLACEHOLDER();
    ShellTrace("GetCurrentMenuName");
    return m_currentMenuName;
}

void CGameMenuManager::PostEventToCurrentMenu(const String& event) {
    IQ_PLACEHOLDER();
    ShellTrace("PostEventToCurrentMenu", event.c_str());
}

CGameMenuManager& GetGameMenuManager() {
    static CGameMenuManager s_gameMenuManager;
    return s_gameMenuManager;
}
