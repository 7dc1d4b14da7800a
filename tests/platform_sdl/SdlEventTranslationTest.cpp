// Event translation on hand-built SDL events: keys, characters, mouse, window state, quitting, devices.
#include <gtest/gtest.h>

#include "SdlTestEvents.h"
#include "platform/sdl/SdlMessageBox.h"
#include "platform/window/VirtualKeys.h"

using namespace SdlTestEvents;
using namespace iq::window;
using iq::sdl::SSdlTranslationContext;
using Messages = std::vector<SPlatformMessage>;

// Feeds single SDL events through the translation and compares the platform messages that come
// out. The result depends on the event and on a context that holds the Alt keys, a pending pointer
// warp, the window's id and size, and the pointer's place. Translating and bringing that context
// up to date are separate steps, tested apart. Most cases sit in tables and compare the whole
// message list, so an extra, absent or misplaced message fails. The conversions between Unicode
// and Windows-1252, which decide what typed text becomes, are checked last.
TEST(SdlEventTranslation, KeysCarryTheirScanCodeAndVirtualKey) {
    struct Case {
        const char* what;
        SDL_Scancode key;
        uint16_t modifiers;
        int32_t scanCode;
        int32_t virtualKey;
    };
    // Both Ctrl keys give the same pair of codes, while the Shift keys still differ by scan code,
    // 0x2A against 0x36. Pause and Num Lock share 0x45, so only the virtual key separates them.
    // Pad digits and the pad's point change their virtual key with Num Lock but keep the scan
    // code: pad 7 is 0x47 as a digit and as Home.
    const Case cases[] = {
        {"Q position", SDL_SCANCODE_Q, KMOD_NONE, 0x10, 'Q'},
        {"left ctrl", SDL_SCANCODE_LCTRL, KMOD_NONE, 0x1D, VK_CONTROL},
        {"right ctrl", SDL_SCANCODE_RCTRL, KMOD_NONE, 0x1D, VK_CONTROL},
        {"right alt", SDL_SCANCODE_RALT, KMOD_NONE, 0x38, VK_MENU},
        {"pad enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C, VK_RETURN},
        {"pad divide", SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0x35, VK_DIVIDE},
        {"left shift", SDL_SCANCODE_LSHIFT, KMOD_NONE, 0x2A, VK_SHIFT},
        {"right shift", SDL_SCANCODE_RSHIFT, KMOD_NONE, 0x36, VK_SHIFT},
        {"pad 7 with num lock", SDL_SCANCODE_KP_7, KMOD_NUM, 0x47, VK_NUMPAD0 + 7},
        {"pad 7 without", SDL_SCANCODE_KP_7, KMOD_NONE, 0x47, VK_HOME},
        {"pad 5 without", SDL_SCANCODE_KP_5, KMOD_NONE, 0x4C, VK_CLEAR},
        {"pad 0 with num lock", SDL_SCANCODE_KP_0, KMOD_NUM, 0x52, VK_NUMPAD0},
        {"pad . with num lock", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x53, VK_DECIMAL},
        {"pad . without", SDL_SCANCODE_KP_PERIOD, KMOD_NONE, 0x53, VK_DELETE},
        {"pad minus ignores num lock", SDL_SCANCODE_KP_MINUS, KMOD_NUM, 0x4A, VK_SUBTRACT},
        {"pause", SDL_SCANCODE_PAUSE, KMOD_NONE, 0x45, VK_PAUSE},
        {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, 0x45, VK_NUMLOCK},
        {"scroll lock", SDL_SCANCODE_SCROLLLOCK, KMOD_NONE, 0x46, VK_SCROLL},
        {"left windows", SDL_SCANCODE_LGUI, KMOD_NONE, 0x5B, VK_LWIN},
        {"menu", SDL_SCANCODE_APPLICATION, KMOD_NONE, 0x5D, VK_APPS},
        {"f13", SDL_SCANCODE_F13, KMOD_NONE, 0x64, VK_F1 + 12},
        {"f24", SDL_SCANCODE_F24, KMOD_NONE, 0x76, VK_F24},
        {"102nd key", SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, 0x56, VK_OEM_102},
    };
    for (const Case& c : cases) {
        // The key message comes first; a typed control character may follow (tested below).
        EXPECT_EQ(Translate(Key(c.key, true, c.modifiers)).at(0),
                  Msg(EPlatformMessage::KeyDown, c.virtualKey, c.scanCode))
            << c.what;
        // A release is compared as a whole list, since it must give the key message and no
        // character.
        EXPECT_EQ(Translate(Key(c.key, false, c.modifiers)),
                  Messages{Msg(EPlatformMessage::KeyUp, c.virtualKey, c.scanCode)})
            << c.what;
    }
    // Keys without a mapping give no message at all, rather than a key message with empty codes.
    for (SDL_Scancode silent : {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_VOLUMEUP, SDL_SCANCODE_UNKNOWN}) {
        EXPECT_TRUE(Translate(Key(silent, true)).empty()) << silent;
    }
}

TEST(SdlEventTranslation, KeyPressesTypeControlCharacters) {
    const auto down = EPlatformMessage::KeyDown;
    const auto ch = EPlatformMessage::Char;
    struct Case {
        const char* what;
        SDL_Event event;
        // In order: the key message comes before the character it types.
        Messages expected;
    };
    // Ctrl with a letter types its place in the alphabet, 1 for a and 26 for z. The virtual key
    // follows the key's position and the character follows the layout, so the Q position with an
    // "a" on it gives 'Q' and 1. A plain letter gives no character here because text input
    // delivers it, and a second one would double it. Left Alt alone holds back the character of
    // Tab, but with right Alt also down Enter still types 13.
    const Case cases[] = {
        {"backspace", Key(SDL_SCANCODE_BACKSPACE, true), {Msg(down, VK_BACK, 0x0E), Msg(ch, 8)}},
        {"tab", Key(SDL_SCANCODE_TAB, true), {Msg(down, VK_TAB, 0x0F), Msg(ch, 9)}},
        {"enter", Key(SDL_SCANCODE_RETURN, true), {Msg(down, VK_RETURN, 0x1C), Msg(ch, 13)}},
        {"pad enter", Key(SDL_SCANCODE_KP_ENTER, true), {Msg(down, VK_RETURN, 0x1C), Msg(ch, 13)}},
        {"escape", Key(SDL_SCANCODE_ESCAPE, true), {Msg(down, VK_ESCAPE, 0x01), Msg(ch, 27)}},
        {"escape repeat",
         Key(SDL_SCANCODE_ESCAPE, true, KMOD_NONE, 0, true),
         {Msg(down, VK_ESCAPE, 0x01), Msg(ch, 27)}},
        {"ctrl+a", Key(SDL_SCANCODE_A, true, KMOD_LCTRL), {Msg(down, 'A', 0x1E), Msg(ch, 1)}},
        {"ctrl+z", Key(SDL_SCANCODE_Z, true, KMOD_RCTRL), {Msg(down, 'Z', 0x2C), Msg(ch, 26)}},
        {"ctrl+letter follows the layout",
         Key(SDL_SCANCODE_Q, true, KMOD_LCTRL, SDLK_a),
         {Msg(down, 'Q', 0x10), Msg(ch, 1)}},
        {"a letter alone types through text input", Key(SDL_SCANCODE_A, true), {Msg(down, 'A', 0x1E)}},
        {"ctrl+alt is AltGr", Key(SDL_SCANCODE_A, true, KMOD_LCTRL | KMOD_LALT), {Msg(down, 'A', 0x1E)}},
        {"left alt+tab is a system key", Key(SDL_SCANCODE_TAB, true, KMOD_LALT), {Msg(down, VK_TAB, 0x0F)}},
        {"AltGr+enter types",
         Key(SDL_SCANCODE_RETURN, true, KMOD_LALT | KMOD_RALT),
         {Msg(down, VK_RETURN, 0x1C), Msg(ch, 13)}},
        {"release types nothing", Key(SDL_SCANCODE_RETURN, false), {Msg(EPlatformMessage::KeyUp, VK_RETURN, 0x1C)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(c.event), c.expected) << c.what;
    }
}

TEST(SdlEventTranslation, TextGivesOneCharacterPerWindows1252CodePoint) {
    SSdlTranslationContext leftAlt;
    leftAlt.leftAltDown = true;
    // Keeps left Alt down and adds right Alt, so the case shows that right Alt lifts the block set
    // by the left one.
    SSdlTranslationContext altGr = leftAlt;
    altGr.rightAltDown = true;
    const auto ch = EPlatformMessage::Char;
    struct Case {
        const char* what;
        const char* text;
        SSdlTranslationContext context;
        Messages expected;
    };
    // U+00E9 keeps its value as a byte, while the euro sign U+20AC becomes 0x80 and the trade mark
    // U+2122 becomes 0x99. A character outside the code page vanishes with its whole sequence, so
    // the three and four byte ones leave just x and y. 0xFF can never begin a UTF-8 sequence and
    // the final 0xC3 lacks its second byte, yet the b between them survives. That literal is split
    // because b would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"ascii and Latin-1", "a\xC3\xA9", {}, {Msg(ch, 'a'), Msg(ch, 0xE9)}},
        {"euro and trade mark live in 0x80-0x9F", "\xE2\x82\xAC\xE2\x84\xA2", {}, {Msg(ch, 0x80), Msg(ch, 0x99)}},
        {"others are dropped", "x\xE6\x97\xA5y\xF0\x9F\x98\x80", {}, {Msg(ch, 'x'), Msg(ch, 'y')}},
        {"C1 controls are dropped", "\xC2\x81", {}, {}},
        {"malformed bytes are skipped",
         "\xFF"
         "b\xC3",
         {},
         {Msg(ch, 'b')}},
        {"nothing while left alt is held", "a", leftAlt, {}},
        {"AltGr types", "@", altGr, {Msg(ch, '@')}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(Text(c.text), c.context), c.expected) << c.what;
    }
}

TEST(SdlEventTranslation, MouseButtonsWheelAndMotion) {
    auto button = [](uint8_t which, bool down, int32_t x = 0, int32_t y = 0) {
        SDL_Event event = Of(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
        event.button.button = which;
        event.button.x = x;
        event.button.y = y;
        return event;
    };
    auto wheel = [](int32_t x, int32_t y, bool flipped) {
        SDL_Event event = Of(SDL_MOUSEWHEEL);
        event.wheel.x = x;
        event.wheel.y = y;
        // SDL reports a flipped wheel with its sign reversed, so the translation has to turn it
        // back: y = 1 flipped gives -120.
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return event;
    };
    // The state after the program itself has sent the pointer to 320, 240 and the matching motion
    // event is still to come.
    SSdlTranslationContext warping;
    warping.warpPending = true;
    warping.warpX = 320;
    warping.warpY = 240;
    const auto mb = EPlatformMessage::MouseButton;
    const auto mw = EPlatformMessage::MouseWheel;
    const auto raw = EPlatformMessage::RawMouse;
    const auto move = EPlatformMessage::MouseMove;
    struct Case {
        const char* what;
        SDL_Event event;
        SSdlTranslationContext context;
        Messages expected;
    };
    // One wheel notch counts 120, so two give 240, and sideways turning gives nothing. Motion
    // sends the raw delta first and the position second, and leaves out a delta of zero. When a
    // warp arrives its delta of 150, 90 is dropped, or the program's own move would count as the
    // user's; the position is still sent. One pixel off the target, at 321, the motion is treated
    // as ordinary.
    const Case cases[] = {
        {"left down", button(SDL_BUTTON_LEFT, true), {}, {Msg(mb, VK_LBUTTON, 1)}},
        {"right up", button(SDL_BUTTON_RIGHT, false), {}, {Msg(mb, VK_RBUTTON, 0)}},
        {"middle", button(SDL_BUTTON_MIDDLE, true), {}, {Msg(mb, VK_MBUTTON, 1)}},
        {"x1", button(SDL_BUTTON_X1, false), {}, {Msg(mb, VK_XBUTTON1, 0)}},
        {"x2", button(SDL_BUTTON_X2, true), {}, {Msg(mb, VK_XBUTTON2, 1)}},
        {"a press where the pointer is",
         button(SDL_BUTTON_LEFT, true, 612, 347),
         {},
         {Msg(mb, VK_LBUTTON, 1, 612, 347)}},
        {"a release where the pointer is", button(SDL_BUTTON_RIGHT, false, 5, 9), {}, {Msg(mb, VK_RBUTTON, 0, 5, 9)}},
        {"wheel towards the user", wheel(0, -1, false), {}, {Msg(mw, -120)}},
        {"wheel away, two notches", wheel(0, 2, false), {}, {Msg(mw, 240)}},
        {"flipped wheel", wheel(0, 1, true), {}, {Msg(mw, -120)}},
        {"sideways only", wheel(3, 0, false), {}, {}},
        {"motion", Motion(10, 20, 3, -4), {}, {Msg(raw, 3, -4), Msg(move, 10, 20)}},
        {"motion without a delta", Motion(10, 20, 0, 0), {}, {Msg(move, 10, 20)}},
        {"the arrival of a warp", Motion(320, 240, 150, 90), warping, {Msg(move, 320, 240)}},
        {"motion elsewhere during a warp", Motion(321, 240, 1, 0), warping, {Msg(raw, 1, 0), Msg(move, 321, 240)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(c.event, c.context), c.expected) << c.what;
    }
}

TEST(SdlEventTranslation, WindowEventsQuitAndDevices) {
    SSdlTranslationContext context;
    // Window events for another id are ignored, as the close for window 8 shows; quit and device
    // events are accepted without one.
    context.windowId = 7;
    // Restored and maximised events carry no size, so their messages take it from here, while a
    // size change brings its own 800 by 600.
    context.clientWidth = 1024;
    context.clientHeight = 768;
    const int32_t restored = int32_t(ESizeKind::Restored);
    struct Case {
        const char* what;
        SDL_Event event;
        Messages expected;
    };
    // Minimising gives two messages, the size kind and then a deactivation whose last value is 1;
    // losing focus alone gives that value as 0. A joystick event stays silent because SDL
    // announces a game controller with a joystick event and a controller event, and answering both
    // would report one device twice.
    const Case cases[] = {
        {"moved", Window(SDL_WINDOWEVENT_MOVED, 7, 100, -20), {Msg(EPlatformMessage::Move, 100, -20)}},
        {"size changed",
         Window(SDL_WINDOWEVENT_SIZE_CHANGED, 7, 800, 600),
         {Msg(EPlatformMessage::Size, restored, 800, 600)}},
        {"restored", Window(SDL_WINDOWEVENT_RESTORED, 7), {Msg(EPlatformMessage::Size, restored, 1024, 768)}},
        {"maximised",
         Window(SDL_WINDOWEVENT_MAXIMIZED, 7),
         {Msg(EPlatformMessage::Size, int32_t(ESizeKind::Maximised), 1024, 768)}},
        {"minimised",
         Window(SDL_WINDOWEVENT_MINIMIZED, 7),
         {Msg(EPlatformMessage::Size, int32_t(ESizeKind::Minimised)),
          Msg(EPlatformMessage::Activate, int32_t(EActivateKind::Inactive), 1)}},
        {"focus gained",
         Window(SDL_WINDOWEVENT_FOCUS_GAINED, 7),
         {Msg(EPlatformMessage::Activate, int32_t(EActivateKind::Active), 0)}},
        {"focus lost",
         Window(SDL_WINDOWEVENT_FOCUS_LOST, 7),
         {Msg(EPlatformMessage::Activate, int32_t(EActivateKind::Inactive), 0)}},
        {"close", Window(SDL_WINDOWEVENT_CLOSE, 7), {Msg(EPlatformMessage::Close)}},
        {"mouse enters", Window(SDL_WINDOWEVENT_ENTER, 7), {Msg(EPlatformMessage::SetCursor)}},
        {"shown", Window(SDL_WINDOWEVENT_SHOWN, 7), {}},
        {"another window", Window(SDL_WINDOWEVENT_CLOSE, 8), {}},
        {"quit", Of(SDL_QUIT), {Msg(EPlatformMessage::Quit)}},
        {"controller added", Of(SDL_CONTROLLERDEVICEADDED), {Msg(EPlatformMessage::DeviceChange)}},
        {"controller removed", Of(SDL_CONTROLLERDEVICEREMOVED), {Msg(EPlatformMessage::DeviceChange)}},
        {"joystick that is no controller", Of(SDL_JOYDEVICEADDED), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(c.event, context), c.expected) << c.what;
    }

    // Neither event carries a position: the pointer's place over the window follows each, marked as no user's move.
    SSdlTranslationContext over = context;
    // The table above left the pointer fields at their defaults, which is why entering and gaining
    // focus gave one message each there.
    over.pointerInWindow = true;
    over.pointerX = 612;
    over.pointerY = 347;
    // The final 1 is what sets this position apart from a real motion, whose message in the mouse
    // test has no such mark.
    const SPlatformMessage place = Msg(EPlatformMessage::MouseMove, 612, 347, 1);
    EXPECT_EQ(Translate(Window(SDL_WINDOWEVENT_ENTER, 7), over), (Messages{Msg(EPlatformMessage::SetCursor), place}));
    EXPECT_EQ(Translate(Window(SDL_WINDOWEVENT_FOCUS_GAINED, 7), over),
              (Messages{Msg(EPlatformMessage::Activate, int32_t(EActivateKind::Active), 0), place}));
}

TEST(SdlEventTranslation, ContextFollowsTheAltKeysAndTheWarp) {
    SSdlTranslationContext context;
    iq::sdl::UpdateSdlTranslationContext(Key(SDL_SCANCODE_LALT, true), context);
    iq::sdl::UpdateSdlTranslationContext(Key(SDL_SCANCODE_RALT, true), context);
    EXPECT_TRUE(context.leftAltDown && context.rightAltDown);
    // Each Alt key is tracked by itself, so letting go of the right one must leave the left one
    // down.
    iq::sdl::UpdateSdlTranslationContext(Key(SDL_SCANCODE_RALT, false), context);
    EXPECT_TRUE(context.leftAltDown && !context.rightAltDown);

    context.warpPending = true;
    context.warpX = 5;
    context.warpY = 6;
    iq::sdl::UpdateSdlTranslationContext(Motion(5, 7, 0, 1), context);
    EXPECT_TRUE(context.warpPending) << "an earlier motion is not the warp's";
    // Only a motion to exactly 5, 6 ends the wait. An event therefore has to be translated before
    // the context is updated with it: the other way round, the warp would no longer be pending and
    // its delta would go out as raw motion.
    iq::sdl::UpdateSdlTranslationContext(Motion(5, 6, 0, -1), context);
    EXPECT_FALSE(context.warpPending);
}

TEST(SdlEventTranslation, Windows1252BothWays) {
    EXPECT_EQ(iq::sdl::UnicodeToWindows1252(0x20AC), 0x80);
    EXPECT_EQ(iq::sdl::UnicodeToWindows1252(0x0178), 0x9F);
    EXPECT_EQ(iq::sdl::UnicodeToWindows1252(0xFF), 0xFF);
    // U+0081 has no character in Windows-1252 and U+0100 lies outside it, so both give -1. The
    // result must be wider than a byte, or -1 could not be told from the valid 0xFF above.
    EXPECT_EQ(iq::sdl::UnicodeToWindows1252(0x81), -1);
    EXPECT_EQ(iq::sdl::UnicodeToWindows1252(0x100), -1);
    // The way back is more lenient: byte 0x81 becomes U+0081, written C2 81, although the other
    // direction refuses that code point. Such a byte therefore does not survive a round trip.
    EXPECT_EQ(iq::sdl::Windows1252ToUtf8("caf\xE9 \x80\x81"), "caf\xC3\xA9 \xE2\x82\xAC\xC2\x81");
}
