// The SDL window layer under SDL's dummy video driver: the game window, pushed events as messages, the key
// poll, closing, cursor calls, images, message boxes and controllers coming and going.
#include "platform/sdl/SdlPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SdlTestEvents.h"
#include "SdlVirtualPad.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "platform/os/MessageBox.h"
#include "platform/sdl/SdlPadBackend.h"
#include "platform/window/VirtualKeys.h"

using namespace SdlTestEvents;
using namespace iq::window;
using iq::sdl::CSdlPlatform;
using Messages = std::vector<SPlatformMessage>;

namespace {

// Runs the window layer without a display and checks both directions: SDL events pushed into the
// queue must come out of NextMessage as platform messages, and platform calls must show in SDL's
// own state. Most window tests follow one order: CreateWindow, a Drain that discards the messages
// of creation, then Push or a platform call, and a Drain whose result is compared with a list
// built by Msg. The fixture owns one platform per test, and SDL's event queue is flushed before
// and after. The clipboard conversions at the end need no platform and use no fixture.
class SdlPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        iq::sdl::SSdlPlatformOptions options;
        options.videoDriver = "dummy";
        options.imageFolder = IQ_GAME_IMAGE_DIR;
        ASSERT_TRUE(platform.Init(options)) << platform.InitError();
        // Starting SDL may queue events of its own; without the flush they would turn up among a
        // test's messages.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // Returns the result instead of asserting it, so that a test can also expect a second window
    // to be refused. The client area covers 40..840 by 30..630.
    bool CreateWindow() {
        SGameWindowDesc desc;
        desc.title = "Korvane";
        desc.x = 40;
        desc.y = 30;
        desc.clientWidth = 800;
        desc.clientHeight = 600;
        return platform.CreateGameWindow(desc);
    }

    // SDL copies the event into its queue, so the address of the parameter is enough. A result of
    // 1 means queued; 0 would mean an event filter dropped it.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }

    // Every pending message, optionally only those of some kinds.
    Messages Drain(std::initializer_list<EPlatformMessage> kinds = {}) {
        Messages out;
        SPlatformMessage message;
        // Runs until the queue is empty. Messages of other kinds are consumed and lost, so a
        // second Drain cannot find them.
        while (platform.NextMessage(message)) {
            // An empty list of kinds accepts everything.
            bool wanted = kinds.size() == 0;
            for (EPlatformMessage kind : kinds) {
                wanted = wanted || message.kind == kind;
            }
            if (wanted) {
                out.push_back(message);
            }
        }
        return out;
    }

    uint32_t WindowId() const { return SDL_GetWindowID(platform.GetSdlWindow()); }

    CSdlPlatform platform;
};

}  // namespace

TEST_F(SdlPlatform, GameWindowLifecycleAndRectangles) {
    EXPECT_EQ(platform.GetGameClientRect(), SPlatformRect{});
    ASSERT_TRUE(CreateWindow());
    EXPECT_FALSE(CreateWindow()) << "one game window only";
    SPlatformMessage first;
    ASSERT_TRUE(platform.NextMessage(first));
    EXPECT_EQ(first.kind, EPlatformMessage::Create);
    EXPECT_STREQ(SDL_GetWindowTitle(platform.GetSdlWindow()), "Korvane");

    // The dummy driver draws no frame: the window is its client area.
    EXPECT_EQ(platform.GetFrameInsets(), SPlatformRect{});
    // Right and bottom are position plus size: 40 + 800 = 840 and 30 + 600 = 630.
    EXPECT_EQ(platform.GetGameClientRect(), (SPlatformRect{40, 30, 840, 630}));
    EXPECT_EQ(platform.GetGameWindowRect(), platform.GetGameClientRect());
    Drain();
    platform.MoveGameWindow(100, 120);
    // Repeats the same position on purpose: the list below holds one Move for the two calls.
    platform.MoveGameWindow(100, 120);
    platform.SetGameWindowClientSize(1024, 768);
    // Resizing keeps the top-left corner: 100 + 1024 = 1124 and 120 + 768 = 888.
    EXPECT_EQ(platform.GetGameClientRect(), (SPlatformRect{100, 120, 1124, 888}));
    EXPECT_EQ(Drain({EPlatformMessage::Move, EPlatformMessage::Size}),
              (Messages{Msg(EPlatformMessage::Move, 100, 120),
                        Msg(EPlatformMessage::Size, int32_t(ESizeKind::Restored), 1024, 768)}))
        << "one move for a move that changed something, as on Windows";
    int minWidth = 0;
    int minHeight = 0;
    SDL_GetWindowMinimumSize(platform.GetSdlWindow(), &minWidth, &minHeight);
    EXPECT_EQ(minWidth, 640);
    EXPECT_EQ(minHeight, 480);
    // By default SDL adds a quit event when its last window is closed. With the hint at 0 a close
    // request stays a Close and nothing more.
    EXPECT_EQ(std::string(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE)), "0");

    platform.DestroyGameWindow();
    EXPECT_FALSE(platform.HasGameWindow());
    EXPECT_EQ(Drain({EPlatformMessage::Destroy}), Messages{Msg(EPlatformMessage::Destroy)});
    EXPECT_EQ(platform.GetGameWindowRect(), SPlatformRect{});
}

TEST_F(SdlPlatform, PushedEventsBecomeMessagesAndFeedTheKeyPoll) {
    ASSERT_TRUE(CreateWindow());
    Drain();
    Push(Key(SDL_SCANCODE_A, true));
    Push(Text("a"));
    SDL_Event press = Of(SDL_MOUSEBUTTONDOWN);
    press.button.button = SDL_BUTTON_RIGHT;
    Push(press);
    // The key message carries the virtual key 'A' and the hardware scan code 0x1E; the mouse
    // message carries the button's virtual key and 1 for pressed.
    EXPECT_EQ(Drain(), (Messages{Msg(EPlatformMessage::KeyDown, 'A', 0x1E), Msg(EPlatformMessage::Char, 'a'),
                                 Msg(EPlatformMessage::MouseButton, VK_RBUTTON, 1)}));
    // As in Win32, bit 0x8000 means held now and bit 0x0001 pressed since the last poll. The first
    // poll uses up the low bit, so the second returns 0x8000.
    EXPECT_EQ(platform.GetAsyncKeyState('A'), 0x8001);
    EXPECT_EQ(platform.GetAsyncKeyState('A'), 0x8000);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_RBUTTON), 0x8001);
    Push(Key(SDL_SCANCODE_A, false));
    Drain();
    // Neither held nor pressed since the last poll, so both bits are clear.
    EXPECT_EQ(platform.GetAsyncKeyState('A'), 0);

    // Left Alt held: text is not typed until it is let go.
    Push(Key(SDL_SCANCODE_LALT, true, KMOD_LALT));
    Push(Text("x"));
    Push(Key(SDL_SCANCODE_LALT, false));
    Push(Text("y"));
    // The four events are handled in the order pushed: 'x' arrives between Alt's press and release
    // and is dropped, 'y' comes after the release.
    EXPECT_EQ(Drain({EPlatformMessage::Char}), Messages{Msg(EPlatformMessage::Char, 'y')});
}

TEST_F(SdlPlatform, ClosingTheWindowIsOneCloseAndNoQuit) {
    ASSERT_TRUE(CreateWindow());
    Drain();
    Push(Window(SDL_WINDOWEVENT_CLOSE, WindowId()));
    EXPECT_EQ(Drain({EPlatformMessage::Close, EPlatformMessage::Quit}), Messages{Msg(EPlatformMessage::Close)});
    // A quit that SDL reports itself, as opposed to a closed window, does become a Quit message.
    Push(Of(SDL_QUIT));
    EXPECT_EQ(Drain(), Messages{Msg(EPlatformMessage::Quit)});
}

TEST_F(SdlPlatform, ClosingTheWindowEndsTheRun) {
    CInputManager input;
    CMouseCapture capture;
    CGamepad pad;
    // The system gets pointers to these objects, so they are declared before it and destroyed
    // after it.
    CSystem system(CSystem::SServices{&platform, &input, &capture, &pad});
    ASSERT_TRUE(CreateWindow());
    // The first pump delivers the waiting Create message, which sets m_windowCreated.
    system.PumpMessages();
    EXPECT_TRUE(system.m_windowCreated);
    // Set by hand because the test pumps messages itself instead of going through a run of the
    // system; otherwise the final check could pass without the close having done anything.
    system.m_running = true;
    Push(Window(SDL_WINDOWEVENT_CLOSE, WindowId()));
    system.PumpMessages();
    EXPECT_FALSE(system.m_running);
}

TEST_F(SdlPlatform, AWarpGivesNoRawDelta) {
    ASSERT_TRUE(CreateWindow());
    Drain();
    SPlatformRect client = platform.GetGameClientRect();
    // The position is in screen coordinates and the message in client ones: the window starts at
    // (40, 30), so (140, 80) arrives as (100, 50). The jump must not count as mouse movement,
    // hence no RawMouse.
    platform.SetCursorPos(client.left + 100, client.top + 50);
    EXPECT_EQ(Drain({EPlatformMessage::RawMouse, EPlatformMessage::MouseMove}),
              Messages{Msg(EPlatformMessage::MouseMove, 100, 50)});
    // A real motion of 3 after the warp does give a raw delta, so the warp does not silence the
    // ones that follow.
    Push(Motion(103, 50, 3, 0));
    EXPECT_EQ(Drain({EPlatformMessage::RawMouse}), Messages{Msg(EPlatformMessage::RawMouse, 3, 0)});
}

TEST_F(SdlPlatform, CursorDisplayCountCaptureAndClipping) {
    ASSERT_TRUE(CreateWindow());
    // A counter as in Win32: hiding subtracts one, showing adds one, and the cursor is visible
    // from 0 up. After two hides one show reaches just -1, so it stays hidden.
    EXPECT_EQ(platform.ShowCursor(false), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(platform.ShowCursor(false), -2);
    EXPECT_EQ(platform.ShowCursor(true), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(platform.ShowCursor(true), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    platform.SetRelativeMouseMode(true);
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    platform.SetRelativeMouseMode(false);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());

    // A clip over the whole window, frame included, confines to the client area.
    SPlatformRect over = platform.GetGameWindowRect();
    // Pushes the clip 8 pixels past the left and bottom edges. SDL's rectangle is relative to the
    // window, so the result must be cut back to 0, 0, 800, 600.
    over.left -= 8;
    over.bottom += 8;
    platform.ClipCursor(&over);
    const SDL_Rect* area = SDL_GetWindowMouseRect(platform.GetSdlWindow());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->x, 0);
    EXPECT_EQ(area->y, 0);
    EXPECT_EQ(area->w, 800);
    EXPECT_EQ(area->h, 600);
    SPlatformRect inner{60, 50, 140, 90};
    platform.ClipCursor(&inner);
    area = SDL_GetWindowMouseRect(platform.GetSdlWindow());
    ASSERT_NE(area, nullptr);
    // Screen to client: 60 - 40 = 20 and 50 - 30 = 20. The size comes from the edges: 140 - 60 =
    // 80 and 90 - 50 = 40.
    EXPECT_EQ(area->x, 20);
    EXPECT_EQ(area->y, 20);
    EXPECT_EQ(area->w, 80);
    EXPECT_EQ(area->h, 40);
    platform.ClipCursor(nullptr);
    EXPECT_EQ(SDL_GetWindowMouseRect(platform.GetSdlWindow()), nullptr);
    platform.ReleaseCapture();
}

TEST_F(SdlPlatform, IconAndCursorImagesComeFromTheGameFolder) {
    uintptr_t icon = platform.LoadIconImage(107);
    ASSERT_NE(icon, 0u);
    // The icon handle is an SDL_Surface pointer stored as an integer.
    EXPECT_EQ(reinterpret_cast<SDL_Surface*>(icon)->w, 32);
    EXPECT_EQ(platform.LoadIconImage(108), 0u) << "a missing image is a null handle";
    // The dummy driver has no cursors (the X11 test makes them); the files must still be arrows whose tip
    // is the top-left pixel, on a transparent ground.
    EXPECT_EQ(platform.LoadCursorImage(104), 0u);
    for (int32_t resource : {104, 105, 106}) {
        std::string path = std::string(IQ_GAME_IMAGE_DIR) + "/cursor_" + std::to_string(resource) + ".bmp";
        SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
        ASSERT_NE(loaded, nullptr) << path;
        // Converted to one known format, so that the checks below can rely on alpha being the top
        // byte whatever the file holds. The result is a new surface, so the loaded one is freed
        // right away.
        SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(image, nullptr);
        const uint32_t* pixels = static_cast<const uint32_t*>(image->pixels);
        EXPECT_EQ(pixels[0], 0xFF000000u) << resource << ": opaque black tip";
        // Index width - 1 is the last pixel of the first row; the shift leaves its alpha.
        EXPECT_EQ(pixels[image->w - 1] >> 24, 0u) << resource << ": transparent corner";
        SDL_FreeSurface(image);
    }

    SGameWindowDesc desc;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    desc.icon = icon;
    EXPECT_TRUE(platform.CreateGameWindow(desc));
}

TEST_F(SdlPlatform, MessageBoxesShowOverTheWindowWhileItExists) {
    // Only whether a box would be shown is checked; none is opened.
    const char* ci = getenv("CI");
    // The text is copied because changing the environment may invalidate what getenv returned.
    // Afterwards `ci` serves just to tell whether the variable was set.
    std::string savedCi = ci != nullptr ? ci : "";
    unsetenv("CI");
    // Without a window a box may not block; the same must hold again once the window is destroyed.
    EXPECT_FALSE(iq::os::MessageBoxesMayBlock());
    ASSERT_TRUE(CreateWindow());
    EXPECT_TRUE(iq::os::MessageBoxesMayBlock());
    setenv("CI", "1", 1);
    EXPECT_FALSE(iq::os::MessageBoxesMayBlock()) << "never blocking under CI";
    unsetenv("CI");
    platform.DestroyGameWindow();
    EXPECT_FALSE(iq::os::MessageBoxesMayBlock());
    if (ci != nullptr) {
        setenv("CI", savedCi.c_str(), 1);
    }
}

TEST_F(SdlPlatform, ControllersAreOpenedAndClosedBeforeDeviceChange) {
    iq::sdl::CSdlPadBackend pad;
    ASSERT_TRUE(pad.Init());
    platform.AttachPadBackend(&pad);
    bool openAtDeviceChange = false;
    auto pumpUntilDeviceChange = [&]() {
        SPlatformMessage message;
        int changes = 0;
        // Despite the lambda's name the loop does not stop at a device change: it empties the
        // queue and counts them, so a doubled message would show.
        while (platform.NextMessage(message)) {
            if (message.kind == EPlatformMessage::DeviceChange) {
                ++changes;
                // Sampled while the message is being handled. This proves the order: the backend
                // has already opened or closed the controller when the game hears of the change.
                openAtDeviceChange = pad.HasController();
            }
        }
        return changes;
    };

    CSdlVirtualPad controller;
    // SDL announces a new controller both as a joystick and as a game controller, yet one message
    // must come out.
    EXPECT_EQ(pumpUntilDeviceChange(), 1);
    EXPECT_TRUE(openAtDeviceChange);
    iq::pad::SPadState state;
    EXPECT_EQ(pad.GetState(0, state), iq::pad::kPadSuccess);

    controller.Detach();
    EXPECT_EQ(pumpUntilDeviceChange(), 1);
    EXPECT_FALSE(openAtDeviceChange);
    EXPECT_EQ(pad.GetState(0, state), iq::pad::kPadNotConnected);
    // The backend is a local and is destroyed before the fixture's platform, so the platform must
    // let go of its pointer first.
    platform.AttachPadBackend(nullptr);
}

TEST(SdlClipboardText, ConvertsBetweenTheCodePageAndUtf8) {
    struct SCase {
        const char* cp1252;
        const char* utf8;
    };
    const SCase cases[] = {
        {"plain", "plain"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"\x80\x99", "\xE2\x82\xAC\xE2\x84\xA2"},
        {"", ""},
    };
    // Each pair is checked in both directions. One byte can become several: 0xE9 is two bytes in
    // UTF-8 and 0x80 is three.
    for (const SCase& c : cases) {
        EXPECT_EQ(iq::sdl::Cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
        EXPECT_EQ(iq::sdl::Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
    }
    // What the code page cannot hold is dropped: a CJK character, an unassigned byte, a broken sequence.
    EXPECT_EQ(iq::sdl::Utf8ToCp1252("a\xE4\xB8\xAD"
                                    "b\xC3"),
              "ab");
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the \x escape.
    EXPECT_EQ(iq::sdl::Cp1252ToUtf8("a\x81"
                                    "b"),
              "ab");
}
