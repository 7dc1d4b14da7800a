// The UI forms manager's input entry points; placeholders until the forms exist.
#include "ui/UIFormsManager.h"

#include <string>

#include "core/ShellTrace.h"
#include "core/Placeholder.h"

bool CUIFormsManager::WantsKey(int code) const {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::WantsKey", std::to_string(code).c_str());
    return m_standInWantsKeys;
}

bool CUIFormsManager::OnKey(int code, bool down) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnKey", (std::to_string(code) + (down ? " 1" : " 0")).c_str());
    return m_standInTakesKeys;
}

bool CUIFormsManager::OnChar(int code) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnChar", std::to_string(code).c_str());
    return m_standInTakesChars;
}

bool CUIFormsManager::OnMouseMove(float x, float y) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnMouseMove", (std::to_string(int(x)) + " " + std::to_string(int(y))).c_str());
    return m_standInTakesMouseMoves;
}

CUIFormsManager& GetUIFormsManager() {
    static CUIFormsManager s_formsManager;
    return s_formsManager;
}
