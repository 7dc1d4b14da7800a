// CRefCountedObject and Ptr: counting, final release, both guardians, virtual bases, threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/MemoryManager.h"
#include "core/Ptr.h"

namespace PtrTestLocal {

// Records what happened to the objects of a test, in order.
std::string g_events;

// Writes its own end into g_events: the final-release hook adds F and the name, the destructor
// adds ~ and the name. One proper end of object a therefore reads Fa~a, and a repeated, missing or
// misplaced step changes the text.
class Tracked : public CRefCountedObject {
public:
    explicit Tracked(char name) : m_name(name) {}
    ~Tracked() override {
        g_events += '~';
        g_events += m_name;
    }
    void OnFinalRelease() override {
        g_events += 'F';
        g_events += m_name;
        lockHeldInFinalRelease = g_referenceLock && g_referenceLock->IsLocked();
    }
    // Static so that a test can read it after the object is gone. It keeps the value of the last
    // final release, so a test must clear it first.
    static inline bool lockHeldInFinalRelease = false;

private:
    char m_name;
};

// A reference lock that counts how often it is taken.
class CountingLock : public CLowLevelMutex {
public:
    // Counted while held, so the counts are guarded by the lock they count.
    void Lock() override {
        CLowLevelMutex::Lock();
        ++locks;
    }
    void Unlock() override {
        ++unlocks;
        CLowLevelMutex::Unlock();
    }
    int locks = 0;
    int unlocks = 0;
};

// Puts a counting lock in place of the global reference lock for the length of one test.
// googletest builds a new fixture for each test, so the counts start at 0, and Ptrs local to a
// test body are released before TearDown, still under this lock.
class PtrTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        // The lock must be initialised before the global pointer makes it reachable.
        m_lock.Init();
        m_saved = g_referenceLock;
        g_referenceLock = &m_lock;
    }
    void TearDown() override {
        // Restoring the global pointer comes first, so that it never points at a deleted lock.
        g_referenceLock = m_saved;
        m_lock.Delete();
    }
    CountingLock m_lock;
    CLowLevelMutex* m_saved = nullptr;
};

TEST_F(PtrTest, CopiesShareOneCountAndTheLastReleaseDestroysOnce) {
    {
        Ptr<Tracked> a(new Tracked('a'));
        // The constructor from a raw pointer takes a reference itself; a new object starts at 0
        // and its first Ptr brings it to 1.
        EXPECT_EQ(a->refCount, 1);
        {
            Ptr<Tracked> b(a);
            EXPECT_EQ(a->refCount, 2);
            Ptr<CRefCountedObject> base(a);
            EXPECT_EQ(a->refCount, 3);
        }
        EXPECT_EQ(a->refCount, 1);
        EXPECT_EQ(g_events, "");
    }
    EXPECT_EQ(g_events, "Fa~a") << "the final-release hook runs once, before the destructor";
}

TEST_F(PtrTest, TheFinalReleaseRunsUnderTheReferenceLock) {
    Ptr<Tracked> a(new Tracked('a'));
    Tracked::lockHeldInFinalRelease = false;
    a = nullptr;
    EXPECT_TRUE(Tracked::lockHeldInFinalRelease);
    EXPECT_FALSE(m_lock.IsLocked());
    EXPECT_EQ(m_lock.locks, m_lock.unlocks);
}

TEST_F(PtrTest, ReleasingANullSafePtrStillTakesTheLockOnce) {
    Ptr<Tracked> empty;
    // The lock is taken before the null check, hence one lock and one unlock. The counts are read
    // while the Ptr is still alive, so its destructor is not in them.
    empty.Release();
    EXPECT_EQ(m_lock.locks, 1);
    EXPECT_EQ(m_lock.unlocks, 1);
}

TEST_F(PtrTest, AssigningTheSameObjectTakesNoLockAndChangesNoCount) {
    Ptr<Tracked> a(new Tracked('a'));
    Ptr<Tracked> b(a);
    // Taken after both constructions, so the comparison covers only the three assignments: from
    // another Ptr, from itself and from a raw pointer.
    const int locks = m_lock.locks;
    a = b;
    Ptr<Tracked>& self = a;  // assigning through an alias: compilers flag the plain self-assignment
    a = self;
    a = a.Get();
    EXPECT_EQ(m_lock.locks, locks);
    EXPECT_EQ(a->refCount, 2);
}

TEST_F(PtrTest, AssignmentReleasesTheOldObjectAndHoldsTheNewOne) {
    Ptr<Tracked> p(new Tracked('a'));
    Ptr<Tracked> q(new Tracked('b'));
    p = q;
    EXPECT_EQ(g_events, "Fa~a");
    EXPECT_EQ(q->refCount, 2);
    // Object b falls back to the one reference held by q, so it is not destroyed and no ~b appears
    // in the events below.
    p = Ptr<Tracked>(new Tracked('c'));  // taken over from a temporary
    EXPECT_EQ(p->refCount, 1);
    EXPECT_EQ(q->refCount, 1);
    p.Clear();
    EXPECT_EQ(g_events, "Fa~aFc~c");
}

// A node that owns its child: re-pointing a Ptr from a node to its own child must keep the child alive.
class Node : public CRefCountedObject {
public:
    explicit Node(char name) : name(name) {}
    ~Node() override {
        g_events += '~';
        g_events += name;
    }
    Ptr<Node> child;
    char name;
};

TEST_F(PtrTest, RepointingFromAnOwnerToItsChildKeepsTheChild) {
    Ptr<Node> p(new Node('r'));
    p->child = new Node('c');
    // The source Ptr lives inside the object that this assignment releases. The child must gain
    // its new reference before the owner loses its last one: the child goes from 1 to 2, then back
    // to 1 when the owner's destructor drops its member. Releasing first would destroy the child
    // along with the owner.
    p = p->child;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, 'c');
    EXPECT_EQ(p->refCount, 1);
    EXPECT_EQ(g_events, "~r");
}

TEST_F(PtrTest, TheUnsafeGuardianTakesNoLock) {
    {
        Ptr<Tracked, PtrGuardianMultiThreadsUnsafe> a(new Tracked('u'));
        Ptr<Tracked, PtrGuardianMultiThreadsUnsafe> b(a);
        b = nullptr;
    }
    EXPECT_EQ(g_events, "Fu~u");
    EXPECT_EQ(m_lock.locks, 0);
}

// Diamond through a virtual base: every path reaches the same count.
class Left : public virtual CRefCountedObject {};
class Right : public virtual CRefCountedObject {};
class Both : public Left, public Right {
public:
    ~Both() override { g_events += "~both"; }
    int padding[3] = {};
};

TEST_F(PtrTest, AVirtualBaseSharesOneCount) {
    Both* object = new Both();
    {
        Ptr<Left> left(object);
        Ptr<Right> right(object);
        Ptr<Both> both(object);
        Ptr<CRefCountedObject> base(left);
        // One Ptr for each of the two branches, the full type and the base adds up to 4. Without
        // virtual inheritance there would be two base objects with separate counts, and this cast
        // would be ambiguous.
        EXPECT_EQ(static_cast<CRefCountedObject*>(object)->refCount, 4);
    }
    // Locals are destroyed in reverse order, so the Ptr<Left> drops the last reference, and the
    // destructor of the full type must still run, once.
    EXPECT_EQ(g_events, "~both");
}

uint64_t HeldUnderTagZero() {
    // Flushing comes before the read, so that what this thread has counted so far shows in the
    // global record. Record 1 is the held one of tag zero.
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[1].first;
}

TEST_F(PtrTest, ObjectsLiveInTheTaggedAllocator) {
    // A baseline, because other objects may already be held under this tag; the release must
    // return to exactly this value.
    const uint64_t held = HeldUnderTagZero();
    Ptr<Tracked> a(new Tracked('a'));
    EXPECT_GT(HeldUnderTagZero(), held);
    a = nullptr;
    EXPECT_EQ(HeldUnderTagZero(), held);
}

TEST_F(PtrTest, SafePtrsAreCopiedAndReleasedFromManyThreads) {
    Ptr<Tracked> shared(new Tracked('s'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each round adds two references and drops both, so the count must end at 1 again. A
            // lost update would leave another count or destroy the object early.
            for (int i = 0; i < 20000; ++i) {
                Ptr<Tracked> copy(shared);
                Ptr<Tracked> other;
                other = copy;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared->refCount, 1);
    shared = nullptr;
    EXPECT_EQ(g_events, "Fs~s");
}

// A cached Animatix template: each thread holds Ptrs of its own to one shared object.
TEST_F(PtrTest, UnsafePtrsOfTheirOwnThreadsShareOneObjectWithoutLosingACount) {
    Ptr<Tracked, PtrGuardianMultiThreadsUnsafe> cached(new Tracked('c'));
    Tracked* object = cached.Get();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The raw pointer is captured by value, so no Ptr is shared between threads. The reference
        // in cached keeps the object alive until the joins, and as no lock is taken, the count
        // itself must lose no update.
        threads.emplace_back([object] {
            for (int i = 0; i < 50000; ++i) {
                Ptr<Tracked, PtrGuardianMultiThreadsUnsafe> copy(object);
                Ptr<Tracked, PtrGuardianMultiThreadsUnsafe> other;
                other = copy;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(object->refCount, 1);
    EXPECT_EQ(g_events, "") << "the cached object lived through every thread's releases";
    EXPECT_EQ(m_lock.locks, 0);
    cached = nullptr;
    EXPECT_EQ(g_events, "Fc~c");
}

TEST(PtrGlobals, TheGlobalNullPtrHoldsNothing) { EXPECT_EQ(g_nullPtr.Get(), nullptr); }

}  // namespace PtrTestLocal
