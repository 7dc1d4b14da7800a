// The window procedure: which messages queue which input events, and what the others change or call.
#include "SystemFixture.h"

#include "platform/window/VirtualKeys.h"

namespace {

using SystemWindowProc = SystemFixture;
using iq::window::EPlatformMessage;
using iq::window::ESizeKind;
using iq::window::SPlatformMessage;
using namespace iq::window;

// Holds the four numbers of an input event in a form that can be compared and listed in braces. In
// the rows below, type 1 is a key or button with value 1 for down and 0 for up, type 2 is a
// character and type 3 is a mouse movement.
struct Ev {
    int32_t type, code, value, extra;
    bool operator==(const Ev&) const = default;
};

// Lets the test library print events when a comparison fails. It is found through the namespace of
// Ev, so the two have to stay together.
std::ostream& operator<<(std::ostream& out, const Ev& e) {
    return out << "(" << e.type << ", " << e.code << ", " << e.value << ", " << e.extra << ")";
}

// Takes the events out in the order they were queued and leaves the queue empty, so the next call
// returns only what came in between.
std::vector<Ev> Drain(CSystem& system) {
    std::vector<Ev> events;
    while (system.QueuedInputEventCount() > 0) {
        CInputEvent e = system.FetchInputEvent();
        events.push_back({e.type, e.code, e.value, e.extra});
    }
    return events;
}

SPlatformMessage Msg(EPlatformMessage kind, int32_t a = 0, int32_t b = 0, int32_t c = 0) { return {kind, a, b, c, 0}; }

}  // namespace

TEST_F(SystemWindowProc, KeyboardAndMouseMessagesQueueInputEvents) {
    const auto down = EPlatformMessage::KeyDown;
    const auto up = EPlatformMessage::KeyUp;
    const auto button = EPlatformMessage::MouseButton;
    const auto wheel = EPlatformMessage::MouseWheel;
    struct Case {
        const char* what;
        bool swapped;
        std::vector<SPlatformMessage> messages;
        std::vector<Ev> expected;
    };
    // A key event carries the game's key code and, in extra, the virtual key: 'A' becomes code 97
    // with extra 'A'. With swapped buttons the code still follows the message, 164 for the left,
    // while extra changes from 1 to 2. The wheel's distance is not used, only its sign: -360 gives
    // a single pair of 170, and both 0 and 120 give a pair of 171.
    const Case cases[] = {
        {"held key repeats are swallowed",
         false,
         {Msg(down, 'A', 0x1E), Msg(down, 'A', 0x1E), Msg(down, 'A', 0x1E), Msg(up, 'A', 0x1E)},
         {{1, 97, 1, 'A'}, {1, 97, 0, 'A'}}},
        {"a release without a queued press", false, {Msg(up, 'A', 0x1E)}, {}},
        {"the second shift queues nothing while the first is held",
         false,
         {Msg(down, VK_SHIFT, 0x2A), Msg(down, VK_SHIFT, 0x36)},
         {{1, 138, 1, VK_SHIFT}}},
        {"numeric pad digit", false, {Msg(down, VK_NUMPAD0 + 7, 0x47)}, {{1, 179, 1, VK_NUMPAD0 + 7}}},
        {"virtual key out of range", false, {Msg(down, 300, 0x1E), Msg(down, -1, 0x1E)}, {}},
        {"character", false, {Msg(EPlatformMessage::Char, 'q')}, {{2, 'q', 0, 0}}},
        {"buttons",
         false,
         {Msg(button, VK_LBUTTON, 1), Msg(button, VK_LBUTTON, 0), Msg(button, VK_RBUTTON, 1),
          Msg(button, VK_MBUTTON, 1), Msg(button, VK_XBUTTON1, 1), Msg(button, VK_XBUTTON1, 0),
          Msg(button, VK_XBUTTON2, 1)},
         {{1, 164, 1, 1},
          {1, 164, 0, 1},
          {1, 166, 1, 2},
          {1, 167, 1, 4},
          {1, 168, 1, 5},
          {1, 168, 0, 5},
          {1, 169, 1, 6}}},
        {"swapped buttons name the physical button in extra",
         true,
         {Msg(button, VK_LBUTTON, 1), Msg(button, VK_RBUTTON, 0)},
         {{1, 164, 1, 2}, {1, 166, 0, 1}}},
        {"one wheel pair per message",
         false,
         {Msg(wheel, -360), Msg(wheel, 0), Msg(wheel, 120)},
         {{1, 170, 1, 0}, {1, 170, 0, 0}, {1, 171, 1, 0}, {1, 171, 0, 0}, {1, 171, 1, 0}, {1, 171, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Every row gets a system of its own, because a key that one row leaves held would make
        // the next row's press look like a repeat and be swallowed.
        CSystem fresh(Services());
        fresh.m_mouseButtonsSwapped = c.swapped;
        for (const SPlatformMessage& m : c.messages) {
            fresh.WindowProc(m);
        }
        EXPECT_EQ(Drain(fresh), c.expected) << c.what;
    }
}

TEST_F(SystemWindowProc, DoubleClickNeedsTwoPressesCloseInTimeAndPlace) {
    // Sets the clock and the pointer directly, then sends a press and a release that carry no
    // position of their own.
    auto click = [&](double time, float x) {
        system.m_runningTime = time;
        input.m_cursorX = x;
        input.m_cursorY = 50.0f;
        system.WindowProc(Msg(EPlatformMessage::MouseButton, VK_LBUTTON, 1));
        system.WindowProc(Msg(EPlatformMessage::MouseButton, VK_LBUTTON, 0));
    };
    click(10.0, 100.0f);
    click(10.3, 102.0f);
    click(10.5, 102.0f);  // a third quick click makes no second double click
    // The second click comes 0.3 s later and 2 pixels away, so a down and up pair of code 165 is
    // queued between its press and its release. The third is only 0.2 s after the second, but a
    // press that completed a double click does not begin another.
    EXPECT_EQ(Drain(system), (std::vector<Ev>{{1, 164, 1, 1},
                                              {1, 164, 0, 1},
                                              {1, 164, 1, 1},
                                              {1, 165, 1, 0},
                                              {1, 165, 0, 0},
                                              {1, 164, 0, 1},
                                              {1, 164, 1, 1},
                                              {1, 164, 0, 1}}));

    // The pairs here each break one condition: 0.3 s apart but 10 pixels away, then in the same
    // place but 0.7 s apart.
    click(20.0, 100.0f);
    click(20.3, 110.0f);  // ten pixels away
    click(21.0, 110.0f);  // too late
    for (const Ev& e : Drain(system)) {
        EXPECT_NE(e.code, 165);
    }
}

TEST_F(SystemWindowProc, WindowMessagesKeepTheWindowVariablesAndCallTheirNeighbours) {
    // A frame of 8 pixels on the left and 31 on top lies between the window's corner and its
    // client area.
    platform.SetFrameInsets({8, 31, 8, 8});
    platform.SetMouseButtonsSwapped(true);
    iq::window::SGameWindowDesc desc;
    desc.x = 100;
    desc.y = 200;
    desc.clientWidth = 800;
    desc.clientHeight = 600;
    platform.CreateGameWindow(desc);
    r_fullscreen.SetInt(0);
    system.m_active = true;

    // The message gives the corner of the client area, while the variables store that of the
    // window: 108 - 8 = 100 and 231 - 31 = 200.
    system.WindowProc(Msg(EPlatformMessage::Move, 108, 231));
    EXPECT_EQ(r_win_pos_x.GetInt(), 100);
    EXPECT_EQ(r_win_pos_y.GetInt(), 200);
    EXPECT_TRUE(capture.m_captureWanted);
    // Set by hand so that the restoring size message has something to clear.
    system.m_minimised = true;
    system.WindowProc(Msg(EPlatformMessage::Size, int32_t(ESizeKind::Restored), 1024, 768));
    EXPECT_EQ(r_win_width.GetInt(), 1024);
    EXPECT_EQ(r_win_height.GetInt(), 768);
    EXPECT_FALSE(system.m_minimised);
    // The setting was given to the platform only, so the system has taken it over while handling
    // these messages.
    EXPECT_TRUE(system.m_mouseButtonsSwapped);
    // The move and the size change together apply the video mode once.
    EXPECT_EQ(TakeTrace(), (Trace{"ApplyVideoMode true"}));
    // The move re-read the window for the mouse capture.
    EXPECT_EQ(capture.m_windowRect, platform.GetGameWindowRect());
    EXPECT_EQ(capture.m_clientRect, platform.GetGameClientRect());

    // A read-only variable keeps its value.
    r_win_height.flags = 1;
    system.WindowProc(Msg(EPlatformMessage::Size, int32_t(ESizeKind::Maximised), 1920, 1080));
    EXPECT_EQ(r_win_width.GetInt(), 1920);
    EXPECT_EQ(r_win_height.GetInt(), 768);
    TakeTrace();

    // Full screen: the window variables stay, the centre is still recomputed.
    r_fullscreen.SetInt(1);
    // Cleared first, so that the check below shows a move in full screen does not ask for the
    // capture, as the one in a window did.
    capture.m_captureWanted = false;
    system.WindowProc(Msg(EPlatformMessage::Move, 0, 0));
    system.WindowProc(Msg(EPlatformMessage::Size, int32_t(ESizeKind::Restored), 640, 480));
    EXPECT_EQ(r_win_pos_x.GetInt(), 100);
    EXPECT_EQ(r_win_width.GetInt(), 1920);
    EXPECT_FALSE(capture.m_captureWanted);
    EXPECT_TRUE(TakeTrace().empty());

    system.WindowProc(Msg(EPlatformMessage::Size, int32_t(ESizeKind::Minimised), 0, 0));
    EXPECT_TRUE(system.m_minimised);
    // This kind of size message leaves the minimised state as it found it.
    system.WindowProc(Msg(EPlatformMessage::Size, int32_t(ESizeKind::MaxShow), 0, 0));
    EXPECT_TRUE(system.m_minimised);

    system.WindowProc(Msg(EPlatformMessage::Create));
    EXPECT_TRUE(system.m_windowCreated);
    system.WindowProc(Msg(EPlatformMessage::Destroy));
    EXPECT_FALSE(system.m_windowCreated);
}

TEST_F(SystemWindowProc, OtherMessagesCallTheirNeighbours) {
    struct Case {
        const char* what;
        SPlatformMessage message;
        int rawInput;
        const char* currentMenu;
        Trace expected;
        uint32_t queued = 0;  // mouse moves read by the capture
    };
    // Raw and ordinary mouse messages both report the same hand movement, so in mouse look the raw
    // input setting lets exactly one of the two through. The stereo rows show that the menu page
    // is always asked for, but only the video page is sent an event.
    const Case cases[] = {
        {"device change (the pad is polled)", Msg(EPlatformMessage::DeviceChange), 1, "", {}},
        {"raw mouse with raw input", Msg(EPlatformMessage::RawMouse, 3, -4), 1, "", {}, 1},
        {"raw mouse without", Msg(EPlatformMessage::RawMouse, 3, -4), 0, "", {}},
        {"mouse move without raw input", Msg(EPlatformMessage::MouseMove, 10, 20), 0, "", {}, 1},
        {"mouse move with", Msg(EPlatformMessage::MouseMove, 10, 20), 1, "", {}},
        {"activation", Msg(EPlatformMessage::Activate, 0, 0), 1, "", {}},
        {"stereo",
         Msg(EPlatformMessage::StereoNotify, 1, 65535),
         1,
         "main",
         {"SetStereoActive true", "GetCurrentMenuName"}},
        {"stereo on the video page",
         Msg(EPlatformMessage::StereoNotify, 0, 0),
         1,
         "options/video",
         {"SetStereoActive false", "GetCurrentMenuName", "PostEventToCurrentMenuWindow r_stereo_enable"}},
    };
    for (const Case& c : cases) {
        s_mouse_raw_input.SetInt(c.rawInput);
        GetGameMenuManager().m_currentMenuName = String(c.currentMenu);
        // Mouse look, with the cursor away from the window centre (0, 0).
        capture.m_captureWanted = true;
        capture.m_captured = true;
        platform.MoveCursorByUser(10, 20);
        // Moving the cursor and the row before may have left events behind, and the count below
        // has to cover this one message.
        system.ClearInputEvents();
        system.WindowProc(c.message);
        EXPECT_EQ(TakeTrace(), c.expected) << c.what;
        EXPECT_EQ(system.QueuedInputEventCount(), c.queued) << c.what;
    }
}

TEST_F(SystemWindowProc, AFreePointerIsPlacedByItsMoveMessagesWhateverTheRawInputSetting) {
    iq::window::SGameWindowDesc desc;
    desc.x = 100;
    desc.y = 200;
    desc.clientWidth = 1280;
    desc.clientHeight = 720;
    platform.CreateGameWindow(desc);
    // The capture works with the window's centre, which has to be computed again once the window
    // exists.
    capture.UpdateWindowCenter();
    capture.m_captureWanted = true;
    capture.m_captured = false;
    for (int raw : {1, 0}) {
        s_mouse_raw_input.SetInt(raw);
        // The system's cursor answer lags behind: it still names the place of an earlier click.
        platform.MoveCursorByUser(100 + 40, 200 + 50);
        system.ClearInputEvents();
        platform.QueueMessage(EPlatformMessage::RawMouse, 600, 427);
        platform.QueueMessage(EPlatformMessage::MouseMove, 640, 477);
        system.PumpMessages();
        // With a free pointer the raw message is dropped even when raw input is on, so one event
        // arrives either way and carries a position.
        EXPECT_EQ(Drain(system), (std::vector<Ev>{{3, 640, 477, 0}})) << "raw input " << raw;
    }
    // Captured, the raw deltas steer the view and the move messages are not read again.
    s_mouse_raw_input.SetInt(1);
    capture.m_captured = true;
    system.ClearInputEvents();
    platform.QueueMessage(EPlatformMessage::RawMouse, 7, -3);
    platform.QueueMessage(EPlatformMessage::MouseMove, 650, 480);
    system.PumpMessages();
    // The same event type now carries a movement, 7 and -3, where the free pointer's event carried
    // a place. A reader of the queue has to know which of the two states is in force.
    EXPECT_EQ(Drain(system), (std::vector<Ev>{{3, 7, -3, 0}}));
}

TEST_F(SystemWindowProc, APressActsWhereThePointerIsAndMouseLookIgnoresWhereItOnlyIs) {
    iq::window::SGameWindowDesc desc;
    desc.clientWidth = 1280;
    desc.clientHeight = 720;
    platform.CreateGameWindow(desc);
    capture.UpdateWindowCenter();
    capture.m_captureWanted = true;
    for (int raw : {1, 0}) {
        s_mouse_raw_input.SetInt(raw);
        capture.m_captured = false;
        input.m_cursorX = 0.0f;
        input.m_cursorY = 0.0f;
        system.ClearInputEvents();
        // No move told the game of the pointer: a press places it, at once and for the UI; a release never does.
        platform.QueueMessage(EPlatformMessage::MouseButton, VK_LBUTTON, 1, 612, 347);
        platform.QueueMessage(EPlatformMessage::MouseButton, VK_LBUTTON, 0, 600, 300);
        system.PumpMessages();
        // The pointer is already in place before the queue is read, so code that runs ahead of the
        // events sees it too.
        EXPECT_EQ(input.m_cursorX, 612.0f);
        EXPECT_EQ(input.m_cursorY, 347.0f);
        // Entering the window tells where the pointer is; a press without a position leaves it there.
        platform.QueueMessage(EPlatformMessage::MouseMove, 50, 60, 1);
        platform.QueueMessage(EPlatformMessage::MouseButton, VK_RBUTTON, 1, 0, 0);
        system.PumpMessages();
        EXPECT_EQ(input.m_cursorX, 50.0f);
        EXPECT_EQ(input.m_cursorY, 60.0f);
        // The movement is queued ahead of the press it belongs to, so that the UI has the new
        // place when it handles the button.
        EXPECT_EQ(Drain(system),
                  (std::vector<Ev>{{3, 612, 347, 0}, {1, 164, 1, 1}, {1, 164, 0, 1}, {3, 50, 60, 0}, {1, 166, 1, 2}}))
            << "raw input " << raw;

        // In mouse look neither a press nor where the pointer only is moves the view or the pointer.
        capture.m_captured = true;
        // A place outside the window, so any write to the pointer would show.
        input.m_cursorX = -1.0f;
        input.m_cursorY = -1.0f;
        platform.QueueMessage(EPlatformMessage::MouseMove, 900, 500, 1);
        platform.QueueMessage(EPlatformMessage::MouseButton, VK_LBUTTON, 1, 900, 500);
        system.PumpMessages();
        EXPECT_EQ(Drain(system), (std::vector<Ev>{{1, 164, 1, 1}})) << "raw input " << raw;
        EXPECT_EQ(input.m_cursorX, -1.0f);
    }
}

// The second number runs from 0 to 65535 and is scaled to a range from 0 to 1, so 32768 gives
// about 0.50001. The separation is stored even when the same message switches stereo off.
TEST_F(SystemWindowProc, StereoMessageSetsTheStereoVariables) {
    system.WindowProc(Msg(EPlatformMessage::StereoNotify, 1, 32768));
    EXPECT_EQ(r_stereo_enable.GetInt(), 1);
    EXPECT_FLOAT_EQ(r_stereo_separation.GetFloat(), 32768 * 1.5259022e-05f);
    system.WindowProc(Msg(EPlatformMessage::StereoNotify, 0, 65535));
    EXPECT_EQ(r_stereo_enable.GetInt(), 0);
    EXPECT_FLOAT_EQ(r_stereo_separation.GetFloat(), 1.0f);
}

TEST_F(SystemWindowProc, GameCursorIsShownOverTheWindowWhenSet) {
    // The result tells whether the message was dealt with. Without a game cursor it is false and
    // the platform is not called, which is why the record at the end holds a single entry.
    EXPECT_FALSE(system.WindowProc(Msg(EPlatformMessage::SetCursor)));
    system.m_gameCursor = 9;
    EXPECT_TRUE(system.WindowProc(Msg(EPlatformMessage::SetCursor)));
    EXPECT_EQ(platform.RecordedCalls(), (std::vector<std::string>{"SetCursor(9)"}));
}

TEST_F(SystemWindowProc, CloseAndQuitAskToQuitAndThePumpGoesOn) {
    system.m_running = true;
    system.WindowProc(Msg(EPlatformMessage::Close));
    EXPECT_FALSE(system.m_running);

    system.m_running = true;
    // The character is queued behind the quit message on purpose: the pump must clear the running
    // flag and still work through the rest of the queue.
    platform.QueueMessage(EPlatformMessage::Quit);
    platform.QueueMessage(EPlatformMessage::Char, 'z');
    system.PumpMessages();
    EXPECT_FALSE(system.m_running);
    EXPECT_EQ(Drain(system), (std::vector<Ev>{{2, 'z', 0, 0}}));
}

TEST_F(SystemWindowProc, KeyboardPollSeesThePumpedMessages) {
    platform.QueueMessage(EPlatformMessage::KeyDown, VK_CONTROL, 0x1D);
    system.PumpMessages();
    // One pumped message has to reach three places: the system's own key table, the platform's key
    // state, where the high bit 0x8000 means held down, and the input queue.
    EXPECT_EQ(system.m_keyDown[VK_CONTROL], 1);
    EXPECT_EQ(platform.GetAsyncKeyState(VK_CONTROL) & 0x8000, 0x8000);
    EXPECT_EQ(Drain(system), (std::vector<Ev>{{1, 137, 1, VK_CONTROL}}));
}
