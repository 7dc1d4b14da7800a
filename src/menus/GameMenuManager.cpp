// The game menu manager's operations that the application shell calls; placeholders until menus exist.
#include "menus/GameMenuManager.h"

#include <cstdio>

#include "app/ShellTrace.h"
#include "core/Placeholder.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"

String CGameMenuManager::GetCurrentMenuName() const {
    IQ_PLACEHOLDER();
    ShellTrace("GetCurrentMenuName");
    return m_currentMenuName;
}

void CGameMenuManager::PostEventToCurrentMenu(const String& event) {
    IQ_PLACEHOLDER();
    ShellTrace("PostEventToCurrentMenu", event.c_str());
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
