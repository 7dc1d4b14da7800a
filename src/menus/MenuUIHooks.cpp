// Installs the menus' navigation state into the UI, which sits below the menus.
#include "menus/GameMenuManager.h"
#include "ui/UIInput.h"

namespace MenuUIHooksLocal {

int MenuStackSize() { return GetGameMenuManager().GetMenuStackSize(); }

bool StartKeyboardNavigation() {
    CGameMenuManager& menus = GetGameMenuManager();
    if (menus.GetMenuStackSize() > 0 && !menus.m_keyboardNavigation && !menus.m_padConnected) {
        menus.m_keyboardNavigation = true;
        return true;
    }
    return false;
}

// Plain pointers set before main: the UI asks only once windows take keys.
struct CInstall {
    CInstall() {
        g_uiMenuHooks.menuStackSize = &MenuStackSize;
        g_uiMenuHooks.startKeyboardNavigation = &StartKeyboardNavigation;
    }
};
CInstall s_install;

}  // namespace MenuUIHooksLocal
