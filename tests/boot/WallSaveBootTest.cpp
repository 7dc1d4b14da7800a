// A save taken with the player pressed against a wall, loaded at once: in a whole game run on the demo data, the
// player walks backwards along the room's crate into the south wall and on along the wall until the crate stops it,
// steps left off the crate and stops there, the console's "save" writes the game and F9 loads it back. The loaded
// player stands exactly where the save found it, looking the same way, also once the loaded level's crate has had time
// to fall where the player stands.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../TestDataDir.h"
#include "../app/ShellCallTrace.h"
#include "ai/Agent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "app/GameMain.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "saves/SaveSystem.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"

extern char** environ;

namespace WallSaveBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_WALL_SAVE_RUN";
constexpr const char* kTestName = "Boot.SaveAgainstAWallLoadsWhereItWasTaken";
constexpr int kFrameCap = 4000;
// Frames a step may wait before the run gives up.
constexpr int kStepFrames = 1500;
// The level's player agent, the inside face of the room's south wall, and where the level drops the room's crate
// (x of its middle, half its size).
constexpr int32_t kPlayerId = 1;
constexpr float kSouthWallY = -7.6f;
constexpr float kPlayerRadius = 0.5f;
constexpr float kCrateDropX = 7.0f;
constexpr float kCrateHalf = 0.3f;
// The walk along the wall has ended once the player has stayed within this many metres along it for this many game
// seconds: the crate, pushed a little at first, holds it. Game time, not frames: a slow frame moves it farther.
constexpr float kStoppedSpread = 0.005f;
constexpr double kStoppedSeconds = 0.5;
// The step left takes the player off the crate, whose pushing back would move a loaded player pressed against it: its
// key goes up 2 cm from where the crate held the player, and the player slides on a few centimetres more, farther
// after a long frame, still some 10 cm inside where the level drops its crate.
constexpr float kStepLeft = 0.02f;
// Game seconds the loaded level is watched: the crate dropped anew has landed by then.
constexpr double kWatchSeconds = 1.0;

bool HasArea() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) return false;
    const ScriptObject world = root.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}

const CAgent* FindPlayer() { return g_world ? g_world->FindAgent(kPlayerId) : nullptr; }

// The level is on screen and the game has the mouse: the loading screen has gone.
bool InLevel() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea() &&
           GetSystem().MouseCapture().m_captured && menus.GetMenuStackSize() == 0 && FindPlayer();
}

bool AtLoadingPrompt() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f;
}

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Where the player stands and how it looks.
struct SPlace {
    Vec3 at{};
    float yaw = 0.0f;
    float pitch = 0.0f;
};

bool ReadPlayer(SPlace& out) {
    const CAgent* player = FindPlayer();
    const auto* body = player ? dynamic_cast<const CCreatureMoveBehavior*>(player->movement) : nullptr;
    if (!body) return false;
    out = SPlace{player->position, body->GetYawOrientation(), body->GetAimPitch()};
    return true;
}

// Drives the run from its frame (main thread), one step after another.
struct CWallWatch {
    void Key(iq::window::CHeadlessPlatform& platform, int32_t key, int32_t scanCode, bool down) {
        platform.QueueMessage(down ? iq::window::EPlatformMessage::KeyDown : iq::window::EPlatformMessage::KeyUp, key,
                              scanCode);
    }
    void Next() {
        ++step;
        frames = 0;
    }
    void OnProfileFrame(iq::window::CHeadlessPlatform& platform) {
        if (!named && CUIDialog::s_nOpenDialogs > 0) {
            for (char c : std::string("tester")) platform.QueueMessage(iq::window::EPlatformMessage::Char, c);
            Key(platform, iq::window::VK_RETURN, 0x1C, true);
            Key(platform, iq::window::VK_RETURN, 0x1C, false);
            named = true;
        } else if (named && CUIDialog::s_nOpenDialogs == 0 && !finished) {
            CCommands::ExecuteString(String("quit"));
            finished = true;
        }
    }
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform || finished) return;
        if (run == 1) {
            OnProfileFrame(*platform);
            return;
        }
        if (++frames > kStepFrames) {
            failure = "step " + std::to_string(step) + " waited too long";
            CCommands::ExecuteString(String("quit"));
            finished = true;
            return;
        }
        SPlace now;
        switch (step) {
            case 0:
            case 7:  // The loading screen's prompt once the level has loaded: any key.
                if (AtLoadingPrompt()) {
                    Key(*platform, iq::window::VK_SPACE, 0x39, true);
                    Key(*platform, iq::window::VK_SPACE, 0x39, false);
                    Next();
                }
                break;
            case 1:  // In the level, settled: the back key goes down. The player starts looking north-west, so
                     // walking back takes it south-east, along the room's crate and into the south wall beside it.
                if (!InLevel()) {
                    frames = 0;
                } else if (frames >= 60) {
                    Key(*platform, 'S', 0x1F, true);
                    Next();
                }
                break;
            case 2:  // Along the wall until the crate stops the player there, where the level drops its crate at the
                     // start: the back key up, and a short step left along the wall.
                if (ReadPlayer(now) && now.at.y < kSouthWallY + kPlayerRadius + 0.02f) {
                    const double time = GetSystem().m_gameTime;
                    alongWall.push_back({time, now.at.x});
                    while (alongWall.size() > 1 && time - alongWall[1].first >= kStoppedSeconds) alongWall.pop_front();
                    float low = now.at.x, high = now.at.x;
                    for (const auto& [when, x] : alongWall) {
                        low = std::min(low, x);
                        high = std::max(high, x);
                    }
                    if (time - alongWall.front().first >= kStoppedSeconds && high - low < kStoppedSpread) {
                        Key(*platform, 'S', 0x1F, false);
                        Key(*platform, 'A', 0x1E, true);
                        stoppedAt = now;
                        Next();
                    }
                }
                break;
            case 3:
                if (ReadPlayer(now) && now.at.x <= stoppedAt.at.x - kStepLeft) {
                    Key(*platform, 'A', 0x1E, false);
                    Next();
                }
                break;
            case 4:  // At rest against the wall: the console's save.
                if (ReadPlayer(now) && frames >= 30 && Distance(now.at, previous.at) < 1e-5f) {
                    saved = now;
                    CCommands::ExecuteString(String("save"));
                    Next();
                }
                previous = now;
                break;
            case 5:  // The save written, F9 at once.
                if (g_saveSystem.IsOperating()) {
                    sawSaving = true;
                } else if (sawSaving) {
                    Key(*platform, iq::window::VK_F1 + 8, 0x43, true);
                    Key(*platform, iq::window::VK_F1 + 8, 0x43, false);
                    Next();
                }
                break;
            case 6:  // The load takes the level away first.
                if (!InLevel()) Next();
                break;
            case 8:  // Back in the loaded level: where the player stands, every frame for a second of game time (the
                     // level's crate, dropped anew, would have landed by then).
                if (!InLevel()) {
                    frames = 0;
                } else if (ReadPlayer(now)) {
                    if (loaded.empty()) loadedSince = GetSystem().m_gameTime;
                    loaded.push_back(now);
                    if (GetSystem().m_gameTime - loadedSince >= kWatchSeconds) {
                        CCommands::ExecuteString(String("quit"));
                        finished = true;
                    }
                }
                break;
            default:
                break;
        }
    }

    int run = 0;
    bool named = false;
    bool finished = false;
    std::string failure;
    int step = 0;
    int frames = 0;
    bool sawSaving = false;
    // Game time and the player's x along the wall, over the last kStoppedSeconds.
    std::deque<std::pair<double, float>> alongWall;
    SPlace stoppedAt;
    SPlace previous;
    SPlace saved;
    double loadedSince = 0.0;
    std::vector<SPlace> loaded;
    bool inside = false;
};

void OnTrace(void* context, const char* callee, const char*) {
    auto* watch = static_cast<CWallWatch*>(context);
    if (watch->inside || std::string(callee) != "CAnimatixManager::Update") return;
    watch->inside = true;
    watch->OnFrame();
    watch->inside = false;
}

void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << (run == 1 ? "g_autopause_enabled 0\n" : "g_autopause_enabled 0\nstart_level 1\n");
    CWallWatch watch;
    watch.run = run;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(watch.finished);
    if (run == 1) return;
    ASSERT_EQ(watch.failure, "");
    ASSERT_FALSE(watch.loaded.empty());
    const SPlace& saved = watch.saved;
    // The save was taken against the wall, standing where the level's crate falls when the level starts.
    EXPECT_LT(saved.at.y, kSouthWallY + kPlayerRadius + 0.02f);
    EXPECT_GT(saved.at.x + kPlayerRadius, kCrateDropX - kCrateHalf);
    // Exact from the first frame the loaded level shows, and for the second after it.
    float farthest = 0.0f;
    for (const SPlace& p : watch.loaded) {
        farthest = std::max(farthest, Distance(p.at, saved.at));
        EXPECT_NEAR(p.yaw, saved.yaw, 1e-3f);
        EXPECT_NEAR(p.pitch, saved.pitch, 1e-3f);
    }
    const SPlace& last = watch.loaded.back();
    std::printf("saved at (%.4f, %.4f, %.4f), a second after the load at (%.4f, %.4f, %.4f), at most %.4f m away\n",
                saved.at.x, saved.at.y, saved.at.z, last.at.x, last.at.y, last.at.z, farthest);
    EXPECT_LT(farthest, 1e-3f);
    std::fflush(stdout);
}

int SpawnRun(int run, const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, run, game); }

}  // namespace WallSaveBootTestLocal

TEST(Boot, SaveAgainstAWallLoadsWhereItWasTaken) {
    using namespace WallSaveBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::atoi(run));
        return;
    }
    GameRun::CFolders folders("iq_wall_save_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    ASSERT_EQ(SpawnRun(1, game), 0);
    EXPECT_EQ(SpawnRun(2, game), 0);
}
