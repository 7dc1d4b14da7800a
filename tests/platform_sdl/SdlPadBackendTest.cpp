// The SDL pad backend on a virtual controller: masks, stick and trigger ranges, packets, hot-plugging and
// motors that keep running.
#include "platform/sdl/SdlPadBackend.h"

#include <gtest/gtest.h>

#include "SdlVirtualPad.h"
#include "platform/os/Clock.h"

using namespace iq::pad;
using iq::sdl::CSdlPadBackend;

namespace {

// Checks the pad backend against a CSdlVirtualPad that each controller test attaches itself. No
// event loop runs here, so a test calls OnControllerAdded and OnControllerRemoved by hand, sets
// buttons or axes on the virtual device and compares what GetState returns for user 0. Rumble goes
// the other way: SetState ends in the virtual pad's `rumbles` list. The backend belongs to the
// fixture and the virtual pads are locals of the test body, so the pads detach before TearDown and
// before the backend is destroyed.
class SdlPadBackend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.Init()); }
    // Attaching and detaching pads queues SDL events. The queue is shared by the whole process, so
    // leftovers would reach the next test.
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // SDL applies virtual input at its next joystick update and the tests trigger none before
    // reading, so GetState has to refresh the device itself. A failed read is recorded with
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    SPadState Read() {
        SPadState state;
        EXPECT_EQ(backend.GetState(0, state), kPadSuccess);
        return state;
    }

    CSdlPadBackend backend;
};

}  // namespace

TEST_F(SdlPadBackend, NoControllerNoPad) {
    SPadState state;
    // A recognisable value, so that clearing or partly filling the state before failing would be
    // noticed.
    state.buttons = 0x1234;
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected);
    EXPECT_EQ(state.buttons, 0x1234) << "a failed read leaves the state alone";
    EXPECT_EQ(backend.SetState(0, 100, 100), kPadNotConnected);
}

TEST_F(SdlPadBackend, ButtonsBecomeXInputMasks) {
    CSdlVirtualPad pad;
    backend.OnControllerAdded(pad.deviceIndex);
    ASSERT_TRUE(backend.HasController());
    struct Case {
        SDL_GameControllerButton button;
        uint16_t mask;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    // Each button is held alone and let go before the next one, and the whole mask is compared, so
    // a stray or stuck bit fails as well. Guide has mask 0: pressing it must set nothing.
    for (const Case& c : cases) {
        pad.SetButton(c.button, true);
        EXPECT_EQ(Read().buttons, c.mask) << SDL_GameControllerGetStringForButton(c.button);
        pad.SetButton(c.button, false);
    }
    pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
    pad.SetButton(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(Read().buttons, PAD_A | PAD_Y);
}

TEST_F(SdlPadBackend, SticksPointUpAndTriggersBecomeBytes) {
    CSdlVirtualPad pad;
    backend.OnControllerAdded(pad.deviceIndex);
    struct Case {
        int16_t value;
        int16_t horizontal;  // LEFTX and RIGHTX as they are
        int16_t vertical;    // LEFTY and RIGHTY negated
    };
    // Negating -32768 would give 32768, which does not fit an int16_t, so the vertical result must
    // be limited to 32767.
    const Case sticks[] = {
        {0, 0, 0}, {12345, 12345, -12345}, {32767, 32767, -32767}, {-32768, -32768, 32767}, {-5, -5, 5},
    };
    for (const Case& c : sticks) {
        // All four axes get the same value, so horizontal and vertical differ just by the sign.
        for (SDL_GameControllerAxis axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                            SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY}) {
            pad.SetAxis(axis, c.value);
        }
        SPadState state = Read();
        EXPECT_EQ(state.thumbLX, c.horizontal) << c.value;
        EXPECT_EQ(state.thumbRX, c.horizontal) << c.value;
        EXPECT_EQ(state.thumbLY, c.vertical) << c.value;
        EXPECT_EQ(state.thumbRY, c.vertical) << c.value;
    }

    // A trigger's device axis spans the whole range; SDL makes it 0..32767, the backend 0..255.
    struct Trigger {
        int16_t deviceValue;
        int low, high;
    };
    // The ranges leave room for rounding. Device value 0 becomes about 16384 in SDL's range, which
    // is 127 or 128 as a byte; -32000 lies 768 above the bottom and becomes about 384, then 2 or
    // 3.
    const Trigger triggers[] = {{-32768, 0, 0}, {32767, 255, 255}, {0, 127, 128}, {-32000, 2, 3}};
    for (const Trigger& t : triggers) {
        pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, t.deviceValue);
        pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, t.deviceValue);
        SPadState state = Read();
        EXPECT_GE(state.leftTrigger, t.low) << t.deviceValue;
        EXPECT_LE(state.leftTrigger, t.high) << t.deviceValue;
        EXPECT_EQ(state.rightTrigger, state.leftTrigger) << t.deviceValue;
    }
}

TEST_F(SdlPadBackend, PacketNumberChangesWithTheState) {
    CSdlVirtualPad pad;
    backend.OnControllerAdded(pad.deviceIndex);
    uint32_t first = Read().packetNumber;
    EXPECT_EQ(Read().packetNumber, first);
    pad.SetButton(SDL_CONTROLLER_BUTTON_B, true);
    uint32_t second = Read().packetNumber;
    // Any different number will do: the test does not ask for a step of one.
    EXPECT_NE(second, first);
    EXPECT_EQ(Read().packetNumber, second);
}

TEST_F(SdlPadBackend, PullingOutFailsAndTheNextControllerTakesOver) {
    CSdlVirtualPad first;
    CSdlVirtualPad second;
    backend.OnControllerAdded(first.deviceIndex);
    backend.OnControllerAdded(second.deviceIndex);  // one pad only: the first stays
    second.SetButton(SDL_CONTROLLER_BUTTON_X, true);
    // X is held on the second pad, so an empty mask shows that the first is still the one being
    // read.
    EXPECT_EQ(Read().buttons, 0);

    first.Detach();
    SPadState state;
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected) << "detached before its removal is handled";
    EXPECT_EQ(backend.GetState(1, state), kPadNotConnected) << "no user index but 0";
    // Removal goes by instance id, since the second pad's device index may have shifted when the
    // first one left.
    backend.OnControllerRemoved(first.instanceId);
    ASSERT_TRUE(backend.HasController());
    // The second pad is taken over without another OnControllerAdded, and its X is still held from
    // before.
    EXPECT_EQ(Read().buttons, PAD_X);

    second.Detach();
    backend.OnControllerRemoved(second.instanceId);
    EXPECT_FALSE(backend.HasController());
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected);
}

TEST_F(SdlPadBackend, MotorsRunUntilChanged) {
    CSdlVirtualPad pad;
    backend.OnControllerAdded(pad.deviceIndex);
    backend.SetRumbleLease(400);
    ASSERT_EQ(backend.SetState(0, 1000, 2000), kPadSuccess);
    ASSERT_EQ(pad.rumbles.size(), 1u);
    EXPECT_EQ(pad.rumbles[0], std::make_pair(uint16_t(1000), uint16_t(2000)));

    // Polled like the main loop does, the rumble outlives its lease: SDL never stops it.
    int64_t start = iq::os::PerformanceCounter();
    // A counter difference of one frequency is one second, so the loop spans two and a half leases
    // of 400 ms.
    while (iq::os::PerformanceCounter() - start < iq::os::PerformanceFrequency()) {
        Read();
        iq::os::SleepMs(5);
    }
    // Renewing the lease may or may not add entries; what must not appear is the zero pair SDL
    // sends when a rumble expires.
    for (const auto& rumble : pad.rumbles) {
        EXPECT_NE(rumble, std::make_pair(uint16_t(0), uint16_t(0)));
    }

    ASSERT_EQ(backend.SetState(0, 0, 0), kPadSuccess);
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(uint16_t(0), uint16_t(0)));
}

TEST_F(SdlPadBackend, AnUnpolledRumbleEndsWithItsLease) {
    // The counterpart of the test above: without the polls SDL stops the motors when the lease ends.
    CSdlVirtualPad pad;
    backend.OnControllerAdded(pad.deviceIndex);
    backend.SetRumbleLease(50);
    ASSERT_EQ(backend.SetState(0, 1000, 2000), kPadSuccess);
    iq::os::SleepMs(120);
    // SDL looks for expired rumbles during a joystick update, so the sleep of 120 ms alone would
    // not stop the 50 ms rumble.
    SDL_JoystickUpdate();
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(uint16_t(0), uint16_t(0)));
}
