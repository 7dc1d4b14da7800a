// CGameMenu: what a click on an entry's button does (command, target, leaving the page).
#include "console/Commands.h"
#include "menus/GameMenu.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "ui/UIFormsManager.h"

namespace GameMenuActivationLocal {

constexpr int kKeyEscape = 27;

}  // namespace GameMenuActivationLocal

bool CGameMenu::IsKeyAccepted(int key) {
    return IMenuWindow::IsKeyAccepted(key) || key == GameMenuActivationLocal::kKeyEscape;
}

bool CGameMenu::OnKeyDown(int key, bool pressed) {
    if (key != GameMenuActivationLocal::kKeyEscape) {
        return IMenuWindow::OnKeyDown(key, pressed);
    }
    if (!pressed || readOnly) {
        return true;
    }
    if (wayOut && !wayOut->readOnly) {
        const Ptr<CUIItem> control = wayOut;
        OnItemActivated(control);
        return true;
    }
    // The first usable entry of the most wanted target: a page has at most one of each.
    for (const String* target : {&g_strMenuBack, &g_strMenuBackToGame, &g_strMenuExit}) {
        for (TTreeIterator<TEntryMap> it(entries); !it.IsEnd(); it.Advance()) {
            const CItem& entry = (*it).value;
            if (entry.target == *target && entry.control && !entry.disabled && !entry.control->readOnly) {
                const Ptr<CUIItem> control = entry.control;
                OnItemActivated(control);
                return true;
            }
        }
    }
    return true;
}

void CGameMenu::LeavePage() {
    SetReadOnly(true);
    CGameMenuManager& menus = GetGameMenuManager();
    menus.SetPendingMenuName(menus.GetCurrentMenuName());
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(this));
}

void CGameMenu::ClosePage(CGameMenu& page) {
    const Ptr<CUIWindow> self(&page);
    CGameMenuManager& menus = GetGameMenuManager();
    menus.PopMenu();
    page.SetReadOnly(true);
    menus.SetPendingMenuName(menus.GetCurrentMenuName());
    CUIFormsManager::CloseWindowLater(self);
}

void CGameMenu::OnItemActivated(const Ptr<CUIItem>& item) {
    const int32_t* index = controlIndex.FindValue(item);
    if (!index) {
        return;
    }
    const CItem* entry = entries.FindValue(*index);
    if (!entry) {
        return;
    }
    // The entry may go while its command runs (a command that clears the page): work on copies.
    const String command = entry->command;
    const String target = entry->target;
    // The page may be released by what the command or the manager does; keep it until the end of the click.
    const Ptr<CUIWindow> self(this);
    CGameMenuManager& menus = GetGameMenuManager();
    if (!command.IsEmpty()) {
        CCommands::ExecuteString(command);
        if (!menus.GetDeferredMenuId().IsEmpty()) {
            LeavePage();
        }
    }
    if (target.IsEmpty()) {
        return;
    }
    if (target == g_strMenuBack) {
        menus.PopMenu();
    } else if (!menus.ShowMenu(target, 0)) {
        return;
    }
    if (IsMenuIdKeptOpen(target)) {
        return;
    }
    LeavePage();
}
