// The stand-in pages: a title, a Back link and the factory's argument.
#include "menus/GameMenuPages.h"

#include "core/Placeholder.h"
#include "core/ShellTrace.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "script/host/ScriptCall.h"

// Builds simple pages in two stages. This shared base constructor stores the argument and picks
// the frame's scene; the constructors generated further down then add the Back link and call
// FinishAndShow. Finishing is left to them because the base runs first, when the link does not
// exist yet.
CGameMenuPlaceholderPage::CGameMenuPlaceholderPage(const char* titleKey, int32_t pageArgument)
    : CGameMenu(true, Localize(String(titleKey))), argument(pageArgument) {
    IQ_PLACEHOLDER();
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x1_medium%s", suffix.c_str()));
}

namespace GameMenuPagesLocal {

void AddBackLink(CGameMenu& page) {
    page.AddLinkEntry(0x1004, 8, Localize(String("UI_label_back")), g_strMenuBack);
}

}  // namespace GameMenuPagesLocal

// The link has to be added before FinishAndShow, so that it is part of the page when the page is
// shown.
#define IQ_MENU_DEFINE_PLACEHOLDER_PAGE(Class, Base, TitleKey)                 \
    Class::Class(int32_t pageArgument) : Base(TitleKey, pageArgument) {        \
        IQ_PLACEHOLDER();                                                      \
        GameMenuPagesLocal::AddBackLink(*this);                                \
        FinishAndShow();                                                       \
    }
// These lines must match the header's list in class and base: a class declared there without a
// constructor here fails to link once it is built.
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuObjectives, CGameMenuPlaceholderPage, "UI_menu_objectives")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuPDA, CGameMenuPlaceholderPage, "UI_menu_pda")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuHints, CGameMenuPlaceholderPage, "UI_menu_hints")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuExtras, CGameMenuPlaceholderPage, "UI_menu_extras")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuAchievements, CGameMenuPlaceholderPage, "UI_menu_achievements")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuLeaderboard, CGameMenuPlaceholderPage, "UI_menu_leaderboard")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuLevelSelect, CGameMenuPlaceholderPage, "UI_menu_level_select")
IQ_MENU_DEFINE_PLACEHOLDER_PAGE(CGameMenuCredits, CGameMenuPlaceholderPage, "UI_menu_credits")
#undef IQ_MENU_DEFINE_PLACEHOLDER_PAGE
