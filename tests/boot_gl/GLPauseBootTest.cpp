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
#include <vector>

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../boot/FrameDriver.h"
#include "../boot/HallPauseWatch.h"
#include "FrameShots.h"
#include "app/System.h"
#include "console/CVarTable.h"

extern char** environ;

namespace GLPauseBootTestLocal {

constexpr const char* kRunVariable = "IQ_BOOT_GL_PAUSE_RUN";
constexpr const char* kTestName = "GLBoot.HallKeepsStillUnderThePauseMenu";
constexpr int kFrameCap = 5000;
constexpr int kPlayed = 3;
constexpr int kNoDevice = 77;

// The hall's run with its three pictures: at the menu, under it and after the console.
class CPictureWatch : public HallPauseWatch::CPauseWatch {
public:
    void OnEndFrame() { shots.OnEndFrame(pictureWanted); }

    CFrameShots shots{3};
};

int PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    r_render_thread.SetInt(0);
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("640x360"));
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CPictureWatch watch;
    const int code = FrameDriver::Play(watch);

    EXPECT_EQ(code, 0);
    const std::vector<CBackBufferImage>& pictures = watch.shots.pictures;
    // The first picture is asked for at the pause menu.
    if (pictures[0].pixels.empty() && watch.Step() >= HallPauseWatch::CPauseWatch::kDone - 2) return kNoDevice;
    EXPECT_FALSE(watch.failed) << watch.failure;
    EXPECT_TRUE(watch.finished && watch.Step() == HallPauseWatch::CPauseWatch::kDone)
        << "stopped at step " << watch.Step();
    for (const CBackBufferImage& picture : pictures) EXPECT_FALSE(picture.pixels.empty());
    // The hall fills most of the picture; only the menu's focused button pulses. The moving rain alone changes a
    // quarter of it.
    const uint32_t area = pictures[0].width * pictures[0].height;
    EXPECT_GT(pictures[0].DrawnPixels(), area / 2);
    EXPECT_LT(pictures[1].DifferingPixels(pictures[0]), area / 12);
    EXPECT_LT(pictures[2].DifferingPixels(pictures[0]), area / 12);
    std::fflush(stdout);
    return ::testing::Test::HasFailure() ? 1 : kPlayed;
}

int SpawnRun(const std::filesystem::path& game) { return GameRun::Spawn(kRunVariable, kTestName, 1, game); }

}  // namespace GLPauseBootTestLocal

TEST(GLBoot, HallKeepsStillUnderThePauseMenu) {
    using namespace GLPauseBootTestLocal;
    if (getenv(kRunVariable)) {
        std::exit(PlayRun());
    }
    GameRun::CFolders folders("iq_gl_pause_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    const int drawn = SpawnRun(game);
    const char* require = std::getenv("IQ_REQUIRE_GL");
    const bool skip = drawn == kNoDevice && !(require && std::strcmp(require, "1") == 0);
    if (!skip) EXPECT_EQ(drawn, kPlayed) << (drawn == kNoDevice ? "no OpenGL device" : "the drawn run failed");
    if (skip) GTEST_SKIP() << "no OpenGL device here";
}
