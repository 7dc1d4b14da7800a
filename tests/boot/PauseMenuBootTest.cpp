// The demo's hall from the console's map, headless: it starts with the player in the hall and the field of view of
// r_gameplay_fov, and the pause menu stops all that moves there, the console toggled over it or not.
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
#include "FrameDriver.h"
#include "HallPauseWatch.h"
#include "app/System.h"

extern char** environ;

namespace PauseMenuBootTestLocal {

using namespace HallPauseWatch;

constexpr const char* kRunVariable = "IQ_BOOT_PAUSE_MENU_RUN";
constexpr const char* kTestName = "Boot.HallFromTheConsolePausesUnderItsMenu";
// A net only: the run quits by itself once it has seen everything.
constexpr int kFrameCap = 5000;

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\nr_gameplay_fov 90\n";
    CPauseWatch watch;
    const int code = FrameDriver::Play(watch);

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(watch.failed) << watch.failure;
    ASSERT_TRUE(watch.finished && watch.Step() == CPauseWatch::kDone) << "stopped at step " << watch.Step();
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

int SpawnRun(const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, 1, game); }

}  // namespace PauseMenuBootTestLocal

TEST(Boot, HallFromTheConsolePausesUnderItsMenu) {
    using namespace PauseMenuBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_pause_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    EXPECT_EQ(SpawnRun(game), 0);
}
