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
#include <system_error>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "ai/Agent.h"
#include "app/GameMain.h"
#include "console/Commands.h"
#include "core/String.h"
#include "saves/SaveSystem.h"
#include "world/World.h"

extern char** environ;

namespace UnattendedLevelBootTestLocal {

// The run of the game is a child process of the test (the game starts up once per process).
constexpr const char* kRunVariable = "IQ_BOOT_UNATTENDED_RUN";
constexpr const char* kTestName = "Boot.UnattendedRunEntersTheSecondHallAndSaves";
// A net only: the run quits by itself once it has stood in the hall with its save written.
constexpr int kFrameCap = 5000;
constexpr int kHallFramesSeen = 60;
constexpr int32_t kPlayerId = 1;
// The second hall's floor spans x 20 to 32; the room's, -8 to 8.
constexpr float kHallWest = 20.0f;

struct CWatch {
    float farthestEast = -1000.0f;
    int hallFrames = 0;
    bool quitSent = false;
};

bool HasSave() {
    const char* home = getenv("HOME");
    if (!home) return false;
    std::error_code error;
    const std::filesystem::path profile =
        std::filesystem::path(home) / "Documents" / "Korvane Redline" / "profiles" / "tester";
    for (const auto& entry : std::filesystem::directory_iterator(profile, error)) {
        if (entry.path().filename().string().rfind("save_", 0) == 0) return true;
    }
    return false;
}

void OnTrace(void* context, const char* callee, const char*) {
    if (std::string(callee) != "CAnimatixManager::Update") return;
    auto* watch = static_cast<CWatch*>(context);
    const CAgent* player = g_world ? g_world->FindAgent(kPlayerId) : nullptr;
    if (!player) return;
    watch->farthestEast = std::max(watch->farthestEast, player->GetPosition().x);
    if (player->GetPosition().x > kHallWest) ++watch->hallFrames;
    if (!watch->quitSent && watch->hallFrames >= kHallFramesSeen && !g_saveSystem.IsSaving() && HasSave()) {
        watch->quitSent = true;
        CCommands::ExecuteString(String("quit"));
    }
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
    EXPECT_GE(watch.hallFrames, kHallFramesSeen);
    EXPECT_TRUE(watch.quitSent) << "the run ended at its frame cap";
}

int SpawnRun(const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, 1, game); }

}  // namespace UnattendedLevelBootTestLocal

TEST(Boot, UnattendedRunEntersTheSecondHallAndSaves) {
    using namespace UnattendedLevelBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    GameRun::CFolders folders("iq_unattended_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    const std::filesystem::path profile =
        folders.root / "home" / "Documents" / "Korvane Redline" / "profiles" / "tester";
    // The profile is there already: the first start asks for no name.
    std::filesystem::create_directories(profile);
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    EXPECT_EQ(SpawnRun(game), 0);
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(profile)) {
        saved = saved || entry.path().filename().string().rfind("save_", 0) == 0;
    }
    EXPECT_TRUE(saved) << "no save in the profile";
}
