// QMenu from the scripts: its rows against the API check data, and the demo's menu stack driving the menus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../script_bind/ScriptApiTestSupport.h"
#include "MenuTestSupport.h"
#include "menus/GameMenu.h"
#include "menus/GameMenuMain.h"
#include "menus/MenuScriptApi.h"
#include "script/bind/ScriptApiRows.h"

namespace MenuScriptTestLocal {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace MenuScriptTestLocal

namespace {

using Calls = std::vector<std::string>;

class MenuScriptTest : public MenuTestSupport::MenuFixture {};

TEST_F(MenuScriptTest, QMenuRowsFollowTheCheckData) {
    ScriptApiTestSupport::ExpectClassComplete(ScriptApiTestSupport::TableRows(), "QMenu");
}

// The HUD rows' effects are checked with the HUD (HudBriefingTest.cpp).

TEST_F(MenuScriptTest, ScriptsReachTheManager) {
    CGameMenuManager& menus = GetGameMenuManager();
    EXPECT_TRUE(Run("::initializedBefore <- QMenu.Initialized()"));
    EXPECT_FALSE(Root().GetBoolByName("initializedBefore"));
    InitMenus();
    EXPECT_TRUE(
        Run("QMenu.SetCurrentMenuWindowAnimatixSuffix(\"_wide\")\n"
            "QMenu.SetCurrentMenuWindowFadeTimes(0.25, 0.5)\n"
            "QMenu.SetCurrentMenuWindowAnimatixReverseOnDestroy(true)\n"
            "QMenu.QueueMainMenuMessage(3)\n"
            "::initializedAfter <- QMenu.Initialized()\n"
            "::started <- QMenu.Start(\"extras\", 0)\n"
            "::shown <- QMenu.ShowAnimReady()\n"));
    EXPECT_TRUE(Root().GetBoolByName("initializedAfter"));
    EXPECT_TRUE(Root().GetBoolByName("started"));
    EXPECT_TRUE(Root().GetBoolByName("shown"));
    EXPECT_STREQ(menus.GetMenuAnimatixSuffix().c_str(), "_wide");
    EXPECT_EQ(g_queuedMainMenuMessage, 3);
    g_queuedMainMenuMessage = -1;
    const Ptr<IMenuWindow> page = menus.GetCurrentMenuWindow();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->openBlendTime, 0.25f);
    EXPECT_EQ(page->closeBlendTime, 0.5f);
    // The page asked for its frame under the suffixed name (the scene is missing here, so none plays).
    bool suffixed = false;
    for (const std::string& line : TakeTrace()) {
        suffixed = suffixed || line.find("hud\\menu_window_1x1_big_wide") != std::string::npos;
    }
    EXPECT_TRUE(suffixed);
    EXPECT_EQ(TakeCalls(), (Calls{"StartShowAnim extras 0"}));
    EXPECT_TRUE(Run("QMenu.Reset(true)"));
    EXPECT_FALSE(menus.GetCurrentMenuWindow());
    EXPECT_EQ(page->closeBlendTime, 0.0f);
    EXPECT_EQ(TakeCalls(), (Calls{"ClearQueuedEvents", "StartHideAnim true"}));
}

// The demo's script world: main -> options -> Back gives the Options entry of the main page its focus again.
TEST_F(MenuScriptTest, TheDemoStackRoundTrip) {
    const std::string init =
        MenuScriptTestLocal::ReadFile(std::string(IQ_TEST_DATA_DIR) + "/../../data/scriptsbin/init.nut");
    ASSERT_FALSE(init.empty());
    ASSERT_TRUE(Run(init));
    CGameMenuManager& menus = GetGameMenuManager();
    menus.Init();
    auto frame = [&] {
        menus.ReplayQueuedMenus();
        menus.UpdateQueuedEvents();
        Frame();
    };
    ASSERT_TRUE(menus.ShowMenu(String("main"), 0));
    frame();
    frame();
    auto* main = dynamic_cast<CGameMenuMain*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(menus.GetMenuStackSize(), 1);

    // The Options button: the page hides, the scripts hide and push, the options page appears.
    main->OnItemActivated(Ptr<CUIItem>(static_cast<CUIItem*>(main->GetOptionsButton().Get())));
    EXPECT_TRUE(main->readOnly);
    frame();
    frame();
    auto* options = dynamic_cast<CGameMenu*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->GetClassName(), "CGameMenuOptions");
    EXPECT_STREQ(menus.GetTopMenuId().c_str(), "options");
    EXPECT_EQ(menus.GetMenuStackSize(), 2);

    // Back: a pop, the main page again, its Options entry focused.
    const Ptr<CUIItem> back = options->FindEntry(int32_t(options->GetEntryCount()) - 1)->control;
    options->OnItemActivated(back);
    for (int i = 0; i < 3; ++i) frame();
    auto* again = dynamic_cast<CGameMenuMain*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(menus.GetMenuStackSize(), 1);
    EXPECT_TRUE(again->GetOptionsButton()->focused);
    EXPECT_FALSE(again->FindEntry(0)->control->focused);
    EXPECT_TRUE(menus.GetPendingMenuName().IsEmpty());

    // Clearing the stack closes the shown page.
    menus.ClearMenuStack(true);
    EXPECT_FALSE(menus.GetCurrentMenuWindow());
    frame();
    EXPECT_EQ(menus.GetMenuStackSize(), 0);
}

}  // namespace
