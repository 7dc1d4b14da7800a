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

#include "../GameFolder.h"
#include "../GameRun.h"
#include "../app/ShellCallTrace.h"
#include "../boot/HallPauseWatch.h"
#include "BackBufferImage.h"
#include "app/GameMain.h"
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
using HallPauseWatch::Key;
using iq::window::CHeadlessPlatform;
using iq::window::EPlatformMessage;

constexpr const char* kRunVariable = "IQ_BOOT_GL_CONSOLE_LINES_RUN";
constexpr const char* kTestName = "GLBoot.NoSaveLineShowsOverTheMenuAndInTheLevel";
constexpr int kFrameCap = 5000;
constexpr int kPlayed = 3;
constexpr int kNoDevice = 77;
// Frames given to the menu or the level to settle before the key, and to the line to be drawn after it.
constexpr int kSettle = 20;
constexpr int kShown = 4;
constexpr const char* kNoSaveLine = "Error: there is no last save to load";

// The top-left corner where the closed console's lines stand, and how many of its pixels are plainly red (the
// failure colour; the menu's and the level's own colours there are not).
uint32_t RedPixelsTopLeft(const CBackBufferImage& picture) {
    const uint32_t width = picture.width < 400 ? picture.width : 400;
    const uint32_t height = picture.height < 80 ? picture.height : 80;
    uint32_t n = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = picture.pixels[size_t(y) * picture.width + x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += r >= 150 && g < 70 && b < 70;
        }
    }
    return n;
}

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

// The run, stage by stage: the profile named; at the main menu a picture, F9 and a picture; the level started
// from the console and its continue prompt passed; in the level a picture, F9 and a picture.
struct CLinesWatch {
    void OnFrame() {
        auto* platform = dynamic_cast<CHeadlessPlatform*>(&GetSystem().Platform());
        if (!platform || done) return;
        ++frames;
        CGameMenuManager& menus = GetGameMenuManager();
        switch (stage) {
            case 0:  // The first start asks for a profile name.
                if (CUIDialog::s_nOpenDialogs > 0) {
                    for (char c : std::string("tester")) platform->QueueMessage(EPlatformMessage::Char, c);
                    Key(*platform, iq::window::VK_RETURN, 0x1C);
                    Next();
                }
                break;
            case 1:  // The main menu settled and the start-up's lines gone: its picture before the key, then F9.
                if (CUIDialog::s_nOpenDialogs != 0 || CurrentPage() != "CGameMenuMain" ||
                    (frames <= kSettle && !LinesGone())) {
                    frames = 0;
                } else if (frames == kSettle) {
                    pictureWanted = 0;
                } else if (frames == kSettle + 2) {
                    Key(*platform, iq::window::VK_F1 + 8, 0x43);
                } else if (frames == kSettle + 2 + kShown) {
                    menuLine = PrintedLast(kNoSaveLine);
                    pictureWanted = 1;
                    Next();
                }
                break;
            case 2:  // The level started the console's way; the loading screen takes over.
                if (frames == 2) CCommands::ExecuteString(String("start_level 1"));
                if (menus.GetLoadingThreadState(nullptr) != 0) {
                    Next();
                } else if (frames > 300) {
                    Quit();
                }
                break;
            case 3:  // The continue prompt.
                if (menus.GetLoadingThreadState(nullptr) == 3 && menus.GetLoadingCountdown() <= 0.0f) {
                    Key(*platform, iq::window::VK_SPACE, 0x39);
                    Next();
                }
                break;
            case 4:  // In the level, once the lines printed on the way have gone: a picture, F9, a picture.
                if (!InLevel() || (frames <= kSettle && !LinesGone())) {
                    frames = 0;
                } else if (frames == kSettle) {
                    pictureWanted = 2;
                } else if (frames == kSettle + 2) {
                    Key(*platform, iq::window::VK_F1 + 8, 0x43);
                } else if (frames == kSettle + 2 + kShown) {
                    levelLine = PrintedLast(kNoSaveLine);
                    pictureWanted = 3;
                    Next();
                }
                break;
            case 5:
                if (frames == 3) Quit();
                break;
            default:
                break;
        }
    }
    void Next() {
        ++stage;
        frames = 0;
    }
    void Quit() {
        CCommands::ExecuteString(String("quit"));
        done = true;
    }

    int stage = 0;
    int frames = 0;
    bool done = false;
    bool inside = false;
    bool menuLine = false;
    bool levelLine = false;
    // The picture asked for at the next frame's end: 0 and 1 at the menu before and after F9, 2 and 3 in the
    // level; -1 for none.
    int pictureWanted = -1;
    CBackBufferImage pictures[4];
};

// Without the render thread the main thread draws each frame inside EndFrame: on entry the back buffer holds the
// frame presented last.
void OnTrace(void* context, const char* callee, const char*) {
    auto* watch = static_cast<CLinesWatch*>(context);
    if (std::strcmp(callee, "EndFrame") == 0) {
        const int wanted = watch->pictureWanted;
        if (wanted >= 0 && wanted < 4 && watch->pictures[wanted].Read()) watch->pictureWanted = -1;
        return;
    }
    if (watch->inside || std::strcmp(callee, "CAnimatixManager::Update") != 0) return;
    watch->inside = true;
    watch->OnFrame();
    watch->inside = false;
}

int PlayRun() {
    setenv("IQ_PLATFORM", "headless", 1);
    setenv("IQ_GFX", "gl", 1);
    setenv("IQ_MAX_FRAMES", std::to_string(kFrameCap).c_str(), 1);
    r_render_thread.SetInt(0);
    r_fullscreen.SetInt(0);
    r_fullscreen_modes.Set(String("960x540"));
    std::ofstream("autoexec.cfg") << "g_autopause_enabled 0\n";
    CLinesWatch watch;
    SetShellCallSink(&OnTrace, &watch);
    char program[] = "korvane";
    char* argv[] = {program, nullptr};
    const int code = GameMain(1, argv);
    SetShellCallSink(nullptr, nullptr);

    EXPECT_EQ(code, 0);
    if (watch.pictures[0].pixels.empty() && watch.stage >= 2) return kNoDevice;
    EXPECT_EQ(watch.stage, 5) << "the run stopped early";
    for (const CBackBufferImage& picture : watch.pictures) EXPECT_FALSE(picture.pixels.empty());
    // The key printed the line each time, and the picture shows it where it showed nothing red before.
    EXPECT_TRUE(watch.menuLine);
    EXPECT_TRUE(watch.levelLine);
    if (::testing::Test::HasFailure()) return 1;
    EXPECT_EQ(RedPixelsTopLeft(watch.pictures[0]), 0u) << "red at the menu's top-left before the key";
    EXPECT_GT(RedPixelsTopLeft(watch.pictures[1]), 40u) << "no red line over the main menu";
    EXPECT_EQ(RedPixelsTopLeft(watch.pictures[2]), 0u) << "red at the level's top-left before the key";
    EXPECT_GT(RedPixelsTopLeft(watch.pictures[3]), 40u) << "no red line in the level";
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
    GameFolder::CopyData(std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data", game / "data");

    const int drawn = GameRun::Spawn(kRunVariable, kTestName, 1, game);
    const char* require = std::getenv("IQ_REQUIRE_GL");
    const bool skip = drawn == kNoDevice && !(require && std::strcmp(require, "1") == 0);
    if (!skip) {
        EXPECT_EQ(drawn, kPlayed) << (drawn == kNoDevice ? "no OpenGL device" : "the drawn run failed");
    }
    if (skip) GTEST_SKIP() << "no OpenGL device here";
}
