// The demo level entered the console's way in a whole game run: autoexec.cfg's "start_level 1", the loading
// thread, the continue prompt, then normal frames with the level in the world until the frame cap.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "render/GeometryRes.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/controls/UIDialog.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityStaticMesh.h"

extern char** environ;

namespace LevelBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_LEVEL_RUN";
constexpr const char* kTestName = "Boot.DemoLevelFromTheConsoleUntilTheFrameCap";
constexpr int kFrameCap = 600;

bool HasArea() {
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) return false;
    const ScriptObject world = root.GetValueByName("q_World");
    ScriptObject area;
    if (!world.IsNull()) CScriptCall().BeginMethodByName(world, "GetArea").CallWithResult(area);
    return !area.IsNull();
}

CEntityStaticMesh* LevelMesh() {
    if (!g_world || g_world->m_levelEntities.Count() != 1) return nullptr;
    return static_cast<CEntityStaticMesh*>(g_world->m_levelEntities[0]);
}

// Watches the run from its frame (main thread): presses a key at the continue prompt, then checks the level in
// every normal frame.
struct CLevelWatch {
    // The first start asks for a profile name, and start_level waits for no dialog: the first run only names
    // the profile and quits.
    void OnProfileFrame(iq::window::CHeadlessPlatform& platform) {
        if (!named && CUIDialog::s_nOpenDialogs > 0) {
            for (char c : std::string("tester")) platform.QueueMessage(iq::window::EPlatformMessage::Char, c);
            platform.QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_RETURN, 0x1C);
            platform.QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_RETURN, 0x1C);
            named = true;
        } else if (named && CUIDialog::s_nOpenDialogs == 0 && !quitting) {
            CCommands::ExecuteString(String("quit"));
            quitting = true;
        }
    }
    void OnFrame() {
        auto* platform = dynamic_cast<iq::window::CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform) return;
        if (run == 1) {
            OnProfileFrame(*platform);
            return;
        }
        if (GetSystem().m_initState.load() == 5) reachedInitState5 = true;
        CGameMenuManager& menus = GetGameMenuManager();
        if (!prompted) {
            if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                platform->QueueMessage(iq::window::EPlatformMessage::KeyDown, iq::window::VK_SPACE, 0x39);
                platform->QueueMessage(iq::window::EPlatformMessage::KeyUp, iq::window::VK_SPACE, 0x39);
                prompted = true;
            }
            return;
        }
        if (!menus.IsLoadingClosed() || menus.GetLoadingThreadState(nullptr) != 0) return;
        CEntityStaticMesh* level = LevelMesh();
        if (!HasArea() || !level || !level->IsInWorld() || !level->m_geometry) {
            levelLost = levelFrames > 0;
            return;
        }
        if (levelFrames == 0) {
            chunks = level->m_geometry->GetChunkCount();
            body = level->physicsObject != nullptr;
            // The camera rows of the entity scripts are not bound yet: stand the camera where the level's script
            // would, in the room's corner looking across it.
            CEntityCamera* camera = g_world->GetDefaultCamera();
            if (camera && camera->GetPosition().x == 30.0f) {
                camera->SetPosition(Vec3{6.0f, -6.0f, 2.2f});
                camera->SetOrientation(Vec4{0.69726f, -0.60612f, -0.25106f, -0.28881f});
            }
        }
        ++levelFrames;
        for (uint32_t part = 0; part < level->GetRenderPartCount(); ++part) {
            const uint16_t cell = level->GetPartOctreeCell(uint16_t(part));
            if (cell != OCTREE_ENTRY_NONE && g_world->m_visibility.IsEntryVisible(cell)) seenParts |= 1u << part;
        }
    }

    int run = 0;
    bool named = false;
    bool quitting = false;
    bool reachedInitState5 = false;
    bool prompted = false;
    bool levelLost = false;
    int levelFrames = 0;
    uint32_t chunks = 0;
    bool body = false;
    uint32_t seenParts = 0;
    int shutdowns = 0;
    bool inside = false;
};

void OnTrace(void* context, const char* callee, const char*) {
    auto* watch = static_cast<CLevelWatch*>(context);
    const std::string line = callee;
    if (line == "ShutdownScripts") ++watch->shutdowns;
    if (watch->inside || line != "CAnimatixManager::Update") return;
    watch->inside = true;
    watch->OnFrame();
    watch->inside = false;
}

void PlayRun(int run) {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << (run == 1 ? "g_autopause_enabled 0\n" : "g_autopause_enabled 0\nstart_level 1\n");
    CLevelWatch watch;
    watch.run = run;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    if (run == 1) {
        EXPECT_TRUE(watch.quitting);
        return;
    }
    EXPECT_TRUE(watch.reachedInitState5);
    EXPECT_TRUE(watch.prompted);
    // The level stayed until the cap: its two chunks, its fixed body, both parts found visible and submitted.
    EXPECT_GE(watch.levelFrames, 30);
    EXPECT_FALSE(watch.levelLost);
    EXPECT_EQ(watch.chunks, 2u);
    EXPECT_TRUE(watch.body);
    EXPECT_EQ(watch.seenParts, 3u);
    EXPECT_EQ(watch.shutdowns, 1);
    std::fflush(stdout);
}

int SpawnRun(int run, const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, run, game); }

}  // namespace LevelBootTestLocal

TEST(Boot, DemoLevelFromTheConsoleUntilTheFrameCap) {
    using namespace LevelBootTestLocal;
    if (const char* run = getenv(kRunVariable)) {
        PlayRun(std::atoi(run));
        return;
    }
    GameRun::CFolders folders("iq_level_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    // The game's data is the demo data, copied so the level's collision cache is written in the fixture.
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    ASSERT_EQ(SpawnRun(1, game), 0);
    EXPECT_EQ(SpawnRun(2, game), 0);
    EXPECT_TRUE(std::filesystem::exists(game / "data" / "levels" / "demo" / "demo.mopp"));
}
