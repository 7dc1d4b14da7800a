// CThread start/wait/restart, cooperative stop, and thread names as the system shows them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "core/Thread.h"
#include "platform/os/Clock.h"

namespace {

// Runs small CThread subclasses and checks their state from the test's own thread: starting,
// waiting, restarting, stopping on request and naming. The bodies report progress through atomics,
// which the tests poll before they look at a live thread. Names are read back from the thread's
// comm entry under /proc, which exists just while that thread does, so the named threads loop
// until asked to stop.
std::string CommOf(uint32_t threadId) {
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// Has no time limit: a flag that is never set hangs the test.
void WaitUntil(const std::atomic<bool>& flag) {
    while (!flag) {
        iq::os::SleepMs(1);
    }
}

class CountingThread : public CThread {
public:
    // Joins here, not in a base destructor, because Run writes members of this class that are gone
    // by then. On a thread never started, Wait just returns false.
    ~CountingThread() override { Wait(); }
    uint32_t Run() override {
        ++runs;
        ranOn = iq::os::CurrentThreadId();
        return 0;
    }
    std::atomic<int> runs{0};
    std::atomic<uint32_t> ranOn{0};
};

TEST(CThread, StartRunsTheBodyOnANewThreadAndWaitEndsIt) {
    CountingThread thread;
    EXPECT_FALSE(thread.running);
    thread.Start();
    EXPECT_TRUE(thread.running);
    EXPECT_TRUE(thread.Wait());
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.ranOn, thread.threadId);
    EXPECT_NE(thread.threadId, iq::os::CurrentThreadId());
    EXPECT_TRUE(thread.Wait()) << "waiting again on an ended thread still succeeds";
}

TEST(CThread, WaitWithoutAStartedThreadFails) {
    CountingThread thread;
    EXPECT_FALSE(thread.Wait());
    EXPECT_FALSE(thread.running);
}

TEST(CThread, RestartsAfterTheBodyReturnedWithOrWithoutAWait) {
    CountingThread thread;
    thread.Start();
    ASSERT_TRUE(thread.Wait());
    thread.Start();  // after a wait
    // Polls the counter instead of calling Wait, so that the second thread is still unjoined at
    // the next Start.
    while (thread.runs < 2) {
        iq::os::SleepMs(1);
    }
    thread.Start();  // the body has returned but nobody waited: the old thread is joined first
    ASSERT_TRUE(thread.Wait());
    EXPECT_EQ(thread.runs, 3);
}

class StoppableThread : public CThread {
public:
    ~StoppableThread() override {
        // Must come before Wait, or the loop in Run would never end and the join would hang.
        stopRequested = true;
        Wait();
    }
    uint32_t Run() override {
        started = true;
        while (!stopRequested) {
            iq::os::SleepMs(1);
        }
        return 0;
    }
    std::atomic<bool> started{false};
};

TEST(CThread, StopsCooperativelyThroughStopRequested) {
    StoppableThread thread;
    thread.Start();
    WaitUntil(thread.started);
    EXPECT_TRUE(thread.running);
    thread.stopRequested = true;
    EXPECT_TRUE(thread.Wait());
    EXPECT_FALSE(thread.running);
    thread.Start();
    // The second body therefore loops until the destructor raises the request again.
    EXPECT_FALSE(thread.stopRequested) << "Start clears an earlier stop request";
}

class NamingThread : public CThread {
public:
    explicit NamingThread(const char* name) : m_name(name) {}
    ~NamingThread() override {
        stopRequested = true;
        Wait();
    }
    uint32_t Run() override {
        SetThreadName(iq::os::CurrentThreadId(), m_name);
        // Set after the naming call, so a test that sees the flag can read the finished name.
        named = true;
        while (!stopRequested) {
            iq::os::SleepMs(1);
        }
        return 0;
    }
    std::atomic<bool> named{false};

private:
    // Borrowed, not copied: the text must outlive the thread's naming call. The tests pass
    // literals.
    const char* m_name;
};

TEST(SetThreadName, NamesTheThreadAsTheSystemShowsItCutTo15Bytes) {
    // Linux keeps 16 bytes per name including the terminator. "Loading Thread of the menus" is cut
    // after its fifteenth byte, the space following "Thread", so that space stays in the expected
    // text.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Init Thread", "Init Thread"},
        {"Async IO Thread", "Async IO Thread"},  // exactly 15 bytes
        {"Loading Thread of the menus", "Loading Thread "},
    };
    for (const auto& c : cases) {
        NamingThread thread(c.name);
        thread.Start();
        WaitUntil(thread.named);
        EXPECT_EQ(CommOf(thread.threadId), c.shown) << c.name;
    }
}

TEST(SetThreadName, NamesAnotherThreadById) {
    StoppableThread thread;
    thread.Start();
    WaitUntil(thread.started);
    // Called from the test's thread, with the target known to be inside its loop.
    SetThreadName(thread.threadId, "Saving Thread");
    EXPECT_EQ(CommOf(thread.threadId), "Saving Thread");
}

}  // namespace
