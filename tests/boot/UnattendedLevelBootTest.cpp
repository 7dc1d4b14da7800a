// The demo level entered by a whole game run that nobody plays: a profile made beforehand, autoexec.cfg's
// "start_level 1", and IQ_AFTER_LOADING, which goes on from the loading screen without a key and then steps into
// the gate to the second hall and saves there (as the ThreadSanitizer phase runs the game).
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "ai/Agent.h"
#include "app/GameMain.h"
#include "world/World.h"

extern char** environ;

namespace UnattendedLevelBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_UNATTENDED_RUN";
constexpr const char* kTestName = "Boot.UnattendedRunEntersTheSecondHallAndSaves";
constexpr int kFrameCap = 450;
constexpr int32_t kPlayerId = 1;
// The second hall's floor spans x 20 to 32; the room's, -8 to 8.
constexpr float kHallWest = 20.0f;

struct CWatch {
    float farthestEast = -1000.0f;
    int hallFrames = 0;
};

void OnTrace(void* context, const char* callee, const char*) {
    if (std::string(callee) != "CAnimatixManager::Update") return;
    auto* watch = static_cast<CWatch*>(context);
    const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr;
    if (!player) return;
    watch->farthestEast = std::max(watch->farthestEast, player->GetPosition().x);
    if (player->GetPosition().x > kHallWest) ++watch->hallFrames;
}

void PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    setenv("IQ_AFTER_LOADING", "scrun demo_gate; save", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\nstart_level 1\n";
    CWatch watch;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_GT(watch.farthestEast, kHallWest) << "the player never reached the second hall";
    EXPECT_GE(watch.hallFrames, 30);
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

}  // namespace UnattendedLevelBootTestLocal

TEST(Boot, UnattendedRunEntersTheSecondHallAndSaves) {
    using namespace UnattendedLevelBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    char pattern[] = "/tmp/iq_unattended_boot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    const std::filesystem::path profile = root / "home" / "Documents" / "Korvane Redline" / "profiles" / "tester";
    std::filesystem::create_directories(game);
    // The profile is there already: the first start asks for no name.
    std::filesystem::create_directories(profile);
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
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(profile)) {
        saved = saved || entry.path().filename().string().rfind("save_", 0) == 0;
    }
    EXPECT_TRUE(saved) << "no save in the profile";

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::remove_all(root);
}
