// CWaitableEvent: auto-reset releases one wait per set, manual-reset holds until reset, and a hand-over
// between two threads loses no set.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/WaitableEvent.h"

TEST(WaitableEventTest, AutoResetReleasesOneWaitPerSet) {
    CWaitableEvent event(false, true);
    EXPECT_TRUE(event.IsSet());
    event.Wait();
    EXPECT_FALSE(event.IsSet()) << "the wait took the set";
    event.Set();
    event.Set();
    event.Wait();
    EXPECT_FALSE(event.IsSet()) << "a second set of a set event adds nothing";
}

TEST(WaitableEventTest, ManualResetStaysSetAndReleasesEveryWaiter) {
    CWaitableEvent event(true, false);
    std::atomic<int> released{0};
    std::thread a([&] {
        event.Wait();
        ++released;
    });
    std::thread b([&] {
        event.Wait();
        ++released;
    });
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_TRUE(event.IsSet());
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

// The render thread's shape: each side sets the other's event and waits for its own, many times over; a lost
// set would hang the test.
TEST(WaitableEventTest, PingPongLosesNoSet) {
    CWaitableEvent ready(false, false);
    CWaitableEvent done(false, false);
    constexpr int kRounds = 2000;
    int drawn = 0;
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            ready.Wait();
            ++drawn;
            done.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ready.Set();
        done.Wait();
        ASSERT_EQ(drawn, i + 1);
    }
    worker.join();
}
