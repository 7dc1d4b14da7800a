// The headless window layer: the keyboard poll, the cursor's display count, the call record, the window
// rectangle and the manual clock.
#include "platform/window/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include "platform/window/VirtualKeys.h"

using namespace iq::window;

namespace {

// Delivers every queued message, as the engine's pump does.
void Pump(CHeadlessPlatform& platform) {
    // Key state changes when NextMessage hands a message out, not when it is queued, so the tests
    // pump before they ask for it.
    SPlatformMessage message;
    while (platform.NextMessage(message)) {}
}

}  // namespace

// Checks first in, first out, the arguments carried along, and a false result once the queue is
// drained.
TEST(HeadlessPlatform, QueuedMessagesComeOutInOrderThenNothing) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    platform.QueueMessage(EPlatformMessage::KeyDown, 'A', 0x1E);
    platform.QueueMessage(EPlatformMessage::Char, 'a');
    SPlatformMessage message;
    ASSERT_TRUE(platform.NextMessage(message));
    EXPECT_EQ(message.kind, EPlatformMessage::KeyDown);
    EXPECT_EQ(message.a, 'A');
    EXPECT_EQ(message.b, 0x1E);
    ASSERT_TRUE(platform.NextMessage(message));
    EXPECT_EQ(message.kind, EPlatformMessage::Char);
    EXPECT_FALSE(platform.NextMessage(message));
}

TEST(HeadlessPlatform, AsyncKeyStateLatchesAPressReleasedBetweenQueries) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    platform.QueueMessage(EPlatformMessage::KeyDown, VK_SPACE, 0x39);
    Pump(platform);
    // Bit 0x8000 means the key is down now, and bit 1 means it was pressed since the last query.
    // Asking clears only the second, so a held key then reads 0x8000.
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SPACE), 0x8001);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SPACE), 0x8000);  // the latch went with the first query

    // The key is still down from above, so it is released first. The press and release that follow
    // both fall between two queries: the key reads as up, yet the latch still reports 1, once.
    platform.QueueMessage(EPlatformMessage::KeyUp, VK_SPACE, 0x39);
    platform.QueueMessage(EPlatformMessage::KeyDown, VK_SPACE, 0x39);
    platform.QueueMessage(EPlatformMessage::KeyUp, VK_SPACE, 0x39);
    Pump(platform);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SPACE), 1);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SPACE), 0);
}

TEST(HeadlessPlatform, AsyncKeyStateFollowsOnlyDeliveredMessages) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    platform.QueueMessage(EPlatformMessage::KeyDown, VK_SHIFT, 0x2A);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SHIFT), 0);  // queued, not delivered yet
    Pump(platform);
    // Uses up the press latch; otherwise the check below would read 1 instead of 0 after the
    // release.
    platform.GetAsyncKeyState(VK_SHIFT);
    // Lets the key go without any message, and the state must follow at once, with no pump.
    platform.ReleaseKeyUnseen(VK_SHIFT);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_SHIFT), 0);
}

// Button messages carry the logical button, while the key state is asked by physical button.
// Swapping exchanges left and right only: a left message then shows up under VK_RBUTTON, and the X
// button stays as it is.
TEST(HeadlessPlatform, AsyncKeyStateOfMouseButtonsAndOutOfRangeKeys) {
    struct Case {
        bool swapped;
        int32_t messageButton;
        int32_t physicalKey;
    };
    for (Case c : {Case{false, VK_LBUTTON, VK_LBUTTON}, Case{true, VK_LBUTTON, VK_RBUTTON},
                   Case{true, VK_RBUTTON, VK_LBUTTON}, Case{false, VK_MBUTTON, VK_MBUTTON},
                   Case{true, VK_XBUTTON1, VK_XBUTTON1}, Case{false, VK_XBUTTON2, VK_XBUTTON2}}) {
        // A new platform for each case keeps latches and the swap setting from carrying over.
        CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
        platform.SetMouseButtonsSwapped(c.swapped);
        platform.QueueMessage(EPlatformMessage::MouseButton, c.messageButton, 1);
        Pump(platform);
        EXPECT_EQ(platform.GetAsyncKeyState(c.physicalKey), 0x8001) << c.messageButton << " swapped " << c.swapped;
        platform.QueueMessage(EPlatformMessage::MouseButton, c.messageButton, 0);
        Pump(platform);
        // Reads 0 and not 1 because the query made while the button was down already took the
        // latch.
        EXPECT_EQ(platform.GetAsyncKeyState(c.physicalKey), 0);
    }
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    // Values just below and just above the range 0 to 255, and one whose low 16 bits are zero, so
    // cutting it to 16 bits would turn it into key 0. Their messages are delivered but must leave
    // no state.
    for (int32_t key : {-1, 256, 0x10000}) {
        platform.QueueMessage(EPlatformMessage::KeyDown, key, 0);
        Pump(platform);
        EXPECT_EQ(platform.GetAsyncKeyState(key), 0) << key;
    }
}

// ShowCursor returns the count after its change, and the loops test that value, so at least one
// call is made. Hiding from 3 goes 2, 1, 0, -1; hiding from -3 stops after one call at -4. Showing
// from 3 stops at 4, and from -3 it goes -2, -1, 0.
TEST(HeadlessPlatform, ShowCursorLoopsEndFromAnyStartingCount) {
    struct Case {
        int32_t start;
        bool show;
        int32_t endCount;
    };
    // The engine's loops: hide until the count is below 0, show until it is 0 or more.
    for (Case c : {Case{3, false, -1}, Case{-3, false, -4}, Case{3, true, 4}, Case{-3, true, 0}}) {
        CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
        // The count begins at 0, and the sign of the start value decides which of these two loops
        // runs.
        for (int32_t i = 0; i < c.start; ++i) platform.ShowCursor(true);
        for (int32_t i = 0; i > c.start; --i) platform.ShowCursor(false);
        ASSERT_EQ(platform.CursorDisplayCount(), c.start);
        if (c.show) {
            while (platform.ShowCursor(true) < 0) {}
        } else {
            while (platform.ShowCursor(false) >= 0) {}
        }
        EXPECT_EQ(platform.CursorDisplayCount(), c.endCount) << c.start << (c.show ? " show" : " hide");
    }
}

TEST(HeadlessPlatform, RecordsCursorCallsInOrderAndClipsTheCursor) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    SPlatformRect clip{0, 0, 1280, 720};
    platform.SetCursorPos(640, 360);
    platform.ClipCursor(&clip);
    platform.ShowCursor(false);
    platform.SetRelativeMouseMode(true);
    platform.SetCursor(7);
    platform.ReleaseCapture();
    platform.SetCursorPos(5000, -20);
    int32_t x = 0, y = 0;
    platform.GetCursorPos(x, y);
    // The right and bottom edges of the clip lie outside it, so 5000 becomes 1279 and -20 becomes
    // 0. The call record still keeps the values as they were asked for.
    EXPECT_EQ(x, 1279);
    EXPECT_EQ(y, 0);
    // Null lifts the clip, so the same 5000 is kept by the next move.
    platform.ClipCursor(nullptr);
    platform.MoveCursorByUser(5000, -20);  // the user's moves are not recorded
    platform.GetCursorPos(x, y);
    EXPECT_EQ(x, 5000);
    EXPECT_EQ(platform.GetCursor(), PlatformCursor(7));

    // Only calls that act on the platform appear, in call order; the position and cursor queries
    // leave no entry.
    std::vector<std::string> expected = {"SetCursorPos(640, 360)",
                                         "ClipCursor(0, 0, 1280, 720)",
                                         "ShowCursor(false)",
                                         "SetRelativeMouseMode(true)",
                                         "SetCursor(7)",
                                         "ReleaseCapture()",
                                         "SetCursorPos(5000, -20)",
                                         "ClipCursor(none)"};
    EXPECT_EQ(platform.RecordedCalls(), expected);
}

TEST(HeadlessPlatform, TheGameWindowIsARectangleAtTheOrigin) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    EXPECT_EQ(platform.GetGameWindowRect(), SPlatformRect{});
    // The requested position of 40, 50 has no effect: the window starts at the origin, and without
    // a frame its size is the client size.
    ASSERT_TRUE(platform.CreateGameWindow({.title = "t", .x = 40, .y = 50, .clientWidth = 1280, .clientHeight = 720}));
    // A second window is refused while the first exists, and the message check below shows that
    // the attempt queues no Create of its own.
    EXPECT_FALSE(platform.CreateGameWindow({.clientWidth = 640, .clientHeight = 480}));
    SPlatformMessage message;
    ASSERT_TRUE(platform.NextMessage(message));
    EXPECT_EQ(message.kind, EPlatformMessage::Create);
    EXPECT_FALSE(platform.NextMessage(message));
    EXPECT_EQ(platform.GetGameWindowRect(), (SPlatformRect{0, 0, 1280, 720}));

    // A frame moves the client area in and grows the window; full screen has none.
    platform.SetFrameInsets({8, 31, 8, 8});
    platform.MoveGameWindow(100, 200);
    platform.SetGameWindowClientSize(800, 600);
    // The insets are added around the 800 by 600 client area: 8 + 800 + 8 = 816 wide and 31 + 600
    // + 8 = 639 high, giving right 916 and bottom 839. The client area starts at 100 + 8 and 200 +
    // 31.
    EXPECT_EQ(platform.GetGameWindowRect(), (SPlatformRect{100, 200, 916, 839}));
    EXPECT_EQ(platform.GetGameClientRect(), (SPlatformRect{108, 231, 908, 831}));
    platform.SetGameWindowFullScreen(true);
    EXPECT_EQ(platform.GetFrameInsets(), SPlatformRect{});
    // Full screen drops the frame and moves the window to the origin but keeps the client size.
    EXPECT_EQ(platform.GetGameClientRect(), (SPlatformRect{0, 0, 800, 600}));

    platform.DestroyGameWindow();
    ASSERT_TRUE(platform.NextMessage(message));
    EXPECT_EQ(message.kind, EPlatformMessage::Destroy);
    EXPECT_FALSE(platform.HasGameWindow());
}

TEST(HeadlessPlatform, ManualClockMovesOnlyWhenTold) {
    CHeadlessPlatform platform = CHeadlessPlatform::MakeForTests();
    int64_t start = platform.PerformanceCounter();
    EXPECT_EQ(platform.PerformanceCounter(), start);
    platform.Sleep(100);
    platform.AdvanceClock(0.25);
    platform.AdvanceClock(-1.0);
    // Sleep(100) adds 0.1 s, AdvanceClock adds 0.25 s, and the negative step is ignored, which
    // makes 0.35 s. Multiplying before dividing keeps the integer result from falling to 0.
    EXPECT_EQ(platform.PerformanceCounter() - start, platform.PerformanceFrequency() * 35 / 100);
}
