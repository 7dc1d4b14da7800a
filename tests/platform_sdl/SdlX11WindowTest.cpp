// The SDL window layer on a real X server. ctest runs these under xvfb-run with IQ_TEST_X11 set; without
// it they skip, so a developer's desktop never sees the window or the warped pointer.
#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/os/Clock.h"

using namespace iq::window;
using iq::sdl::CSdlPlatform;

namespace {

// Checks on a real X server what the dummy driver cannot show: window frames, the actual pointer
// position and cursors. SetUp opens the platform and a 640 by 480 window and lets the first
// messages pass. The server answers moves and resizes later, so a test makes the call and then
// uses WaitFor to pump messages until the matching one arrives, and reads the rectangles after
// that. The cursor, bitmap and clipboard tests compare directly with SDL's own state.
class SdlX11Window : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp before the platform is initialised, and gtest then does not
        // run the test body.
        if (getenv("IQ_TEST_X11") == nullptr) {
            GTEST_SKIP() << "runs under xvfb-run (IQ_TEST_X11)";
        }
        iq::sdl::SSdlPlatformOptions options;
        options.videoDriver = "x11";
        options.imageFolder = IQ_GAME_IMAGE_DIR;
        ASSERT_TRUE(platform.Init(options)) << platform.InitError();
        SGameWindowDesc desc;
        desc.title = "Korvane";
        desc.x = 100;
        desc.y = 80;
        desc.clientWidth = 640;
        desc.clientHeight = 480;
        ASSERT_TRUE(platform.CreateGameWindow(desc)) << SDL_GetError();
        // Takes in the messages of creating and showing the window, so that a later wait does not
        // mistake an early Move or Size for its own.
        WaitFor(EPlatformMessage::None, 200);
    }

    // Pumps messages until one of `kind` arrives (true) or the time runs out; None pumps for the time.
    bool WaitFor(EPlatformMessage kind, int milliseconds, SPlatformMessage* found = nullptr) {
        // Converts milliseconds to counter ticks, multiplying first so that the division loses
        // nothing that matters: 200 ms is a fifth of the frequency.
        int64_t end = iq::os::PerformanceCounter() + iq::os::PerformanceFrequency() * milliseconds / 1000;
        while (iq::os::PerformanceCounter() < end) {
            SPlatformMessage message;
            // Messages ahead of the wanted one are discarded and those behind it stay queued, so
            // waits must follow the order in which the messages arrive.
            while (platform.NextMessage(message)) {
                if (kind != EPlatformMessage::None && message.kind == kind) {
                    if (found != nullptr) {
                        *found = message;
                    }
                    return true;
                }
            }
            // Gives the X server time to answer instead of spinning.
            iq::os::SleepMs(5);
        }
        return false;
    }

    CSdlPlatform platform;
};

}  // namespace

TEST_F(SdlX11Window, RectanglesFollowTheWindow) {
    SPlatformRect client = platform.GetGameClientRect();
    SPlatformRect outer = platform.GetGameWindowRect();
    SPlatformRect insets = platform.GetFrameInsets();
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);
    // Insets are the thickness of the frame on each side, so the outer edge lies that far outside
    // the client edge. With no window manager they may be 0 and both rectangles agree.
    EXPECT_EQ(outer.left, client.left - insets.left);
    EXPECT_EQ(outer.bottom, client.bottom + insets.bottom);

    platform.MoveGameWindow(200, 150);
    SPlatformMessage moved;
    ASSERT_TRUE(WaitFor(EPlatformMessage::Move, 2000, &moved));
    // Read again after the move, because a frame may have been added or changed since the first
    // look.
    insets = platform.GetFrameInsets();
    // MoveGameWindow places the outer corner, while the message reports the client area. With a
    // left frame of 4 pixels the message would say 204, and 204 - 4 = 200.
    EXPECT_EQ(moved.a - insets.left, 200) << "the message carries the client area's corner";
    EXPECT_EQ(moved.b - insets.top, 150);
    EXPECT_EQ(platform.GetGameWindowRect().left, 200);
    EXPECT_EQ(platform.GetGameWindowRect().top, 150);

    platform.SetGameWindowClientSize(800, 600);
    SPlatformMessage sized;
    ASSERT_TRUE(WaitFor(EPlatformMessage::Size, 2000, &sized));
    // Width and height are the second and third values of a Size message; the first holds the size
    // kind.
    EXPECT_EQ(sized.b, 800);
    EXPECT_EQ(sized.c, 600);
}

TEST_F(SdlX11Window, WarpClipRelativeModeAndCursors) {
    SPlatformRect client = platform.GetGameClientRect();
    platform.SetCursorPos(client.left + 10, client.top + 20);
    int32_t x = 0;
    int32_t y = 0;
    platform.GetCursorPos(x, y);
    EXPECT_EQ(x, client.left + 10);
    EXPECT_EQ(y, client.top + 20);

    SPlatformRect outer = platform.GetGameWindowRect();
    platform.ClipCursor(&outer);
    // Checks just that some confinement is set, since the frame's size depends on the server.
    EXPECT_NE(SDL_GetWindowMouseRect(platform.GetSdlWindow()), nullptr);
    platform.ClipCursor(nullptr);
    EXPECT_EQ(SDL_GetWindowMouseRect(platform.GetSdlWindow()), nullptr);

    platform.SetRelativeMouseMode(true);
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    platform.SetRelativeMouseMode(false);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    platform.ReleaseCapture();

    for (int32_t resource : {104, 105, 106}) {
        PlatformCursor arrow = platform.LoadCursorImage(resource);
        ASSERT_NE(arrow, 0u) << resource << ": " << SDL_GetError();
        platform.SetCursor(arrow);
        // The handle is the SDL_Cursor pointer itself stored as an integer, so it can be compared
        // with SDL's current cursor.
        EXPECT_EQ(SDL_GetCursor(), reinterpret_cast<SDL_Cursor*>(arrow));
    }
    // Handle 0 brings back SDL's default cursor.
    platform.SetCursor(0);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

TEST_F(SdlX11Window, ArrowBitmapsSystemCursorsAndClipboard) {
    for (int32_t resource : {104, 105, 106}) {
        uintptr_t bitmap = platform.LoadBitmapImage(resource);
        ASSERT_NE(bitmap, 0u) << resource;
        SPlatformBitmap image;
        ASSERT_TRUE(platform.ReadBitmapPixels(bitmap, image));
        ASSERT_GT(image.width, 1);
        EXPECT_NE(image.pixels[0], 0u) << "the tip is drawn";
        // The last pixel of the first row, outside the arrow. Bitmaps have no transparency here,
        // so the ground reads as 0.
        EXPECT_EQ(image.pixels[size_t(image.width) - 1], 0u) << "the ground is black";
        std::vector<uint8_t> transparent(image.pixels.size(), 0);
        PlatformCursor cursor = platform.CreateColorCursor(image, transparent, 0, 0);
        EXPECT_NE(cursor, 0u) << SDL_GetError();
    }
    SPlatformBitmap unknown;
    // A number that was never handed out as a bitmap handle must be refused, not used as a
    // pointer.
    EXPECT_FALSE(platform.ReadBitmapPixels(12345, unknown));
    for (ESystemCursor kind :
         {ESystemCursor::Arrow, ESystemCursor::SizeNorthSouth, ESystemCursor::SizeNorthEastSouthWest}) {
        EXPECT_NE(platform.LoadSystemCursor(kind), 0u);
    }

    // The game's text is in code page 1252, while SDL's clipboard holds UTF-8: the bytes 0x80 and
    // 0xE9 must be converted on the way in.
    ASSERT_TRUE(platform.SetClipboardText("\x80 caf\xE9"));
    char* utf8 = SDL_GetClipboardText();
    EXPECT_STREQ(utf8, "\xE2\x82\xAC caf\xC3\xA9");
    // SDL hands out a copy that the caller must release with SDL_free, so the comparison comes
    // first.
    SDL_free(utf8);
    // Reading back through the platform converts the other way and must restore the original
    // bytes.
    EXPECT_EQ(platform.GetClipboardText(), "\x80 caf\xE9");
}
