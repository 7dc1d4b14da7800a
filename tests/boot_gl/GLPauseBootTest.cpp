// The demo's hall on the OpenGL device without a window, entered with the console's map: under the pause menu the
// picture keeps still (the rain, the sparks, the bolt and the lamp's noise stop with the game), also after the
// console has been opened and closed over the menu.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../GameFolder.h"
#include "../app/ShellCallTrace.h"
#include "../boot/HallPauseWatch.h"
#include "BackBufferImage.h"
#include "app/GameMain.h"
#include "app/System.h"
#include "console/CVarTable.h"

extern char** environ;

namespace GLPauseBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_GL_PAUSE_RUN";
constexpr const char* kTestName = "GLBoot.HallKeepsStillUnderThePauseMenu";
constexpr int kFrameCap = 5000;
constexpr int kPlayed = 3;
constexpr int kNoDevice = 77;

struct CPictureWatch {
    HallPauseWatch::CPauseWatch play;
    CBackBufferImage pictures[3];
};

// Without the render thread the main thread draws each frame inside EndFrame: on entry the back buffer holds the
// frame presented last, the one after the hall's state was taken.
void OnTrace(void* context, const char* callee, const char* args) {
    auto* watch = static_cast<CPictureWatch*>(context);
    if (std::strcmp(callee, "EndFrame") == 0) {
        const int wanted = watch->play.pictureWanted;
        if (wanted >= 0 && wanted < 3 && watch->pictures[wanted].Read()) watch->play.pictureWanted = -1;
        return;
    }
    HallPauseWatch::OnTrace(&watch->play, callee, args);
}

int PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    r_render_thread.SetInt(0);
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("640x360"));
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CPictureWatch watch;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    if (watch.pictures[0].pixels.empty() && watch.play.stage >= 6) return kNoDevice;
    EXPECT_TRUE(watch.play.done && watch.play.stage == 8) << "stopped at stage " << watch.play.stage;
    for (const CBackBufferImage& picture : watch.pictures) EXPECT_FALSE(picture.pixels.empty());
    // The hall fills most of the picture; only the menu's focused button pulses. The moving rain alone changes a
    // quarter of it.
    const uint32_t area = watch.pictures[0].width * watch.pictures[0].height;
    EXPECT_GT(watch.pictures[0].DrawnPixels(), area / 2);
    EXPECT_LT(watch.pictures[1].DifferingPixels(watch.pictures[0]), area / 12);
    EXPECT_LT(watch.pictures[2].DifferingPixels(watch.pictures[0]), area / 12);
    std::fflush(stdout);
    return ::testing::Test::HasFailure() ? 1 : kPlayed;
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

}  // namespace GLPauseBootTestLocal

TEST(GLBoot, HallKeepsStillUnderThePauseMenu) {
    using namespace GLPauseBootTestLocal;
    if (getenv(kRunVariable)) {
        std::exit(PlayRun());
    }
    char pattern[] = "/tmp/iq_gl_pause_boot_XXXXXX";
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

    const int drawn = SpawnRun(game);
    const char* require = std::getenv("IQ_REQUIRE_GL");
    const bool skip = drawn == kNoDevice && !(require && std::strcmp(require, "1") == 0);
    if (!skip) EXPECT_EQ(drawn, kPlayed) << (drawn == kNoDevice ? "no OpenGL device" : "the drawn run failed");

    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::remove_all(root);
    if (skip) GTEST_SKIP() << "no OpenGL device here";
}
