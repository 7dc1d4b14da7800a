// SIGTERM to the game in a window, in the demo level: the run ends through the game's forced quit with exit code
// 0 and the profile written, as a run without a window does. Needs a display (a virtual one in CI); skipped
// without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../GameFolder.h"
#include "FrameDriver.h"
#include "StepPlayer.h"
#include "app/System.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuWindow.h"
#include "platform/window/VirtualKeys.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/controls/UIDialog.h"

extern char** environ;

namespace WindowQuitBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_WINDOW_QUIT_RUN";
constexpr const char* kTestName = "Boot.WindowedRunInTheLevelEndsOnSigterm";
// Written by the run once it has played a while in the level: the parent's cue for the signal.
constexpr const char* kInLevelFile = "in_level";
// The key codes of Enter and Space in the input ring.
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeySpace = 32;
constexpr int kSettleFrames = 30;

std::string CurrentPage() {
    const Ptr<IMenuWindow> window = GetGameMenuManager().GetCurrentMenuWindow();
    return window && !window->readOnly ? window->GetClassName() : "";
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

// The player of the run: names the profile, starts the level from the console, passes the loading prompt with
// a key and, a little later in the level, says so. Input goes into the game's input ring, as the window's does.
class CRun : public StepPlayer::CStepPlayer {
public:
    static constexpr int kSaid = 4;
    // The window's platform, not the headless one: no step gives up (the parent's signal ends the run).
    CRun() : CStepPlayer(INT_MAX, false) {}

private:
    // A key's press, its release in the next frame.
    void Press(int32_t key, int32_t virtualKey) {
        GetSystem().PushInputEvent(CInputEvent::KEY, key, 1, virtualKey);
        Later([key, virtualKey] { GetSystem().PushInputEvent(CInputEvent::KEY, key, 0, virtualKey); });
    }
    void Play() override {
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:
                if (CUIDialog::s_nOpenDialogs > 0 && m_frames > kSettleFrames) {
                    for (char c : std::string("tester")) GetSystem().PushInputEvent(CInputEvent::CHARACTER, c, 0, 0);
                    Press(kKeyEnter, iq::window::VK_RETURN);
                    m_step = 1;
                }
                break;
            case 1:
                if (CUIDialog::s_nOpenDialogs == 0 && CurrentPage() == "CGameMenuMain") {
                    CCommands::ExecuteString(String("start_level 1"));
                    m_step = 2;
                }
                break;
            case 2:
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Press(kKeySpace, iq::window::VK_SPACE);
                    Next();
                }
                break;
            case 3:
                if (!(menus.IsLoadingClosed() && menus.GetLoadingThreadState(nullptr) == 0 && HasArea() &&
                      menus.GetMenuStackSize() == 0)) {
                    m_frames = 0;
                } else if (m_frames >= kSettleFrames) {
                    std::ofstream(kInLevelFile) << "in the level\n";
                    Next();
                }
                break;
            default:
                break;
        }
    }
};

// The child: the game in a window until the signal ends it.
void PlayRun() {
    setenv("IQ_PLATFORM", "sdl", 1);
    setenv("IQ_GFX", "record", 1);
    setenv("IQ_AUDIO", "null", 1);
    // A net only: the parent's signal ends the run long before.
    setenv("IQ_MAX_FRAMES", "2000000", 1);
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CRun run;
    const int code = FrameDriver::Play(run);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.Step(), CRun::kSaid) << "the run did not reach the level";
}

}  // namespace WindowQuitBootTestLocal

TEST(Boot, WindowedRunInTheLevelEndsOnSigterm) {
    using namespace WindowQuitBootTestLocal;
    if (getenv(kRunVariable)) {
        PlayRun();
        return;
    }
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display here";

    char pattern[] = "/tmp/iq_window_quit_boot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "home");
    GameFolder::SeedShaderCache(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    // The demo data, copied so the level's collision caches are written in the fixture.
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv(kRunVariable, "1", 1);
    const std::string filter = std::string("--gtest_filter=") + kTestName;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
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
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_EQ(spawned, 0);

    // The profile the run made at its first start, as it stood before the signal.
    const std::filesystem::path profile = root / "home" / "Documents" / "Korvane Redline" / "profiles" / "tester";
    bool inLevel = false;
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 2400 && !inLevel && !ended; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inLevel = std::filesystem::exists(game / kInLevelFile);
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    std::error_code error;
    const auto before = std::filesystem::last_write_time(profile / "profile.bin", error);
    if (!ended) {
        kill(child, SIGTERM);
        // A run that took the signal for a quit request asks "Quit the game?" and waits: it is ended here.
        for (int waited = 0; waited < 600 && !ended; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ended = waitpid(child, &status, WNOHANG) == child;
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    EXPECT_TRUE(inLevel) << "the run never reached the level";
    ASSERT_TRUE(ended) << "the run did not end on the signal";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    // The forced quit wrote the profile again and its settings beside it.
    ASSERT_FALSE(error) << "no profile before the signal: " << error.message();
    EXPECT_GT(std::filesystem::last_write_time(profile / "profile.bin", error), before);
    EXPECT_TRUE(std::filesystem::exists(profile / "config.cfg"));
    EXPECT_TRUE(std::filesystem::exists(root / "home" / "Documents" / "Korvane Redline" / "profiles.cfg"));
    std::filesystem::remove_all(root);
}
