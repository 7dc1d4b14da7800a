// The window factory: the class and argument of every id, the three questions and their answers, the
// statistics toggle and the pending notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MenuTestSupport.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuOptionsBase.h"

namespace {

using Calls = std::vector<std::string>;

class GameMenuFactoryTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        InitMenus();
    }
    // The only open question, answered with the button.
    static void Answer(int button) {
        const std::vector<Ptr<CUIDialogQuestion>> open = Questions();
        ASSERT_EQ(open.size(), 1u);
        open[0]->PressButton(button);
    }
};

TEST_F(GameMenuFactoryTest, EveryIdBuildsItsClassWithItsArgument) {
    struct Case {
        const char* id;
        const char* className;  // null: no window, false
        int32_t argument;
    };
    const Case cases[] = {
        {"main", "CGameMenuMain", 0},
        {"new_game", "CGameMenuNewGame", 0},
        {"new_game_plus", "CGameMenuNewGamePlus", 0},
        {"load_game", "CGameMenuLoad", 0},
        {"load_game_plus", "CGameMenuLoad", 1},
        {"new_campaign", "CGameMenuNewCampaign", 0},
        {"new_survival", "CGameMenuNewSurvival", 0},
        {"ingame", "CGameMenuInGame", 0},
        {"objectives", "CGameMenuObjectives", 0},
        {"pda", "CGameMenuPDA", 0},
        {"hints", "CGameMenuHints", 0},
        {"upgrades", nullptr, 0},
        {"options", "CGameMenuOptions", 0},
        {"extras", "CGameMenuExtras", 0},
        {"profile", "CGameMenuProfile", 9},
        {"achievements", "CGameMenuAchievements", 0},
        {"leaderboard", "CGameMenuLeaderboard", 0},
        {"profile_change", "CGameMenuChangeProfile", 0},
        {"options/video", "CGameMenuOptionsGraphics", 0},
        {"options/audio", "CGameMenuOptionsAudio", 0},
        {"options/controls", "CGameMenuOptionsControls", 0},
        {"options/controls/keys", "CGameMenuOptionsControlsKeys", 0},
        {"options/controls/pad", "CGameMenuOptionsControlsPad", 0},
        {"options/game", "CGameMenuOptionsGame", 0},
        {"back_to_game", nullptr, 0},
        {"death", "CGameMenuDeath", 0},
        {"level_completed", "CGameMenuLevelCompleted", 9},
        {"level_select", "CGameMenuLevelSelect", 0},
        {"credits_video", nullptr, 0},
        {"credits", "CGameMenuCredits", 9},
        {"credits_final", nullptr, 0},
        {"no_such_menu", nullptr, 0},
    };
    CGameMenuManager& menus = GetGameMenuManager();
    for (const Case& c : cases) {
        menus.SetCurrentMenuWindow(String(), Ptr<CUIWindow>());
        menus.StartMenu(9, String(c.id));
        EXPECT_EQ(menus.CreateMenuWindow(), c.className != nullptr) << c.id;
        const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
        if (!c.className) {
            EXPECT_FALSE(window) << c.id;
            continue;
        }
        ASSERT_TRUE(window) << c.id;
        EXPECT_STREQ(window->GetClassName(), c.className) << c.id;
        EXPECT_STREQ(menus.GetCurrentMenuName().c_str(), c.id);
        // Options pages stand on their own base; every other page is a list of entries.
        if (auto* options = dynamic_cast<CGameMenuOptionsBase*>(window.Get())) {
            EXPECT_TRUE(options->visible) << c.id;
            EXPECT_TRUE(options->IsLayoutBuilt()) << c.id;
            options->Close();
            continue;
        }
        auto* page = dynamic_cast<CGameMenu*>(window.Get());
        ASSERT_NE(page, nullptr) << c.id;
        // The statistics page shows itself on its "start" event, a frame later.
        if (std::string(c.id) != "level_completed") {
            EXPECT_TRUE(page->visible) << c.id;
            EXPECT_TRUE(page->IsFinished()) << c.id;
        }
        page->Close();
    }
    // The current id is consumed: a second factory call makes nothing.
    EXPECT_FALSE(menus.CreateMenuWindow());
}

TEST_F(GameMenuFactoryTest, ResumeGameNeverMakesAWindow) {
    CGameMenuManager& menus = GetGameMenuManager();
    EXPECT_FALSE(menus.StartMenu(0, String("resume_game")));
    EXPECT_FALSE(menus.GetCurrentMenuWindow());
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(GameMenuFactoryTest, APendingNoticeShowsOnceOverTheNextPage) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.SetPendingNotice(String("restart needed"));
    ASSERT_TRUE(StartAndShow("main"));
    std::vector<Ptr<CUIDialogQuestion>> open = Questions();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_STREQ(open[0]->m_pLabel->GetValueText().c_str(), "restart needed");
    EXPECT_STREQ(open[0]->m_pButtons[0]->GetValueText().c_str(), "UI_label_ok");
    EXPECT_FALSE(open[0]->m_pButtons[1]);
    EXPECT_EQ(open[0]->m_pOwner.Get(), static_cast<CUIItem*>(menus.GetCurrentMenuWindow().Get()));
    EXPECT_TRUE(menus.GetPendingNotice().IsEmpty());
    open[0]->PressButton(0);
    ASSERT_TRUE(StartAndShow("options"));
    EXPECT_TRUE(Questions().empty());
}

TEST_F(GameMenuFactoryTest, TheThreeQuestions) {
    struct Case {
        const char* id;
        bool area;
        std::vector<std::string> stack;
        const char* question;
        const char* button0;
        int tag;
        float depth;
        Calls trace;  // pause requests
    };
    const Case cases[] = {
        {"exit", false, {}, "UI_question_exit", "UI_label_exit", 1, -10000.0f, {"SetPauseFlag 1"}},
        {"exit", true, {"main", "exit"}, "UI_question_exit_unsaved", "UI_label_exit", 1, -10000.0f, {}},
        {"return_to_main", false, {}, "UI_question_return_to_main_unsaved", "UI_label_yes", 2, 1000.0f, {}},
        {"restart_level", false, {}, "UI_question_restart_level", "UI_label_yes", 3, 1000.0f, {}},
    };
    CGameMenuManager& menus = GetGameMenuManager();
    for (const Case& c : cases) {
        SetStack(c.stack);
        Run(std::string("::area = ") + (c.area ? "{}" : "null"));
        TakeTrace();
        EXPECT_TRUE(StartAndShow(c.id)) << c.id;
        Calls pauses;
        for (const std::string& line : TakeTrace()) {
            if (line.rfind("SetPauseFlag", 0) == 0) pauses.push_back(line);
        }
        EXPECT_EQ(pauses, c.trace) << c.id;
        std::vector<Ptr<CUIDialogQuestion>> open = Questions();
        ASSERT_EQ(open.size(), 1u) << c.id;
        EXPECT_EQ(open[0]->m_nTag, c.tag);
        EXPECT_STREQ(open[0]->m_pLabel->GetValueText().c_str(), c.question);
        EXPECT_STREQ(open[0]->m_pButtons[0]->GetValueText().c_str(), c.button0);
        EXPECT_STREQ(open[0]->m_pButtons[1]->GetValueText().c_str(), "UI_label_cancel");
        EXPECT_TRUE(open[0]->title.IsEmpty());
        EXPECT_EQ(open[0]->skin.Get(), menus.GetWindowSkin().Get());
        EXPECT_EQ(open[0]->animatixDepth, c.depth) << c.id;
        EXPECT_STREQ(menus.GetPendingMenuName().c_str(), c.id);
        open[0]->SetObserver(nullptr);
        open[0]->PressButton(1);
        Frame();
    }
}

TEST_F(GameMenuFactoryTest, ExitOverTheConsoleStatisticsPageClearsItFirst) {
    SetStack({"level_completed"});
    ASSERT_TRUE(StartAndShow("level_completed", -2));
    SetStack({"level_completed", "exit"});
    Run("::sizeAnswer = 1; ::topAnswer = \"level_completed\"");
    TakeCalls();
    TakeTrace();
    // The stack answers 1 until cleared; the recording stack's Clear empties it, then Size reads 0.
    Run("q_menuManager.Clear = function(a, b) { ::Log(\"Clear\", [a, b]); ::ids.clear(); ::sizeAnswer = null }");
    ASSERT_TRUE(StartAndShow("exit"));
    EXPECT_EQ(TakeCalls(), (Calls{"Clear false true"}));
    Calls pauses;
    for (const std::string& line : TakeTrace()) {
        if (line.rfind("SetPauseFlag", 0) == 0) pauses.push_back(line);
    }
    EXPECT_EQ(pauses, (Calls{"SetPauseFlag 1"}));
    Answer(1);
}

TEST_F(GameMenuFactoryTest, AnswersToTheQuestions) {
    struct Case {
        const char* name;
        const char* id;
        std::vector<std::string> stack;
        int button;
        bool benchmark;
        Calls calls;
        Calls trace;  // quit, profile save, restart
    };
    const Case cases[] = {
        {"exit from the main menu quits", "exit", {"main", "exit"}, 0, false, {}, {"Quit true"}},
        {"exit in a level updates the profile", "exit", {"ingame", "exit"}, 0, false, {"UpdateProfile"}, {"Quit true"}},
        {"exit cancelled pops", "exit", {"main", "exit"}, 1, false, {"Pop"}, {}},
        {"return to main from the game saves",
         "return_to_main",
         {"ingame", "return_to_main"},
         0,
         false,
         {"UpdateProfile", "ClearQueuedEvents", "StartHideAnim true"},
         {"ScriptSaveProfile", "DataFinalize"}},
        {"no profile save when benchmarking",
         "return_to_main",
         {"ingame", "return_to_main"},
         0,
         true,
         {"UpdateProfile", "ClearQueuedEvents", "StartHideAnim true"},
         {}},
        {"return to main cancelled pops", "return_to_main", {"ingame", "return_to_main"}, 1, false, {"Pop"}, {}},
        {"restart from the game",
         "restart_level",
         {"ingame", "restart_level"},
         0,
         false,
         {"UpdateProfile", "Clear false true"},
         {"ScriptSaveProfile", "DataFinalize", "CGameMenuManager::RestartLevel",
          "CGameMenuManager::StartLoadingScreen true"}},
        {"restart cancelled does not pop", "restart_level", {"ingame", "restart_level"}, 1, false, {}, {}},
    };
    CGameMenuManager& menus = GetGameMenuManager();
    for (const Case& c : cases) {
        SetStack(c.stack);
        Run("::hidden = false");
        s_benchmarkMode = c.benchmark;
        ASSERT_TRUE(StartAndShow(c.id)) << c.name;
        TakeCalls();
        TakeTrace();
        menus.AddMessage(0, -1, String("a HUD line"), String());
        Answer(c.button);
        EXPECT_EQ(TakeCalls(), c.calls) << c.name;
        // Only the restart's loading screen clears the HUD lines.
        EXPECT_EQ(menus.GetHudState().queued.IsEmpty(), std::string(c.name) == "restart from the game") << c.name;
        Calls trace;
        for (const std::string& line : TakeTrace()) {
            if (line.rfind("ShowMenu", 0) != 0 && line.rfind("SetPauseFlag", 0) != 0) trace.push_back(line);
        }
        EXPECT_EQ(trace, c.trace) << c.name;
        Frame();
        menus.ResetState();
        InitMenus();
    }
}

TEST_F(GameMenuFactoryTest, ACancelledQuestionGivesThePageItsFocusBack) {
    CGameMenuManager& menus = GetGameMenuManager();
    Run("::hidden = true");
    ASSERT_TRUE(StartAndShow("main"));
    auto* main = dynamic_cast<CGameMenu*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(main, nullptr);
    Frame();
    Frame();
    SetStack({"main", "exit"});
    ASSERT_TRUE(StartAndShow("exit"));
    Answer(1);
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "exit");
    Frame();
    // The entry whose target is "exit" has the focus; the pending name is used up.
    const CGameMenu::CItem* exitEntry = main->FindEntry(5);
    ASSERT_NE(exitEntry, nullptr);
    EXPECT_TRUE(exitEntry->control->focused);
    EXPECT_TRUE(menus.GetPendingMenuName().IsEmpty());
}

TEST_F(GameMenuFactoryTest, QuestionParametersActAtOnce) {
    CGameMenuManager& menus = GetGameMenuManager();
    SetStack({"ingame"});
    Run("::hidden = true");
    TakeTrace();
    EXPECT_TRUE(StartAndShow("return_to_main", 1));
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(TakeCalls(), (Calls{"Push main 1"}));
    EXPECT_TRUE(StartAndShow("restart_level", 1));
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(TakeCalls(), (Calls{"UpdateProfile", "Clear false true"}));
    const Calls trace = TakeTrace();
    const auto restart = std::find(trace.begin(), trace.end(), "CGameMenuManager::RestartLevel");
    ASSERT_NE(restart, trace.end());
    ASSERT_NE(restart + 1, trace.end());
    EXPECT_EQ(restart[1], "CGameMenuManager::StartLoadingScreen true");
    (void)menus;
}

TEST_F(GameMenuFactoryTest, StatisticsToggleOpensThenCloses) {
    CGameMenuManager& menus = GetGameMenuManager();
    Run("::hidden = true");
    menus.ToggleLevelStatistics();
    EXPECT_EQ(TakeCalls(), (Calls{"Push level_completed -2"}));
    ASSERT_TRUE(StartAndShow("level_completed", -2));
    TakeCalls();
    menus.ToggleLevelStatistics();
    EXPECT_EQ(TakeCalls(), (Calls{"Clear false false"}));

    // Opened after a level (not -2), or under another menu: nothing.
    SetStack({"level_completed"});
    ASSERT_TRUE(StartAndShow("level_completed", 3));
    TakeCalls();
    menus.ToggleLevelStatistics();
    SetStack({"options"});
    menus.ToggleLevelStatistics();
    EXPECT_EQ(TakeCalls(), Calls{});

    SetStack({});
    menus.OnBenchmarkCompleted(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(menus.GetBenchmarkResult(2), 3.0f);
    menus.OnLevelCompleted(4);
    EXPECT_EQ(TakeCalls(), (Calls{"Push level_completed -1", "Clear false true", "Push level_completed 4"}));
}

}  // namespace
