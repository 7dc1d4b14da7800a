// The in-game menu and the options hub: their entry tables.
#include "menus/GameMenuFrontPages.h"

#include <initializer_list>

#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "script/host/ScriptCall.h"

namespace GameMenuFrontPagesLocal {

// The table holds pointers only, so target must name a String that outlives the call; the
// page-name globals passed here do. The caption is a localisation key, translated when its row is
// added.
struct CLink {
    const char* captionKey;
    const String* target;
};

void AddLinks(CGameMenu& page, std::initializer_list<CLink> links) {
    for (const CLink& link : links) {
        // Rows are added in the order of the braces, so moving a line in a page's table moves its
        // link.
        page.AddLinkEntry(-1, -1, Localize(String(link.captionKey)), *link.target);
    }
}

String BigWindowName() {
    // The menu manager picks the variant of the scene: a suffix "_a" would give
    // hud\menu_window_1x1_big_a.
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    return String::Format("hud\\menu_window_1x1_big%s", suffix.c_str());
}

}  // namespace GameMenuFrontPagesLocal

// The integer is not read; the page is the same whatever is passed.
CGameMenuInGame::CGameMenuInGame(int32_t) : CGameMenu(true, Localize(String("UI_menu_in_game"))) {
    using namespace GameMenuFrontPagesLocal;
    SetAnimatixName(BigWindowName());
    AddLinks(*this, {{"UI_menu_load_game", &g_strMenuLoadGame},
                     {"UI_menu_restart_level", &g_strMenuRestartLevel},
                     {"UI_menu_options", &g_strMenuOptions},
                     {"UI_menu_profile", &g_strMenuProfile},
                     {"UI_menu_return_to_menu", &g_strMenuReturnToMain},
                     {"UI_menu_back_to_game", &g_strMenuBackToGame}});
    // Comes last, so that the page is shown with its scene name and all links in place.
    FinishAndShow();
}

CGameMenuOptions::CGameMenuOptions(int32_t) : CGameMenu(true, Localize(String("UI_menu_options"))) {
    using namespace GameMenuFrontPagesLocal;
    SetAnimatixName(BigWindowName());
    AddLinks(*this, {{"UI_menu_options_game", &g_strMenuOptionsGame},
                     {"UI_menu_options_video", &g_strMenuOptionsVideo},
                     {"UI_menu_options_audio", &g_strMenuOptionsAudio},
                     {"UI_menu_options_controls", &g_strMenuOptionsControls},
                     {"UI_menu_back", &g_strMenuBack}});
    FinishAndShow();
}
