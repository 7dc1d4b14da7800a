// The game menu manager's operations that the application shell calls; placeholders until menus exist.
#include "menus/GameMenuManager.h"

#include "app/ShellTrace.h"
#include "core/Placeholder.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"

String CGameMenuManager::GetCurrentMenuName() const {
    IQ_PLACEHOLDER();
    ShellTrace("GetCurrentMenuName");
    return m_currentMenuName;
}

void CGameMenuManager::PostEventToCurrentMenu(const String& event) {
    IQ_PLACEHOLDER();
    ShellTrace("PostEventToCurrentMenu", event.c_str());
}

int32_t CGameMenuManager::GetLoadingThreadState(int32_t* kind) const {
    // The loading lock comes with the loading thread; until then only the main thread writes the words.
    IQ_PLACEHOLDER();
    if (kind != nullptr) {
        *kind = m_loadingScreenKind;
    }
    return m_loadingState;
}

void CGameMenuManager::ContinueAfterLoading() {
    IQ_PLACEHOLDER();
    ShellTrace("CGameMenuManager::ContinueAfterLoading");
}

void CGameMenuManager::OnLoadingScreenInput() {
    IQ_PLACEHOLDER();
    ShellTrace("CGameMenuManager::OnLoadingScreenInput");
}

int32_t CGameMenuManager::GetMenuStackSize() const {
    // The menu stack is the root table's "q_menuManager" until Init keeps it.
    IQ_PLACEHOLDER();
    ScriptObject menuStack;
    GetScriptRootTable(menuStack);
    if (menuStack.IsNull()) {
        return 0;
    }
    menuStack.GetSlot(ScriptNames::q_menuManager);
    if (menuStack.IsNull()) {
        return 0;
    }
    ScriptObject size;
    CScriptCall().BeginMethod(menuStack, ScriptNames::Size).CallWithResult(size);
    return sc_objtointeger(size);
}

CGameMenuManager& GetGameMenuManager() {
    static CGameMenuManager s_gameMenuManager;
    return s_gameMenuManager;
}
