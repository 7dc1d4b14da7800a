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
#include "../app/ShellCallTrace.h"
#include "HallPauseWatch.h"
#include "app/GameMain.h"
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
