// The death screen's entries.
#include "menus/GameMenuDeath.h"

#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"

// Builds the whole page in one pass: the frame picture by the manager's suffix, the links from top
// to bottom, then FinishAndShow. The extra reference keeps a Ptr taken and dropped on the way from
// deleting the unfinished page.
CGameMenuDeath::CGameMenuDeath(int32_t) : CGameMenu(true, Localize(String("UI_menu_death"))) {
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));
    const int32_t resume = AddLinkEntry(-1, -1, Localize(String("UI_menu_resume_last")), g_strMenuResumeGame);
    SetEntryDisabled(resume, !g_saveSystem.CanResumeGame());
    AddLinkEntry(-1, -1, Localize(String("UI_menu_restart_level")), g_strMenuRestartLevel);
    AddLinkEntry(-1, -1, Localize(String("UI_menu_load_game")), g_strMenuLoadGame);
    AddLinkEntry(-1, -1, Localize(String("UI_menu_return_to_menu")), g_strMenuReturnToMain);
    AddLinkEntry(-1, -1, Localize(String("UI_menu_exit")), g_strMenuExit);
    FinishAndShow();
    // A bare decrement deletes nothing, so the creator can still take its reference.
    --refCount;
}
