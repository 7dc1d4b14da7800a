// The demo's hall played through the platform's input queue: the console's `map dlc0_Hall` at the main menu
// loads the demo level with the player in its second hall, the camera's field of view follows r_gameplay_fov at
// the level's start and when it changes, and Escape's pause menu stops the hall's world (game time, the walker,
// the sparks, the rain, the bolt and the lamp's noise) until it is closed, also across the console opened and
// closed over it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "ai/Agent.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCString.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/effects/EntityLightning.h"
#include "world/effects/EntityParticleEmitter.h"
#include "world/entities/EntityCamera.h"

extern char** environ;

namespace PauseMenuBootTestLocal {

using iq::window::CHeadlessPlatform;
using iq::window::EPlatformMessage;

constexpr const char* kRunVariable = "IQ_BOOT_PAUSE_MENU_RUN";
constexpr const char* kTestName = "Boot.HallFromTheConsolePausesUnderItsMenu";
// A net only: the run quits by itself once it has seen everything.
constexpr int kFrameCap = 5000;
constexpr int32_t kPlayerId = 1;
constexpr int32_t kWalkerId = 1000;
constexpr float kDegrees = 0.017453292f;
// Frames each stage waits for the game to settle or to run on.
constexpr int kSettle = 10;
constexpr int kRun = 20;

std::string CurrentPage() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window && !window->readOnly ? window->GetClassName() : "";
}

std::string AreaName() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) return "";
    const ScriptObject world = root.GetValueByName("q_World");
    ScriptObject name;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetCurrentLevelName").CallWithResult(name);
    return name.IsString() ? name.String()->Text() : "";
}

bool InLevel() {
    CGameMenuManager& menus = GetGameMenuManager();
    return menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && !AreaName().empty() &&
           menus.GetMenuStackSize() == 0;
}

void Key(CHeadlessPlatform& platform, int32_t key, int32_t scan) {
    platform.QueueMessage(EPlatformMessage::KeyDown, key, scan);
    platform.QueueMessage(EPlatformMessage::KeyUp, key, scan);
}

// Ctrl+` as a player presses it: the console opens or closes.
void ToggleConsole(CHeadlessPlatform& platform) {
    platform.QueueMessage(EPlatformMessage::KeyDown, iq::window::VK_CONTROL, 0x1D);
    Key(platform, iq::window::VK_OEM_3, 0x29);
    platform.QueueMessage(EPlatformMessage::KeyUp, iq::window::VK_CONTROL, 0x1D);
}

// A line typed and entered; the Return key brings its character as a keyboard does, which the console runs on.
void Type(CHeadlessPlatform& platform, const std::string& line) {
    for (char c : line) platform.QueueMessage(EPlatformMessage::Char, c);
    platform.QueueMessage(EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
    platform.QueueMessage(EPlatformMessage::Char, '\r');
    platform.QueueMessage(EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
}

void Add(std::vector<float>& out, const Vec3& v) { out.insert(out.end(), {v.x, v.y, v.z}); }

// What moves in the hall while the game runs: game time, the agents, the emitters' cycles and first particles,
// the bolt's clocks and the lamp's noise offsets.
std::vector<float> HallState() {
    std::vector<float> state{float(GetSystem().m_gameTime)};
    for (int32_t id : {kPlayerId, kWalkerId}) {
        if (const CAgent* agent = g_world->FindAgent(id)) Add(state, agent->GetPosition());
    }
    for (CEntity* e : g_world->m_inWorld) {
        if (!e || e->GetWorldPosition().x < 15.0f) continue;
        if (e->IsKind(ENTITY_PARTICLE_EMITTER)) {
            auto* emitter = static_cast<CEntityParticleEmitter*>(e);
            state.insert(state.end(), {emitter->m_cyclePosition, float(emitter->m_count)});
            for (uint32_t i = 0; i < emitter->m_count && i < 4; ++i) {
                state.push_back(emitter->GetRecord(i)->age);
                Add(state, emitter->GetRecord(i)->position);
            }
        } else if (e->IsKind(ENTITY_LIGHTNING)) {
            if (const CEntityLightning::CLightning* bolt = static_cast<CEntityLightning*>(e)->GetBolt(0)) {
                state.insert(state.end(), {bolt->time, bolt->cycleTimer, bolt->armTimer});
            }
        } else if (e->IsKind(ENTITY_FLARE)) {
            for (const CEntityFlare::CNoiseLayer& layer : static_cast<CEntityFlare*>(e)->m_noise) {
                state.insert(state.end(), {layer.offsetU, layer.offsetV});
            }
        }
    }
    return state;
}

struct CPauseWatch {
    void OnFrame() {
        auto* platform = dynamic_cast<CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform || done) return;
        ++frames;
        CGameMenuManager& menus = GetGameMenuManager();
        switch (stage) {
            case 0:  // The first start asks for a profile name.
                if (CUIDialog::s_nOpenDialogs > 0) {
                    for (char c : std::string("tester")) platform->QueueMessage(EPlatformMessage::Char, c);
                    Key(*platform, iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:  // At the main menu: the console opened (the page's own start may drop a first try's keys)...
                if (g_console.IsOpen()) {
                    Next();
                } else if (CUIDialog::s_nOpenDialogs == 0 && CurrentPage() == "CGameMenuMain" &&
                           frames % kSettle == 0) {
                    ToggleConsole(*platform);
                }
                break;
            case 2:  // ... and the map typed into it; the loading screen closes it.
                if (frames == 1) Type(*platform, "map dlc0_Hall");
                if (menus.GetLoadingThreadState(nullptr) != 0) {
                    Next();
                } else if (frames > 300) {
                    // No load came of it.
                    CCommands::ExecuteString(String("quit"));
                    done = true;
                }
                break;
            case 3:  // The continue prompt.
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(*platform, iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 4:  // In the level: where the player stands and what the camera sees at the start.
                if (!InLevel() || !g_world->FindAgent(kPlayerId)) {
                    frames = 0;
                } else if (frames >= kSettle) {
                    area = AreaName();
                    if (const CAgent* player = g_world->FindAgent(kPlayerId)) playerAt = player->GetPosition();
                    fovAtStart = g_world->GetDefaultCamera()->m_fieldOfView;
                    CCommands::ExecuteString(String("r_gameplay_fov 50"));
                    Next();
                }
                break;
            case 5:  // The row changed in play; then Escape.
                if (frames >= 2) {
                    fovChanged = g_world->GetDefaultCamera()->m_fieldOfView;
                    Key(*platform, iq::window::VK_ESCAPE, 0x01);
                    Next();
                }
                break;
            case 6:  // The pause menu up: the hall seen twice, some frames apart.
                if (CurrentPage() != "CGameMenuInGame") {
                    frames = 0;
                } else if (frames == kSettle) {
                    pausedAtMenu = GetSystem().m_pauseFlags;
                    atMenu = HallState();
                } else if (frames == kSettle + kRun) {
                    underMenu = HallState();
                    ToggleConsole(*platform);
                    ToggleConsole(*platform);
                    Next();
                }
                break;
            case 7:  // The console opened and closed over the menu.
                if (frames == kRun) {
                    consoleOpen = g_console.IsOpen();
                    pageAfterConsole = CurrentPage();
                    pausedAfterConsole = GetSystem().m_pauseFlags;
                    afterConsole = HallState();
                    Key(*platform, iq::window::VK_ESCAPE, 0x01);
                    Next();
                }
                break;
            case 8:  // Back in the game, the hall runs on.
                if (InLevel() && frames >= kRun) {
                    pausedInGame = GetSystem().m_pauseFlags;
                    running = HallState();
                    CCommands::ExecuteString(String("quit"));
                    done = true;
                }
                break;
            default:
                break;
        }
    }
    void Next() {
        ++stage;
        frames = 0;
    }

    int stage = 0;
    int frames = 0;
    bool done = false;
    std::string area;
    Vec3 playerAt{};
    float fovAtStart = 0.0f;
    float fovChanged = 0.0f;
    uint32_t pausedAtMenu = 0;
    uint32_t pausedAfterConsole = 0;
    uint32_t pausedInGame = 0xFFFFFFFFu;
    bool consoleOpen = true;
    std::string pageAfterConsole;
    std::vector<float> atMenu;
    std::vector<float> underMenu;
    std::vector<float> afterConsole;
    std::vector<float> running;
    bool inside = false;
};

void OnTrace(void* context, const char* callee, const char*) {
    auto* watch = static_cast<CPauseWatch*>(context);
    if (watch->inside || std::string(callee) != "CAnimatixManager::Update") return;
    watch->inside = true;
    watch->OnFrame();
    watch->inside = false;
}

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\nr_gameplay_fov 90\n";
    CPauseWatch watch;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(watch.done && watch.stage == 8) << "stopped at stage " << watch.stage;
    // The map is the demo level's hall: the player starts inside it.
    EXPECT_EQ(watch.area, "demo");
    EXPECT_GT(watch.playerAt.x, 20.0f);
    EXPECT_LT(watch.playerAt.x, 32.0f);
    EXPECT_GT(watch.playerAt.y, -6.0f);
    EXPECT_LT(watch.playerAt.y, 6.0f);
    // The field of view is the player's choice, from the start and when it changes.
    EXPECT_NEAR(watch.fovAtStart, 90.0f * kDegrees, 1e-4f);
    EXPECT_NEAR(watch.fovChanged, 50.0f * kDegrees, 1e-4f);
    // The pause menu pauses, and nothing of the hall moves under it, the console opened and closed or not.
    EXPECT_NE(watch.pausedAtMenu & CSystem::PAUSE_MENU, 0u);
    EXPECT_GT(watch.atMenu.size(), 20u);
    EXPECT_EQ(watch.underMenu, watch.atMenu);
    EXPECT_FALSE(watch.consoleOpen);
    EXPECT_EQ(watch.pageAfterConsole, "CGameMenuInGame");
    EXPECT_EQ(watch.pausedAfterConsole, watch.pausedAtMenu);
    EXPECT_EQ(watch.afterConsole, watch.atMenu);
    // Back in the game it all runs again.
    EXPECT_EQ(watch.pausedInGame, 0u);
    ASSERT_FALSE(watch.running.empty());
    EXPECT_GT(watch.running[0], watch.atMenu[0]);
    EXPECT_NE(watch.running, watch.atMenu);
    std::fflush(stdout);
}

int SpawnRun(const std::filesystem::path& game) {
    const std::string filter = std::string("--gtest_filter=") + kTestName;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv(kRunVariable, "1", 1);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(game);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    // The child runs the one test its filter names: a shard of the parent's run must not make it skip that test.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    std::filesystem::current_path(saved);
    unsetenv(kRunVariable);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace PauseMenuBootTestLocal

TEST(Boot, HallFromTheConsolePausesUnderItsMenu) {
    using namespace PauseMenuBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    char pattern[] = "/tmp/iq_pause_boot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "home");
    GameFolder::SeedShaderCache(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    GameFolder::CopyData(std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data", game / "data");
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    EXPECT_EQ(SpawnRun(game), 0);

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::remove_all(root);
}
