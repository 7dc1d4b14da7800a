// Every key of the keyboard from an SDL event through the translation and the game's window procedure to
// the key code it queues.
#include <gtest/gtest.h>

#include "SdlTestEvents.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "platform/window/HeadlessPlatform.h"

using namespace SdlTestEvents;

namespace {

// Sends hand-built key events through Translate into CSystem::WindowProc and compares the input
// events that the system queues. The table gives the expected code for each place on the keyboard,
// and Run carries a batch of events all the way and returns the queued entries. The platform is
// headless, so neither an SDL window nor SDL's event queue is involved. Each test gets a new
// CSystem, but calls of Run within a test share it, so a key left down still counts as held in the
// next call.
struct SKeyCase {
    // Letters and digits queue their plain ASCII character, lower case for letters: the Q place
    // gives 113, 'q'. Some keys share a code, such as Return and keypad Enter with 13, or the two
    // Ctrl keys with 137.
    SDL_Scancode key;
    int32_t code;  // the key code queued for a press; 0 is queued too
};

// By place on the keyboard, without Num Lock.
const SKeyCase kEveryKey[] = {
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_1, 49},
    {SDL_SCANCODE_2, 50},
    {SDL_SCANCODE_3, 51},
    {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53},
    {SDL_SCANCODE_6, 54},
    {SDL_SCANCODE_7, 55},
    {SDL_SCANCODE_8, 56},
    {SDL_SCANCODE_9, 57},
    {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_MINUS, 45},
    {SDL_SCANCODE_EQUALS, 61},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_Q, 113},
    {SDL_SCANCODE_W, 119},
    {SDL_SCANCODE_E, 101},
    {SDL_SCANCODE_R, 114},
    {SDL_SCANCODE_T, 116},
    {SDL_SCANCODE_Y, 121},
    {SDL_SCANCODE_U, 117},
    {SDL_SCANCODE_I, 105},
    {SDL_SCANCODE_O, 111},
    {SDL_SCANCODE_P, 112},
    {SDL_SCANCODE_LEFTBRACKET, 91},
    {SDL_SCANCODE_RIGHTBRACKET, 93},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_LCTRL, 137},
    {SDL_SCANCODE_A, 97},
    {SDL_SCANCODE_S, 115},
    {SDL_SCANCODE_D, 100},
    {SDL_SCANCODE_F, 102},
    {SDL_SCANCODE_G, 103},
    {SDL_SCANCODE_H, 104},
    {SDL_SCANCODE_J, 106},
    {SDL_SCANCODE_K, 107},
    {SDL_SCANCODE_L, 108},
    {SDL_SCANCODE_SEMICOLON, 59},
    {SDL_SCANCODE_APOSTROPHE, 39},
    {SDL_SCANCODE_GRAVE, 96},
    {SDL_SCANCODE_LSHIFT, 138},
    {SDL_SCANCODE_BACKSLASH, 92},
    {SDL_SCANCODE_NONUSHASH, 92},
    {SDL_SCANCODE_Z, 122},
    {SDL_SCANCODE_X, 120},
    {SDL_SCANCODE_C, 99},
    {SDL_SCANCODE_V, 118},
    {SDL_SCANCODE_B, 98},
    {SDL_SCANCODE_N, 110},
    {SDL_SCANCODE_M, 109},
    {SDL_SCANCODE_COMMA, 44},
    {SDL_SCANCODE_PERIOD, 46},
    {SDL_SCANCODE_SLASH, 47},
    {SDL_SCANCODE_RSHIFT, 139},
    {SDL_SCANCODE_KP_MULTIPLY, 42},
    {SDL_SCANCODE_LALT, 136},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_CAPSLOCK, 129},
    {SDL_SCANCODE_F1, 149},
    {SDL_SCANCODE_F2, 150},
    {SDL_SCANCODE_F3, 151},
    {SDL_SCANCODE_F4, 152},
    {SDL_SCANCODE_F5, 153},
    {SDL_SCANCODE_F6, 154},
    {SDL_SCANCODE_F7, 155},
    {SDL_SCANCODE_F8, 156},
    {SDL_SCANCODE_F9, 157},
    {SDL_SCANCODE_F10, 158},
    {SDL_SCANCODE_NUMLOCKCLEAR, 131},
    {SDL_SCANCODE_PAUSE, 131},
    {SDL_SCANCODE_SCROLLLOCK, 0},
    {SDL_SCANCODE_KP_7, 144},
    {SDL_SCANCODE_KP_8, 132},
    {SDL_SCANCODE_KP_9, 143},
    {SDL_SCANCODE_KP_MINUS, 146},
    {SDL_SCANCODE_KP_4, 134},
    {SDL_SCANCODE_KP_5, 148},
    {SDL_SCANCODE_KP_6, 135},
    {SDL_SCANCODE_KP_PLUS, 147},
    {SDL_SCANCODE_KP_1, 145},
    {SDL_SCANCODE_KP_2, 133},
    {SDL_SCANCODE_KP_3, 142},
    {SDL_SCANCODE_KP_0, 140},
    {SDL_SCANCODE_KP_PERIOD, 141},
    {SDL_SCANCODE_NONUSBACKSLASH, 0},
    {SDL_SCANCODE_F11, 159},
    {SDL_SCANCODE_F12, 160},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_RCTRL, 137},
    {SDL_SCANCODE_KP_DIVIDE, 47},
    {SDL_SCANCODE_RALT, 136},
    {SDL_SCANCODE_HOME, 144},
    {SDL_SCANCODE_UP, 132},
    {SDL_SCANCODE_PAGEUP, 143},
    {SDL_SCANCODE_LEFT, 134},
    {SDL_SCANCODE_RIGHT, 135},
    {SDL_SCANCODE_END, 145},
    {SDL_SCANCODE_DOWN, 133},
    {SDL_SCANCODE_PAGEDOWN, 142},
    {SDL_SCANCODE_INSERT, 140},
    {SDL_SCANCODE_DELETE, 141},
    {SDL_SCANCODE_LGUI, 0},
    {SDL_SCANCODE_RGUI, 0},
    {SDL_SCANCODE_APPLICATION, 0},
    {SDL_SCANCODE_F13, 0},
    {SDL_SCANCODE_F14, 0},
    {SDL_SCANCODE_F15, 0},
    {SDL_SCANCODE_F16, 0},
    {SDL_SCANCODE_F17, 0},
    {SDL_SCANCODE_F18, 0},
    {SDL_SCANCODE_F19, 0},
    {SDL_SCANCODE_F20, 0},
    {SDL_SCANCODE_F21, 0},
    {SDL_SCANCODE_F22, 0},
    {SDL_SCANCODE_F23, 0},
    {SDL_SCANCODE_F24, 0},
};

// Holds the three fields of a CInputEvent that the tests compare, with equality and printing for
// gtest.
struct SQueued {
    int32_t type, code, value;
    bool operator==(const SQueued&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SQueued& e) {
    return out << "(" << e.type << ", " << e.code << ", " << e.value << ")";
}

class SdlKeysThroughWindowProc : public ::testing::Test {
protected:
    // Built in the constructor instead of SetUp because CSystem takes its services when it is
    // constructed.
    SdlKeysThroughWindowProc()
        : platform(iq::window::CHeadlessPlatform::MakeForTests()),
          system(CSystem::SServices{&platform, &input, &capture, &pad}) {}

    // Translates the events and runs their messages through the window procedure; returns what was
    // queued, characters left out.
    std::vector<SQueued> Run(std::initializer_list<SDL_Event> events) {
        // All events are dispatched before the queue is read, so the result shows what the whole
        // sequence left behind, in order.
        for (const SDL_Event& event : events) {
            for (const auto& message : Translate(event)) {
                system.WindowProc(message);
            }
        }
        std::vector<SQueued> queued;
        // The count is checked before each fetch, so the loop ends with the queue empty and the
        // next Run starts from nothing.
        while (system.QueuedInputEventCount() > 0) {
            CInputEvent e = system.FetchInputEvent();
            // A key press can also queue a character; these are skipped so that the expected lists
            // hold key events alone.
            if (e.type != CInputEvent::CHARACTER) {
                queued.push_back({e.type, e.code, e.value});
            }
        }
        return queued;
    }

    iq::window::CHeadlessPlatform platform;
    CInputManager input;
    CMouseCapture capture;
    CGamepad pad;
    // Declared last because it receives pointers to the four members above: they are constructed
    // before it and destroyed after it.
    CSystem system;
};

}  // namespace

TEST_F(SdlKeysThroughWindowProc, EveryKeyQueuesItsCodeOnPressAndRelease) {
    // One system handles the whole table, so every press is followed by its release; a key left
    // down could affect the ones after it. Keys listed with code 0 must still queue both entries.
    for (const SKeyCase& c : kEveryKey) {
        EXPECT_EQ(Run({Key(c.key, true), Key(c.key, false)}),
                  (std::vector<SQueued>{{CInputEvent::KEY, c.code, 1}, {CInputEvent::KEY, c.code, 0}}))
            << SDL_GetScancodeName(c.key);
    }
}

TEST_F(SdlKeysThroughWindowProc, NumLockPadAndLayoutIndependence) {
    for (int digit = 0; digit <= 9; ++digit) {
        // SDL numbers the keypad digits 1 to 9 and puts 0 after them, so 0 needs its own case.
        // Digit 3 gives KP_1 + 2, which is KP_3.
        SDL_Scancode key = digit == 0 ? SDL_SCANCODE_KP_0 : SDL_Scancode(SDL_SCANCODE_KP_1 + digit - 1);
        // With Num Lock the pad digits have codes of their own, 172 plus the digit: 7 queues 179,
        // where the table without Num Lock has 144. The leading 1 stands where the test above
        // writes CInputEvent::KEY.
        EXPECT_EQ(Run({Key(key, true, KMOD_NUM), Key(key, false, KMOD_NUM)}),
                  (std::vector<SQueued>{{1, 172 + digit, 1}, {1, 172 + digit, 0}}))
            << "pad digit " << digit;
    }
    // Unlike the digits, the pad's period keeps the code it has without Num Lock, 141.
    EXPECT_EQ(Run({Key(SDL_SCANCODE_KP_PERIOD, true, KMOD_NUM)}), (std::vector<SQueued>{{1, 141, 1}}));
    // Lets the key go again so that it is not still held in the checks below; the result is not
    // needed.
    Run({Key(SDL_SCANCODE_KP_PERIOD, false, KMOD_NUM)});
    // The key in the Q place of an AZERTY keyboard types 'a' but is still the key the game knows as q.
    EXPECT_EQ(Run({Key(SDL_SCANCODE_Q, true, KMOD_NONE, SDLK_a)}), (std::vector<SQueued>{{1, 113, 1}}));
    // Print Screen queues nothing at all, which differs from the keys that queue code 0.
    EXPECT_TRUE(Run({Key(SDL_SCANCODE_PRINTSCREEN, true), Key(SDL_SCANCODE_PRINTSCREEN, false)}).empty());
}

// Traced through: left down queues 138 pressed; right down finds the shared key already held and
// queues nothing; right up queues 139 released; left up finds the key already up. Four events
// leave two entries, and the release carries a different code than the press.
TEST_F(SdlKeysThroughWindowProc, BothShiftsShareOneVirtualKey) {
    // As on Windows: while one Shift is held the other queues nothing, and its release ends the first.
    EXPECT_EQ(Run({Key(SDL_SCANCODE_LSHIFT, true), Key(SDL_SCANCODE_RSHIFT, true), Key(SDL_SCANCODE_RSHIFT, false),
                   Key(SDL_SCANCODE_LSHIFT, false)}),
              (std::vector<SQueued>{{1, 138, 1}, {1, 139, 0}}));
}
