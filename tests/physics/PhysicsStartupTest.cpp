// Kit start-up and shutdown: the threading rule, kit memory under "havok", undoing a failed start, messages.
#include <gtest/gtest.h>

#include "core/MemoryManager.h"
#include "core/MemoryStats.h"
#include "core/MemoryTags.h"
#include "physics/PhysicsErrorHandler.h"
#include "physics/PhysicsStartup.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsStartupTestLocal {

// Starts and stops the physics kit in the test process and checks the thread counts it picks, the
// engine memory it holds, what a failed start leaves behind and which messages are answered with a
// break. The memory tests compare HavokBytesHeld before and after a step; it flushes the thread's
// own counts first, since the shared counter could otherwise lag behind. The forced failure step
// and processor count are global, so the fixture sets both back to 0 and shuts the kit down after
// each test.
uint64_t HavokBytesHeld() {
    g_memoryManager->FlushThreadStats();
    return g_memoryStats[2 * MEMTAG_HAVOK + 1].first.load();
}

class PhysicsStartupTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetPhysicsStartupFailureForTests(0);
        SetPhysicsProcessorCountForTests(0);
        // Returns false when nothing is started, so tests that stopped the kit themselves can end
        // here too.
        PhysicsShutdown();
    }
};

// Both numbers decide: in these rows threading starts once processors minus renderThread reaches
// 2, so {2, 1} stays single while {2, 0} does not. More processors add nothing: 3 and 8 with a
// render thread both give 1 worker and 2 queue threads.
TEST_F(PhysicsStartupTest, ThreadingRule) {
    struct Case {
        int32_t processors, renderThread;
        bool multithreaded;
        int32_t workers, queue;
    } cases[] = {
        {2, 1, false, 0, 0}, {3, 1, true, 1, 2}, {2, 0, true, 0, 1}, {1, 0, false, 0, 0},
        {8, 1, true, 1, 2},  {4, 1, true, 1, 2}, {8, 0, true, 0, 1},
    };
    for (const Case& c : cases) {
        const SPhysicsThreading t = PhysicsThreadingFor(c.processors, c.renderThread);
        EXPECT_EQ(t.multithreaded, c.multithreaded) << c.processors << " " << c.renderThread;
        EXPECT_EQ(t.workerThreads, c.workers) << c.processors << " " << c.renderThread;
        EXPECT_EQ(t.queueThreads, c.queue) << c.processors << " " << c.renderThread;
    }
    for (const Case& c : cases) {
        SetPhysicsProcessorCountForTests(c.processors);
        ASSERT_TRUE(PhysicsStartup(c.renderThread));
        EXPECT_EQ(g_bPhysicsMultithreaded, c.multithreaded);
        EXPECT_EQ(g_physicsThreading.workerThreads, c.workers);
        // A second start-up is refused while the kit runs, so each case has to stop it before the
        // next.
        ASSERT_TRUE(PhysicsShutdown());
    }
}

TEST_F(PhysicsStartupTest, KitBlocksCountUnderHavokUntilTheBodiesAreGone) {
    ASSERT_TRUE(PhysicsStartup(0));
    EXPECT_FALSE(PhysicsStartup(0)) << "a second start-up";
    const uint64_t before = HavokBytesHeld();
    physkit::World* world = physkit::World::Create(physkit::WorldCinfo{});
    physkit::BodyCinfo info;
    info.shape = physkit::CreateSphereShape(1.0f);
    physkit::Body* body = physkit::Body::Create(info);
    // Drops the reference from creation, so the shape goes with the body; keeping it would leave
    // bytes held and break the final comparison.
    info.shape->RemoveReference();
    world->AddBody(body);
    world->Step(1.0f / 60.0f);
    EXPECT_GT(HavokBytesHeld(), before + 1000);
    world->RemoveBody(body);
    // Out of the world, the body still lives on the test's own reference.
    EXPECT_GT(HavokBytesHeld(), before);
    body->RemoveReference();
    world->RemoveReference();
    EXPECT_EQ(HavokBytesHeld(), before);
    EXPECT_TRUE(PhysicsShutdown());
    EXPECT_FALSE(PhysicsShutdown());
}

TEST_F(PhysicsStartupTest, AFailedStartUndoesEveryStep) {
    for (int32_t step = 1; step <= 3; ++step) {
        SetPhysicsStartupFailureForTests(step);
        EXPECT_FALSE(PhysicsStartup(0)) << "step " << step;
        EXPECT_FALSE(physkit::IsKitStarted()) << "step " << step;
        EXPECT_EQ(g_pPhysicsErrorHandler, nullptr) << "step " << step;
        // The library's memory no longer goes through the engine allocator.
        const uint64_t before = HavokBytesHeld();
        void* block = physkit::KitAllocate(256);
        EXPECT_EQ(HavokBytesHeld(), before) << "step " << step;
        physkit::KitFree(block);
    }
    SetPhysicsStartupFailureForTests(0);
    // Succeeds only if the three undone starts left nothing marked as running.
    EXPECT_TRUE(PhysicsStartup(1));
    EXPECT_NE(g_pPhysicsErrorHandler, nullptr);
}

TEST_F(PhysicsStartupTest, ErrorHandlerDropsDisabledIdsAndBreaksOnAsserts) {
    ASSERT_TRUE(PhysicsStartup(0));
    // The casts are for ids above 0x7FFFFFFF, which the braces would reject as narrowing to
    // int32_t.
    const int32_t disabled[] = {0x34DF5494,          int32_t(0xAD345A23), 0x6E8D163B, 0x7DD65995, 0x11FCE585,
                                int32_t(0xAF55ADDE), 0x2FF8C16F,          0x345BA334, 0x2FF8C16D, 0x71C72FE7};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(g_pPhysicsErrorHandler->GetDisabledCount(), 10u);
    for (int32_t id : disabled) {
        EXPECT_FALSE(g_pPhysicsErrorHandler->IsEnabled(id));
        EXPECT_EQ(physkit::ReportMessage(3, id, "text", "file", 1), 0);
    }
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(physkit::ReportMessage(kind, 0x1234, "text", "file", 1), 0);
    }
    EXPECT_EQ(physkit::ReportMessage(3, 0x1234, "text", "file", 1), 1);
    g_pPhysicsErrorHandler->SetEnabled(0x1234, false);
    EXPECT_EQ(physkit::ReportMessage(3, 0x1234, "text", "file", 1), 0);
    // Clears the start-up list as well as the id added above: disabled[0] now breaks too.
    g_pPhysicsErrorHandler->EnableAll();
    EXPECT_EQ(physkit::ReportMessage(3, 0x1234, "text", "file", 1), 1);
    EXPECT_EQ(physkit::ReportMessage(3, disabled[0], "text", "file", 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace PhysicsStartupTestLocal
