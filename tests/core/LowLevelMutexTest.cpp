// Locks: recursion, cross-thread IsLocked, spin count, factory provenance and the scoped lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/LowLevelMutex.h"
#include "core/MemoryManager.h"

namespace {

// Builds a lock in two steps, Create then Init. A failed Create gives null, which skips Init and
// reaches the caller, so several tests assert on the result first. The caller owns the lock and
// ends it with DestroyLowLevelMutex.
CLowLevelMutex* MakeLock() {
    CLowLevelMutex* lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
    }
    return lock;
}

// Asks from a short-lived thread that holds nothing itself. The join comes before the return, so
// the plain bool is written before it is read and the captured references are still alive.
bool IsLockedSeenFromAnotherThread(CLowLevelMutex* lock) {
    bool seen = false;
    std::thread([&] { seen = lock->IsLocked(); }).join();
    return seen;
}

TEST(LowLevelMutex, IsRecursiveAndReportsHoldFromAnyThread) {
    CLowLevelMutex* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->IsLocked());
    lock->Lock();
    // The second Lock on the same thread would deadlock on a mutex that is not recursive. The
    // depth is now 2, so two Unlocks are needed.
    lock->Lock();
    EXPECT_TRUE(lock->IsLocked());
    EXPECT_TRUE(IsLockedSeenFromAnotherThread(lock));
    lock->Unlock();
    EXPECT_TRUE(IsLockedSeenFromAnotherThread(lock)) << "one unlock of two must keep the lock held";
    lock->Unlock();
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_FALSE(IsLockedSeenFromAnotherThread(lock));
    DestroyLowLevelMutex(&lock);
}

TEST(LowLevelMutex, ExcludesOtherThreads) {
    CLowLevelMutex* lock = MakeLock();
    lock->SetSpinCount(256);
    // A plain int on purpose: only the lock orders the increments. Three threads of 20000 rounds
    // must give 60000, and an increment lost to a race would lower the sum.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // The increment runs at depth 2, so recursion is exercised while other threads compete
            // for the lock.
            lock->Lock();
            lock->Lock();
            ++counter;
            lock->Unlock();
            lock->Unlock();
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
    DestroyLowLevelMutex(&lock);
}

TEST(LowLevelMutex, SetSpinCountReturnsThePreviousCount) {
    CLowLevelMutex* lock = MakeLock();
    // Each call shows what the one before it stored: 0 on a lock fresh from MakeLock, then 256,
    // then 4000.
    EXPECT_EQ(lock->SetSpinCount(256), 0u);
    EXPECT_EQ(lock->SetSpinCount(4000), 256u);
    EXPECT_EQ(lock->SetSpinCount(0), 4000u);
    DestroyLowLevelMutex(&lock);
}

// The factory's heap shows in the tag-0 counters of the global allocator.
uint64_t HeldUnderTagZero() {
    // Counter updates may still be gathered in this thread, so they are flushed before the shared
    // counter is read. Entry 1 holds the bytes now held under tag 0, entry 0 the bytes requested.
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[1].first.load();
}
uint64_t RequestedUnderTagZero() {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[0].first.load();
}

// The tests here overwrite the global ready flag. The fixture saves it and puts it back, even
// after a failed assertion, so that later tests still get their locks from the usual place.
class LockProvenance : public ::testing::Test {
protected:
    void SetUp() override { m_savedReady = g_allocatorReady; }
    void TearDown() override { g_allocatorReady = m_savedReady; }
    bool m_savedReady = false;
};

TEST_F(LockProvenance, TheCoreStaticsSetTheReadyFlag) { EXPECT_TRUE(g_allocatorReady); }

TEST_F(LockProvenance, BeforeTheReadyFlagLocksLiveOnTheCHeap) {
    g_allocatorReady = false;
    const uint64_t requested = RequestedUnderTagZero();
    CLowLevelMutex* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->fromEngineAllocator);
    // An unchanged request count shows that the lock did not pass through the tagged allocator.
    EXPECT_EQ(RequestedUnderTagZero(), requested);
    DestroyLowLevelMutex(&lock);
    EXPECT_EQ(lock, nullptr);
}

TEST_F(LockProvenance, AfterTheReadyFlagLocksComeFromTheTaggedAllocatorAndGoBackThere) {
    g_allocatorReady = true;
    // Both baselines are taken before the lock is made, as other tag-0 blocks may already be
    // counted.
    const uint64_t requested = RequestedUnderTagZero();
    const uint64_t held = HeldUnderTagZero();
    CLowLevelMutex* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->fromEngineAllocator);
    EXPECT_EQ(RequestedUnderTagZero(), requested + sizeof(CLowLevelMutex));
    // Requested bytes grow by exactly the object's size, but held bytes grow by a whole block, so
    // the test asks just for an increase.
    EXPECT_GT(HeldUnderTagZero(), held);
    // The flag may change in between: the lock is freed to where it came from, not where the flag says.
    g_allocatorReady = false;
    DestroyLowLevelMutex(&lock);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(HeldUnderTagZero(), held);
}

TEST(LowLevelMutex, DestroyToleratesNullHolders) {
    CLowLevelMutex* lock = nullptr;
    DestroyLowLevelMutex(&lock);
    DestroyLowLevelMutex(nullptr);
    EXPECT_EQ(lock, nullptr);
    lock = MakeLock();
    DestroyLowLevelMutex(&lock);
    DestroyLowLevelMutex(&lock);  // a second destroy finds null and does nothing
    EXPECT_EQ(lock, nullptr);
}

TEST(ScopedLock, HoldsUntilReleasedAndReleasesOnce) {
    CLowLevelMutex* lock = MakeLock();
    {
        // The guard takes the address of the pointer, not the lock itself, so it can see later
        // changes to the holder.
        ScopedLock scoped(&lock);
        EXPECT_TRUE(IsLockedSeenFromAnotherThread(lock));
        scoped.Release();
        EXPECT_FALSE(lock->IsLocked());
        lock->Lock();  // a second release (here by the destructor) must not drop this hold
        scoped.Release();
    }
    // This hold is the test's own. It survives both the second Release and the destructor, and
    // must be undone before the lock is destroyed.
    EXPECT_TRUE(lock->IsLocked());
    lock->Unlock();
    DestroyLowLevelMutex(&lock);
}

TEST(ScopedLock, SkipsALockThatDoesNotExist) {
    CLowLevelMutex* lock = nullptr;
    ScopedLock scoped(&lock);
    scoped.Release();
    scoped.Release();
    ScopedLock noHolder(nullptr);
    SUCCEED();
}

TEST(ScopedLock, SkipsALockDestroyedWhileHeldThroughItsHolder) {
    CLowLevelMutex* lock = MakeLock();
    // Keeps the lock reachable once its holder is set to null, to check the hold, undo it and
    // destroy the lock.
    CLowLevelMutex* alias = lock;
    ScopedLock scoped(&lock);
    lock = nullptr;  // the holder no longer names a lock: the release must not unlock through it
    scoped.Release();
    EXPECT_TRUE(alias->IsLocked());
    alias->Unlock();
    DestroyLowLevelMutex(&alias);
}

TEST(ScopedGlobalLock, LocksTheGlobalReferenceLock) {
    ASSERT_NE(g_referenceLock, nullptr) << "the core statics build the reference lock";
    {
        ScopedGlobalLock scoped;
        EXPECT_TRUE(IsLockedSeenFromAnotherThread(g_referenceLock));
    }
    EXPECT_FALSE(g_referenceLock->IsLocked());
}

}  // namespace
