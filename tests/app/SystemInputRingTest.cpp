// The input event ring: wrapping, overflow, fetching with one pump, clearing, time stamps.
#include "SystemFixture.h"

namespace {

using SystemInputRing = SystemFixture;
using iq::window::EPlatformMessage;

// The codes of the events left in the ring, oldest first.
std::vector<int32_t> DrainCodes(CSystem& system) {
    // The count is checked before each fetch, because a fetch from an empty ring would pump the
    // platform's messages and could bring in new events.
    std::vector<int32_t> codes;
    while (system.QueuedInputEventCount() > 0) {
        codes.push_back(system.FetchInputEvent().code);
    }
    return codes;
}

}  // namespace

// 1025 events go into 1024 places, so the oldest, code 1, is lost. The first fetch gives 2 and the
// remaining 1023 are 3 to 1025.
TEST_F(SystemInputRing, KeepsTheNewest1024Events) {
    for (int32_t i = 1; i <= 1025; ++i) {
        system.PushInputEvent(CInputEvent::CHARACTER, i, 0, 0);
    }
    EXPECT_EQ(system.QueuedInputEventCount(), 1024u);
    CInputEvent first = system.FetchInputEvent();
    EXPECT_EQ(first.type, CInputEvent::CHARACTER);
    EXPECT_EQ(first.code, 2);
    std::vector<int32_t> rest = DrainCodes(system);
    ASSERT_EQ(rest.size(), 1023u);
    EXPECT_EQ(rest.front(), 3);
    EXPECT_EQ(rest.back(), 1025);
}

TEST_F(SystemInputRing, CountersWrapAroundTwoToThe32) {
    // Both counters start 16 below the wrap, so after 1030 pushes the write counter stands at
    // 1014. The number queued must still come out as 1024, although the write counter is now a
    // small value.
    system.m_writeCount = system.m_readCount = 0xFFFFFFF0u;
    for (int32_t i = 0; i < 1030; ++i) {
        system.PushInputEvent(CInputEvent::CHARACTER, i, 0, 0);
    }
    EXPECT_LT(system.m_writeCount, 0x1000u);  // wrapped
    EXPECT_EQ(system.QueuedInputEventCount(), 1024u);
    std::vector<int32_t> codes = DrainCodes(system);
    ASSERT_EQ(codes.size(), 1024u);
    for (size_t i = 0; i < codes.size(); ++i) {
        // 1030 pushes less 1024 places means codes 0 to 5 were overwritten, so the oldest one left
        // is 6.
        ASSERT_EQ(codes[i], int32_t(i) + 6) << i;
    }
    EXPECT_EQ(system.FetchInputEvent().type, CInputEvent::NONE);
}

TEST_F(SystemInputRing, AnEmptyFetchPumpsOnceThenGivesAZeroEvent) {
    platform.QueueMessage(EPlatformMessage::Char, 'k');
    platform.QueueMessage(EPlatformMessage::Char, 'm');
    // The ring is empty, so this fetch pumps both messages in and returns the first; the next
    // fetch takes 'm' from the ring.
    CInputEvent event = system.FetchInputEvent();
    EXPECT_EQ(event.type, CInputEvent::CHARACTER);
    EXPECT_EQ(event.code, 'k');
    EXPECT_EQ(platform.PendingMessageCount(), 0u);  // the pump ran every pending message
    EXPECT_EQ(system.FetchInputEvent().code, 'm');

    // This message puts no input event into the ring, so the fetch still finds it empty after
    // pumping and returns zeros.
    platform.QueueMessage(EPlatformMessage::DeviceChange);
    event = system.FetchInputEvent();
    EXPECT_EQ(event.type, 0);
    EXPECT_EQ(event.code, 0);
    EXPECT_EQ(event.value, 0);
    EXPECT_EQ(event.extra, 0);
    EXPECT_EQ(TakeTrace(), Trace{});  // the pad poll reports nothing
}

TEST_F(SystemInputRing, ClearingAndUnblockingThrowQueuedInputAway) {
    system.PushInputEvent(CInputEvent::CHARACTER, 'a', 0, 0);
    system.ClearInputEvents();
    EXPECT_EQ(system.QueuedInputEventCount(), 0u);
    EXPECT_EQ(system.m_readCount, system.m_writeCount);
    EXPECT_TRUE(system.m_discardEvents);

    // Cleared by hand, so that the later checks show which call sets it: blocking leaves it false,
    // unblocking sets it.
    system.m_discardEvents = false;
    system.PushInputEvent(CInputEvent::CHARACTER, 'b', 0, 0);
    system.SetInputBlocked(true);
    system.SetInputBlocked(true);
    EXPECT_EQ(system.QueuedInputEventCount(), 1u);  // blocking keeps what is queued
    EXPECT_FALSE(system.m_discardEvents);
    system.SetInputBlocked(false);
    EXPECT_FALSE(system.m_inputBlocked);
    EXPECT_EQ(system.QueuedInputEventCount(), 0u);
    EXPECT_TRUE(system.m_discardEvents);
}

// Key codes are accepted from 0 to 255. A dropped key leaves the time stamp alone, and an event of
// type 4 is queued without counting as input.
TEST_F(SystemInputRing, InputStampsTheLastInputTimeAndBadKeyCodesAreDropped) {
    struct Case {
        int32_t type;
        int32_t code;
        bool queued;
        bool stamps;
    };
    for (Case c : {Case{CInputEvent::KEY, 97, true, true}, Case{CInputEvent::CHARACTER, 'x', true, true},
                   Case{CInputEvent::MOUSE_MOVE, 12, true, true}, Case{4, 0, true, false},
                   Case{CInputEvent::KEY, 256, false, false}, Case{CInputEvent::KEY, -1, false, false}}) {
        system.m_lastInputTime = 1.0;
        // The running time moves on before each push, so a fresh stamp can't be confused with the
        // 1.0 set above.
        system.m_runningTime += 2.5;
        // The ring is not emptied between cases, so the change in its count is checked and not the
        // count itself.
        uint32_t before = system.QueuedInputEventCount();
        system.PushInputEvent(c.type, c.code, 1, 0);
        EXPECT_EQ(system.QueuedInputEventCount() - before, c.queued ? 1u : 0u) << c.type << " " << c.code;
        EXPECT_EQ(system.m_lastInputTime, c.stamps ? system.m_runningTime : 1.0) << c.type << " " << c.code;
    }
}
