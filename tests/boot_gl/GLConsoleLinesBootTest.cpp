// The closed console's newest lines on the OpenGL device without a window: F9 with no save, pressed through the
// platform's input queue over the main menu and then in the demo level, shows its red error line at the top-left
// of the picture.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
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
#include "../boot/StepPlayer.h"
#include "FrameShots.h"
#include "app/System.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "platform/window/HeadlessPlatform.h"
#include "platform/window/VirtualKeys.h"
#include "ui/controls/UIDialog.h"

namespace GLConsoleLinesBootTestLocal {

using HallPauseWatch::CurrentPage;
using HallPauseWatch::InLevel;

constexpr const char* kRunVariable = "IQ_BOOT_GL_CONSOLE_LINES_RUN";
constexpr const char* kTestName = "GLBoot.NoSaveLineShowsOverTheMenuAndInTheLevel";
constexpr int kFrameCap = 5000;
constexpr int kPlayed = 3;
constexpr int kNoDevice = 77;
// Frames given to the menu or the level to settle before the key, and to the line to be drawn after it.
constexpr int kSettle = 20;
constexpr int kShown = 4;
constexpr const char* kNoSaveLine = "Error: there is no last save to load";
// The top-left corner where the closed console's lines stand.
constexpr uint32_t kCornerWidth = 400;
constexpr uint32_t kCornerHeight = 80;

// Whether the text was printed last: the newest few lines joined (a narrow screen wraps a line, and a line's
// closing newline leaves an empty newest line after it).
bool PrintedLast(const char* text) {
    std::string joined;
    for (int back = 3; back >= 0; --back) {
        const CConsole::CLine* line = g_console.GetLine(back);
        if (line && line->text) joined += line->text;
    }
    return joined.size() >= std::strlen(text) &&
           joined.compare(joined.size() - std::strlen(text), std::string::npos, text) == 0;
}

// The closed console's lines leave the screen a while after the last print: the key is pressed after that, as a
// player who has looked at the menu or played for a moment presses it.
bool LinesGone() { return g_console.overlayAge > CConsole::kOverlaySeconds; }

// The run, step by step: the profile named; at the main menu a picture, F9 and a picture; the level started
// from the console and its continue prompt passed; in the level a picture, F9 and a picture.
class CLinesWatch : public StepPlayer::CStepPlayer {
public:
    static constexpr int kDone = 5;
    void OnEndFrame() { shots.OnEndFrame(pictureWanted); }

    bool menuLine = false;
    bool levelLine = false;
    // The picture asked for at the next frame's end: 0 and 1 at the menu before and after F9, 2 and 3 in the
    // level; -1 for none.
    int pictureWanted = -1;
    CFrameShots shots{4};

private:
    void Play() override {
        CGameMenuManager& menus = GetGameMenuManager();
        switch (m_step) {
            case 0:  // The first start asks for a profile name.
                if (CUIDialog::s_nOpenDialogs > 0) {
                    Characters("tester");
                    Key(iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:  // The main menu settled and the start-up's lines gone: its picture before the key, then F9.
                if (CUIDialog::s_nOpenDialogs != 0 || CurrentPage() != "CGameMenuMain" ||
                    (m_frames <= kSettle && !LinesGone())) {
                    m_frames = 0;
                } else if (m_frames == kSettle) {
                    pictureWanted = 0;
                } else if (m_frames == kSettle + 2) {
                    Key(iq::window::VK_F1 + 8, 0x43);
                } else if (m_frames == kSettle + 2 + kShown) {
                    menuLine = PrintedLast(kNoSaveLine);
                    pictureWanted = 1;
                    Next();
                }
                break;
            case 2:  // The level started the console's way; the loading screen takes over.
                if (m_frames == 2) CCommands::ExecuteString(String("start_level 1"));
                if (menus.GetLoadingThreadState(nullptr) != 0) {
                    Next();
                } else if (m_frames > 300) {
                    Fail("no load came of start_level");
                }
                break;
            case 3:  // The continue prompt.
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 4:  // In the level, once the lines printed on the way have gone: a picture, F9, a picture.
                if (!InLevel() || (m_frames <= kSettle && !LinesGone())) {
                    m_frames = 0;
                } else if (m_frames == kSettle) {
                    pictureWanted = 2;
                } else if (m_frames == kSettle + 2) {
                    Key(iq::window::VK_F1 + 8, 0x43);
                } else if (m_frames == kSettle + 2 + kShown) {
                    levelLine = PrintedLast(kNoSaveLine);
                    pictureWanted = 3;
                    Next();
                }
                break;
            case 5:
                if (m_frames == 3) Finish();
                break;
            default:
                break;
        }
    }
};

int PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    r_render_thread.SetInt(0);
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("960x540"));
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CLinesWatch watch;
    const int code = FrameDriver::Play(watch);

    EXPECT_EQ(code, 0);
    const std::vector<CBackBufferImage>& pictures = watch.shots.pictures;
    if (pictures[0].pixels.empty() && watch.Step() >= 2) return kNoDevice;
    EXPECT_FALSE(watch.failed) << watch.failure;
    EXPECT_EQ(watch.Step(), CLinesWatch::kDone) << "the run stopped early";
    for (const CBackBufferImage& picture : pictures) EXPECT_FALSE(picture.pixels.empty());
    // The key printed the line each time, and the picture shows it where it showed nothing red before.
    EXPECT_TRUE(watch.menuLine);
    EXPECT_TRUE(watch.levelLine);
    if (::testing::Test::HasFailure()) return 1;
    EXPECT_EQ(RedPixelsTopLeft(pictures[0], kCornerWidth, kCornerHeight), 0u)
        << "red at the menu's top-left before the key";
    EXPECT_GT(RedPixelsTopLeft(pictures[1], kCornerWidth, kCornerHeight), 40u) << "no red line over the main menu";
    EXPECT_EQ(RedPixelsTopLeft(pictures[2], kCornerWidth, kCornerHeight), 0u)
        << "red at the level's top-left before the key";
    EXPECT_GT(RedPixelsTopLeft(pictures[3], kCornerWidth, kCornerHeight), 40u) << "no red line in the level";
    std::fflush(stdout);
    return ::testing::Test::HasFailure() ? 1 : kPlayed;
}

}  // namespace GLConsoleLinesBootTestLocal

TEST(GLBoot, NoSaveLineShowsOverTheMenuAndInTheLevel) {
    using namespace GLConsoleLinesBootTestLocal;
    if (getenv(kRunVariable)) {
        std::exit(PlayRun());
    }
    GameRun::CFolders folders("iq_gl_console_lines_boot_");
    ASSERT_TRUE(folders.Made());
    const std::filesystem::path& game = folders.game;
    GameFolder::CopyData(GameFolder::RepositoryData(), game / "data");

    const int drawn = GameRun::Spawn(kRunVariable, kTestName, 1, game);
    const char* require = std::getenv("IQ_REQUIRE_GL");
    const bool skip = drawn == kNoDevice && !(require && std::strcmp(require, "1") == 0);
    if (!skip) {
        EXPECT_EQ(drawn, kPlayed) << (drawn == kNoDevice ? "no OpenGL device" : "the drawn run failed");
    }
    if (skip) GTEST_SKIP() << "no OpenGL device here";
}
