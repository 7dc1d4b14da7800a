// The game menu manager's operations that the application shell calls; placeholders until menus exist.
#include "menus/GameMenuManager.h"

#include <cstdio>

#include "core/ShellTrace.h"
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
    if (m_standInMenuStackSize >= 0) {
        return m_standInMenuStackSize;
    }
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

void CGameMenuManager::Init() {
    ShellTrace("CGameMenuManager::Init");
    ScriptObject root;
    GetScriptRootTable(root);
    m_menuStack = root.IsNull() ? ScriptObject() : root.GetValueByName("q_menuManager");
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(m_menuStack, "Init").Finish();
    }
    // The window skins and the menu sound come with the menus.
    IQ_PLACEHOLDER();
}

bool CGameMenuManager::IsInitReady() {
    if (m_menuStack.IsNull()) {
        return false;
    }
    ScriptObject answer;
    CScriptCall().BeginMethodByName(m_menuStack, "InitReady").CallWithResult(answer);
    return !answer.IsNull() && answer.m_Payload != 0;
}

void CGameMenuManager::StartInitAnimation() {
    ShellTrace("StartInitAnimation");
    if (!m_menuStack.IsNull()) {
        CScriptCall().BeginMethodByName(m_menuStack, "StartInitAnimation").Finish();
    }
}

void CGameMenuManager::ShowMenu(const String& menuId, int32_t option) {
    IQ_PLACEHOLDER();
    char text[256];
    std::snprintf(text, sizeof(text), "%s %d", menuId.c_str(), int(option));
    ShellTrace("ShowMenu", text);
}

String CGameMenuManager::GetDifficultyName(int32_t difficulty) {
    char key[32];
    std::snprintf(key, sizeof(key), "UI_difficulty_%d", int(difficulty));
    return Localize(String(key));
}

CGameMenuManager& GetGameMenuManager() {
    static CGameMenuManager s_gameMenuManager;
    return s_gameMenuManager;
}

void CGameMenuManager::GetVideoTitle(const String& name) {
    IQ_PLACEHOLDER();
    ShellTrace("CGameMenuManager::GetVideoTitle", name.c_str());
}

bool CGameMenuManager::KillLoadingThread() {
    IQ_PLACEHOLDER();
    ShellTrace("KillLoadingThread");
    if (!m_standInLoadingThreadEnds) {
        return false;
    }
    m_loadingState = 0;
    return true;
}
