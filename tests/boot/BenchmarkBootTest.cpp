// The benchmark from the menus, headless, played with the pointer and keys through the platform's queue: Extras,
// Benchmark, the loading screen's key; the run carries the player through the room and the hall with the input
// blocked and ends on the statistics page with its three frame rates, which takes the run's flag off again; its
// Run again does all that once more. Then the game is as before the benchmark: in a new campaign the console's save
// writes a save and losing the window's focus pauses the level under its menu.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameRun.h"
#include "../TestDataDir.h"
#include "FrameDriver.h"
#include "FrontEndLookup.h"
#include "StepPlayer.h"
#include "ai/Agent.h"
#include "app/System.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "world/World.h"

namespace BenchmarkBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_BENCHMARK_RUN";
constexpr const char* kTestName = "Boot.BenchmarkFromTheMenuEndsOnItsStatisticsAndLeavesTheGameWhole";
// Frames a step may wait before the run gives up; the benchmark itself runs 20 s of game time.
constexpr int kStepFrames = 1500;
constexpr int kBenchmarkFrames = 6000;
constexpr int32_t kPlayerId = 1;
// The second hall's floor begins at x 20.
constexpr float kHallWest = 20.0f;

String Caption(const char* key) { return Localize(String(key)); }

// The menu id of the page on screen, when it takes input.
std::string Page() {
    CGameMenuManager& menus = GetGameMenuManager();
    const Ptr<IMenuWindow> window = menus.GetCurrentMenuWindow();
    return window && !window->readOnly ? menus.GetCurrentMenuName().c_str() : "";
}

// The drawn, usable button with the caption in any open window; the statistics page pads its buttons' captions.
CUIControlButton* FindButton(const String& caption) {
    if (CUIControlButton* button = FrontEndLookup::FindButton(caption)) return button;
    CUIFormsManager& forms = GetUIFormsManager();
    for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
        CUIWindow* window = (*it).Get();
        if (!window || window->closed || window->closing || !window->visible || window->readOnly) continue;
        std::vector<CUIControlButton*> buttons;
        FrontEndLookup::CollectButtons(window, buttons);
        for (CUIControlButton* button : buttons) {
            if (button->GetValueText().Trim() == caption && !button->readOnly && button->drawWidth > 0.0f) {
                return button;
            }
        }
    }
    return nullptr;
}

bool HasArea() {
    ScriptObject world;
    GetScriptRootTable(world);
    if (world.IsNull()) return false;
    world = world.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}

bool InLevel() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea();
}

bool LoadingWaitsForAKey() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f;
}

class CPlayer : public StepPlayer::CStepPlayer {
public:
    CPlayer() : CStepPlayer(kStepFrames) {}

    // What each of the two runs (the first, then Run again) showed: its flag and the input block while it ran,
    // how far east the player went.
    bool flagWhileRunning[2] = {false, false};
    bool blockedWhileRunning[2] = {false, false};
    float farthestEast[2] = {-1000.0f, -1000.0f};
    // At its statistics page: the flag, the input block and the three results (least, most, average).
    bool flagAtStatistics[2] = {true, true};
    bool blockedAtStatistics[2] = {true, true};
    float results[2][3] = {};
    // Afterwards in a new campaign: the saves the console's save left, and the page a lost focus opened.
    uint32_t savesAfter = 0;
    std::string pageAfterFocusLost;

private:
    int StepFrames() const override { return m_step == 5 ? kBenchmarkFrames : kStepFrames; }
    std::string Where() const override { return " (page \"" + Page() + "\")"; }
    bool ClickButton(const char* captionKey) { return Click(FindButton(Caption(captionKey))); }

    void Play() override {
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:  // The window has the focus; no profile yet: the name dialog.
                if (Page() == "main" && FrontEndLookup::FindValueDialog()) {
                    Activate();
                    Characters("tester");
                    Key(iq::window::VK_RETURN, 0x1C, 13);
                    Next();
                }
                break;
            case 1:
                if (!FrontEndLookup::FindValueDialog() && Page() == "main" && Waited(5) &&
                    ClickButton("UI_menu_extras")) {
                    Next();
                }
                break;
            case 2:
                if (Page() == "extras" && Waited(5) && ClickButton("UI_menu_benchmark")) Next();
                break;
            case 3:
                if (LoadingWaitsForAKey()) {
                    Key(iq::window::VK_SPACE, 0x39, ' ');
                    Next();
                }
                break;
            case 4:
                if (InLevel()) Next();
                break;
            case 5:  // The run: watched until the statistics page is up.
                if (Page() != "level_completed") {
                    flagWhileRunning[m_run] = flagWhileRunning[m_run] || menus.IsBenchmarkRun();
                    blockedWhileRunning[m_run] = blockedWhileRunning[m_run] || GetSystem().m_inputBlocked;
                    if (const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr) {
                        farthestEast[m_run] = std::max(farthestEast[m_run], player->GetPosition().x);
                    }
                    break;
                }
                flagAtStatistics[m_run] = menus.IsBenchmarkRun();
                blockedAtStatistics[m_run] = GetSystem().m_inputBlocked;
                for (int i = 0; i < 3; ++i) results[m_run][i] = menus.GetBenchmarkResult(i);
                Next();
                break;
            case 6:  // Its buttons come up after the rows: Run again once (its loading screen, its run), then back
                     // to the main menu.
                if (m_run == 0 && ClickButton("UI_label_restart_benchmark")) {
                    m_run = 1;
                    m_step = 2;
                    Next();
                } else if (m_run == 1 && ClickButton("UI_label_return_to_main")) {
                    Next();
                }
                break;
            case 7:  // The main menu, the benchmark's level left.
                if (Page() == "main" && !HasArea() && Waited(5) && ClickButton("UI_menu_new_game")) Next();
                break;
            case 8:
                if (Page() == "new_game" && Waited(5) && ClickButton("UI_menu_new_campaign")) Next();
                break;
            case 9:
                if (Page() == "new_campaign" && Waited(5) && ClickButton("UI_difficulty_1")) Next();
                break;
            case 10:
                if (LoadingWaitsForAKey()) {
                    Key(iq::window::VK_SPACE, 0x39, ' ');
                    Next();
                }
                break;
            case 11:
                if (InLevel() && Waited(30)) {
                    CCommands::ExecuteString(String("save"));
                    Next();
                }
                break;
            case 12:  // The save written (or, before the benchmark's flag went down again, nothing happening).
                if (Waited(30) && !g_saveSystem.IsOperating()) {
                    CSaveSystem::CSaveArray rows;
                    g_saveSystem.ListSaves(rows, false);
                    savesAfter = rows.Count();
                    Activate(iq::window::EActivateKind::Inactive);
                    Next();
                }
                break;
            case 13:
                if (Waited(30)) {
                    pageAfterFocusLost = Page();
                    Finish();
                }
                break;
            default:
                break;
        }
    }

    int m_run = 0;
};

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 1\n";
    CPlayer player;
    const int code = FrameDriver::Play(player);

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(player.failed) << player.failure;
    EXPECT_TRUE(player.finished);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first run" : "Run again");
        // The run: flagged, watched without input, through the room into the hall.
        EXPECT_TRUE(player.flagWhileRunning[run]);
        EXPECT_TRUE(player.blockedWhileRunning[run]);
        EXPECT_GT(player.farthestEast[run], kHallWest);
        // Its statistics: the flag and the block gone, the least, most and average frame rates in their order.
        EXPECT_FALSE(player.flagAtStatistics[run]);
        EXPECT_FALSE(player.blockedAtStatistics[run]);
        const float least = player.results[run][0], most = player.results[run][1], average = player.results[run][2];
        EXPECT_GT(least, 0.0f);
        EXPECT_LE(least, average);
        EXPECT_LE(average, most);
        std::printf("benchmark run %d: least %.2f, most %.2f, average %.2f frames per second\n", run + 1, least, most,
                    average);
    }
    // The game afterwards: the save is written and a lost focus opens the in-game menu.
    EXPECT_EQ(player.savesAfter, 1u);
    EXPECT_EQ(player.pageAfterFocusLost, "ingame");
    std::fflush(stdout);
}

}  // namespace BenchmarkBootTestLocal

TEST(Boot, BenchmarkFromTheMenuEndsOnItsStatisticsAndLeavesTheGameWhole) {
    using namespace BenchmarkBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_benchmark_boot_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
}
