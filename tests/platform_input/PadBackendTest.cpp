// The pad backends: the null one never has a pad; the fake one is plugged, scripted and records motors.
#include "platform/pad/FakePadBackend.h"
#include "platform/pad/NullPadBackend.h"

#include <gtest/gtest.h>

using namespace iq::pad;

TEST(PadBackend, NullBackendNeverHasAPad) {
    CNullPadBackend backend;
    SPadState state;
    // Set beforehand to show that a failed GetState leaves the caller's state as it was.
    state.buttons = PAD_A;
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected);
    EXPECT_EQ(state.buttons, PAD_A);
    EXPECT_EQ(backend.SetState(0, 100, 200), kPadNotConnected);
    EXPECT_EQ(&GetPadBackend(), &GetPadBackend());
}

TEST(PadBackend, FakeScriptsStatesWhilePlugged) {
    CFakePadBackend backend;
    SPadState state;
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected);

    SPadState first;
    first.packetNumber = 1;
    first.buttons = PAD_A | PAD_DPAD_UP;
    first.thumbLX = -32768;
    SPadState second = first;
    second.packetNumber = 2;
    second.rightTrigger = 255;
    backend.QueueState(first);
    backend.QueueState(second);
    backend.Plug();
    // Asking for another pad must not use up a scripted state: pad 0 still gets the first one
    // next. The states were queued before plugging in and are kept.
    EXPECT_EQ(backend.GetState(1, state), kPadNotConnected);
    ASSERT_EQ(backend.GetState(0, state), kPadSuccess);
    EXPECT_EQ(state, first);
    ASSERT_EQ(backend.GetState(0, state), kPadSuccess);
    EXPECT_EQ(state, second);
    ASSERT_EQ(backend.GetState(0, state), kPadSuccess);
    EXPECT_EQ(state, second);  // the last state holds

    backend.Unplug();
    EXPECT_EQ(backend.GetState(0, state), kPadNotConnected);
    EXPECT_EQ(backend.SetState(0, 1, 2), kPadNotConnected);
    backend.Plug();
    EXPECT_EQ(backend.SetState(0, 65535, 0), kPadSuccess);
    // The call made while unplugged is recorded too, although it returned kPadNotConnected.
    std::vector<CFakePadBackend::SMotorCall> expected = {{0, 1, 2}, {0, 65535, 0}};
    EXPECT_EQ(backend.MotorCalls(), expected);

    SetPadBackend(&backend);
    EXPECT_EQ(&GetPadBackend(), &backend);
    // Null brings back the default backend. It has to be done before the test ends, since the fake
    // is a local object and the global choice would outlive it.
    SetPadBackend(nullptr);
    EXPECT_NE(&GetPadBackend(), &backend);
}
