// Entering levels as a player does, in whole game runs played with keys and clicks: behind the loading screen's key
// prompt the camera already stands where the player will (Survival's hall, an arena and its restart, a save taken in
// the hall), and the profile statistics count the time played in levels, not the time in menus, and keep it for the
// next start.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../GameRun.h"
#include "FrameDriver.h"
#include "MenuWalk.h"
#include "ai/Agent.h"
#include "app/System.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuProfile.h"
#include "menus/MenuWindow.h"
#include "platform/window/HeadlessPlatform.h"
#include "saves/SaveSystem.h"
#include "ui/controls/UIControlLabel.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace LevelEntryBootTestLocal {

using MenuWalk::SStep;

constexpr const char* kRunVariable = "IQ_BOOT_LEVEL_ENTRY_RUN";
constexpr const char* kTestName = "Boot.LevelsShowWhereThePlayerEntersAndTheirTimeCounts";
// Where the first run leaves the profile's time for the second.
constexpr const char* kTimeFile = "profile_time.txt";
constexpr int32_t kPlayerId = 1;

// The first start: Survival's first map (the hall); Restart level in the boss arena; the campaign's level from its
// room, the gate to the hall, a save there and its load by F9 (whose own release must not pass the prompt). The run
// ends paused, so the time it leaves is the time it wrote.
// clang-format off
const SStep kFirstRun[] = {
    {nullptr, "value"},
    {"name", "main"},
    {"UI_menu_new_game", "new_game"},
    {"UI_menu_new_survival", "new_survival"},
    {"UI_difficulty_1", "loaded", "prompt view"},
    {"any", "game", "entered view"},
    {"wait", "game", "played"},
    {"esc", "ingame", "time at pause"},
    {"UI_menu_profile", "profile", "time shown"},
    {"esc", "ingame"},
    {"esc", "game"},
    {"cmd:map dlc1_boss_arena_surv", "loaded", "prompt view"},
    {"any", "game", "entered view"},
    {"esc", "ingame"},
    {"UI_menu_restart_level", "question"},
    {"UI_label_yes", "loaded", "prompt view"},
    {"any", "game", "entered view"},
    {"cmd:map demo", "loaded"},
    {"any", "game", "started"},
    {"cmd:scrun demo_gate", "game", "in the hall"},
    {"cmd:save", "game", "saved"},
    {"key:f9", "loaded", "prompt view"},
    {"any", "game", "entered view"},
    {"esc", "ingame", "time at quit"},
};
// The next start: the main menu's Profile page, once the window has the focus.
const SStep kSecondRun[] = {
    {nullptr, "main"},
    {"do:focus", "main"},
    {"UI_menu_profile", "profile", "kept time"},
};
// clang-format on

// Whether the player is in the level: the key was taken and the loading screen has gone (the level started).
bool Entered() {
    const ScriptObject area = MenuWalk::WorldArea();
    return !area.IsNull() && area.GetBoolByName("qm_Completed") && g_world && g_world->FindAgent(kPlayerId);
}

float AreaTime() {
    const ScriptObject area = MenuWalk::WorldArea();
    return area.IsNull() ? -1.0f : area.GetFloatByName("qm_Time");
}

// The profile's "Time" as the statistics page collects it.
float ProfileTime() {
    CSaveSystem::CProfileStats stats;
    g_saveSystem.CollectProfileStats(stats);
    return stats.Get(String("Time")).AsFloat();
}

// Whether a label of the page on screen reads the text.
bool PageShows(CUIItem* item, const String& text) {
    if (!item) return false;
    if (auto* label = dynamic_cast<CUIControlLabel*>(item); label && label->GetValueText() == text) return true;
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) {
        if (PageShows((*it).Get(), text)) return true;
    }
    return false;
}
bool ProfilePageShows(const String& text) {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return PageShows(window.Get(), text);
}

// Where the level's camera stands and which way it looks.
struct SView {
    Vec3 at{};
    Vec4 turn{};
};
SView CameraView() {
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    return camera ? SView{camera->GetWorldPosition(), camera->GetWorldOrientation()} : SView{};
}

class CRun {
public:
    explicit CRun(int run)
        : walker(run == 1 ? kFirstRun : kSecondRun, run == 1 ? std::size(kFirstRun) : std::size(kSecondRun),
                 [this](const char* what) { return Check(what); }) {}

    void OnFrame() { walker.OnFrame(); }

    MenuWalk::CWalker walker;
    std::vector<SView> promptViews;
    std::vector<SView> enteredViews;
    float played = -1.0f;
    float timeAtPause = -1.0f;
    float timeOnPage = -1.0f;
    bool pageShowsTime = false;
    float timeAtQuit = -1.0f;
    float keptTime = -1.0f;

private:
    bool Check(const std::string& what) {
        if (what == "focus") {
            auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
            platform->QueueMessage(iq::window::EPlatformMessage::Activate, int32_t(iq::window::EActivateKind::Active));
        } else if (what == "prompt view") {
            promptViews.push_back(CameraView());
        } else if (what == "entered view") {
            if (!Entered()) return false;
            enteredViews.push_back(CameraView());
        } else if (what == "started") {
            return Entered();
        } else if (what == "played") {
            played = AreaTime();
            return played > 2.0f;
        } else if (what == "time at pause") {
            timeAtPause = ProfileTime();
        } else if (what == "time shown") {
            timeOnPage = ProfileTime();
            pageShowsTime = ProfilePageShows(CGameMenuProfile::PlayTimeText(timeOnPage));
        } else if (what == "in the hall") {
            const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr;
            return player && player->GetPosition().x > 20.0f;
        } else if (what == "saved") {
            return !g_saveSystem.IsSaving() && g_saveSystem.CanResumeGame();
        } else if (what == "time at quit") {
            timeAtQuit = ProfileTime();
            std::ofstream(kTimeFile) << std::to_string(timeAtQuit) << "\n";
        } else if (what == "kept time") {
            std::ifstream(kTimeFile) >> timeAtQuit;
            keptTime = ProfileTime();
            pageShowsTime = ProfilePageShows(CGameMenuProfile::PlayTimeText(keptTime));
        } else {
            return false;
        }
        return true;
    }
};

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// 1 for the same turn (either sign of the quaternion), less the more they differ.
float SameTurn(const Vec4& a, const Vec4& b) { return std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w); }

void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", "20000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CRun player(run);
    EXPECT_EQ(FrameDriver::Play(player), 0);
    EXPECT_FALSE(player.walker.failed) << player.walker.failure;
    EXPECT_TRUE(player.walker.finished);
    if (run == 2) {
        // The time the first start wrote at its quit, read back and shown.
        EXPECT_GT(player.keptTime, 2.0f);
        EXPECT_NEAR(player.keptTime, player.timeAtQuit, 1e-3f);
        EXPECT_TRUE(player.pageShowsTime) << CGameMenuProfile::PlayTimeText(player.keptTime).c_str();
        return;
    }
    // The hall, the arena, its restart and the hall's save: the prompt's camera is the one the player then has.
    const char* const loads[] = {"Survival's hall", "the boss arena", "the arena's restart", "the hall's save"};
    ASSERT_EQ(player.promptViews.size(), std::size(loads));
    ASSERT_EQ(player.enteredViews.size(), std::size(loads));
    for (size_t i = 0; i < std::size(loads); ++i) {
        SCOPED_TRACE(loads[i]);
        const SView& prompt = player.promptViews[i];
        const SView& entered = player.enteredViews[i];
        EXPECT_GT(entered.at.x, 20.0f) << "entered at " << entered.at.x << ", " << entered.at.y;
        EXPECT_LT(Distance(prompt.at, entered.at), 0.1f)
            << "the prompt shows " << prompt.at.x << ", " << prompt.at.y << ", " << prompt.at.z << ", entered at "
            << entered.at.x << ", " << entered.at.y << ", " << entered.at.z;
        EXPECT_GT(SameTurn(prompt.turn, entered.turn), 0.9999f);
    }
    // The profile counts the level's time since the player entered, and none of the time paused in menus.
    EXPECT_GT(player.played, 2.0f);
    EXPECT_NEAR(player.timeAtPause, player.played, 0.1f);
    EXPECT_EQ(player.timeOnPage, player.timeAtPause);
    EXPECT_TRUE(player.pageShowsTime) << CGameMenuProfile::PlayTimeText(player.timeOnPage).c_str();
    EXPECT_GT(player.timeAtQuit, player.timeOnPage);
}

}  // namespace LevelEntryBootTestLocal

// Two starts in one game folder: the second finds the profile the first wrote at its quit.
TEST(Boot, LevelsShowWhereThePlayerEntersAndTheirTimeCounts) {
    using namespace LevelEntryBootTestLocal;
    if (const char* run = getenv(kRunVariable)) return PlayRun(std::atoi(run));
    GameRun::CFolders folders("iq_level_entry_");
    ASSERT_TRUE(folders.Made());
    GameFolder::LinkData(folders.game);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 1, folders.game), 0);
    EXPECT_EQ(GameRun::Spawn(kRunVariable, kTestName, 2, folders.game), 0);
}
