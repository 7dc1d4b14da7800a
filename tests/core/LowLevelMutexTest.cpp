// Locks: recursion, cross-thread IsLocked, spin count, factory provenance and the scoped lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/LowLevelMutex.h"
#include "core/LowLevelMutexHeap.h"

namespace {

CLowLevelMutex* MakeLock() {
    CLowLevelMutex* lock = CLowLevelMutex::Create();
    if (lock) {
        lock->Init();
    }
    return lock;
}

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
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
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
    EXPECT_EQ(lock->SetSpinCount(256), 0u);
    EXPECT_EQ(lock->SetSpinCount(4000), 256u);
    EXPECT_EQ(lock->SetSpinCount(0), 4000u);
    DestroyLowLevelMutex(&lock);
}

// Counts what the lock factory takes from the engine heap once the allocator is ready.
std::atomic<int> g_engineAllocs{0};
std::atomic<int> g_engineFrees{0};
void* CountingAlloc(size_t size) {
    ++g_engineAllocs;
    return malloc(size);
}
void CountingFree(void* memory) {
    ++g_engineFrees;
    free(memory);
}

class LockProvenance : public ::testing::Test {
protected:
    void SetUp() override {
        savedReady_ = g_allocatorReady;
        LowLevelMutexHeap::Install(&CountingAlloc, &CountingFree);
        g_engineAllocs = 0;
        g_engineFrees = 0;
    }
    void TearDown() override {
        g_allocatorReady = savedReady_;
        LowLevelMutexHeap::Install(&malloc, &free);
    }
    bool savedReady_ = false;
};

TEST_F(LockProvenance, BeforeTheReadyFlagLocksLiveOnTheCHeap) {
    g_allocatorReady = false;
    CLowLevelMutex* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->fromEngineAllocator);
    DestroyLowLevelMutex(&lock);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(g_engineAllocs, 0);
    EXPECT_EQ(g_engineFrees, 0);
}

TEST_F(LockProvenance, AfterTheReadyFlagLocksComeFromTheEngineHeapAndGoBackThere) {
    g_allocatorReady = true;
    CLowLevelMutex* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->fromEngineAllocator);
    EXPECT_EQ(g_engineAllocs, 1);
    // The flag may change in between: the lock is freed to where it came from, not where the flag says.
    g_allocatorReady = false;
    DestroyLowLevelMutex(&lock);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(g_engineFrees, 1);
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
        ScopedLock scoped(&lock);
        EXPECT_TRUE(IsLockedSeenFromAnotherThread(lock));
        scoped.Release();
        EXPECT_FALSE(lock->IsLocked());
        lock->Lock();  // a second release (here by the destructor) must not drop this hold
        scoped.Release();
    }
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
