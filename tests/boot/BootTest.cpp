// A whole run of the game in this process: start-up on the headless platform, the main menu, autoexec.cfg
// quitting the game, one shutdown.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "app/GameMain.h"
#include "app/System.h"

namespace BootTestLocal {

// The calls of the run, from the main and the init thread, and the init state when autoexec.cfg was run.
struct CBootRecord {
    std::mutex lock;
    std::vector<std::string> calls;
    int32_t initStateAtAutoexec = -1;
};

void RecordBootCall(void* context, const char* callee, const char* args) {
    auto* record = static_cast<CBootRecord*>(context);
    std::string line = callee;
    if (*args != '\0') line += std::string(" ") + args;
    std::lock_guard<std::mutex> hold(record->lock);
    if (line == "ExecConfigFile autoexec.cfg") {
        record->initStateAtAutoexec = GetSystem().m_initState.load();
    }
    record->calls.push_back(line);
}

// A game folder of its own: the repository's data folder and an autoexec.cfg that quits; a home and a runtime
// folder of its own, so the run shares no lock, profile or settings with the user.
TEST(Boot, HeadlessGameStartsShowsTheMainMenuRunsAutoexecAndQuits) {
    char pattern[] = "/tmp/iq_boot_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "home");
    GameFolder::SeedShaderCache(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    GameFolder::LinkData(game);
    std::ofstream(game / "autoexec.cfg") << "quit\n";

    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("IQ_PLATFORM", "headless", 1);
    // Some 50 s at 60 frames a second, far beyond the run: the quit must come from autoexec.cfg, and a run that
    // never quits still ends.
    setenv("IQ_MAX_FRAMES", "3000", 1);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(game);

    CBootRecord record;
    SetShellCallSink(&RecordBootCall, &record);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    const int code = GameMain(1, argv);
    const std::string errors = testing::internal::GetCapturedStderr();
    SetShellCallSink(nullptr, nullptr);
    std::filesystem::current_path(saved);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(errors.find("IQ_MAX_FRAMES"), std::string::npos) << errors;
    EXPECT_EQ(GetSystem().m_initState.load(), 5);
    EXPECT_FALSE(GetSystem().m_running);
    EXPECT_EQ(record.initStateAtAutoexec, 5);
    const std::vector<std::string>& calls = record.calls;
    const auto count = [&calls](const char* line) { return std::count(calls.begin(), calls.end(), line); };
    EXPECT_EQ(count("ShowMenu main 0"), 1);
    EXPECT_EQ(count("ExecConfigFile autoexec.cfg"), 1);
    // One shutdown, after the main menu and autoexec.cfg.
    EXPECT_EQ(count("ShutdownScripts"), 1);
    EXPECT_EQ(count("CRenderer::Shutdown"), 1);
    const auto at = [&calls](const char* line) { return std::find(calls.begin(), calls.end(), line) - calls.begin(); };
    EXPECT_LT(at("ShowMenu main 0"), at("ExecConfigFile autoexec.cfg"));
    EXPECT_LT(at("ExecConfigFile autoexec.cfg"), at("ShutdownScripts"));

    std::filesystem::remove_all(root);
}

}  // namespace BootTestLocal
