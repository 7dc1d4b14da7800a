// A started kit whose memory hooks count the blocks they hand out, and a world with helpers to add bodies.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/physkit/PhysKit.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitFilter.h"
#include "platform/physkit/PhysKitPhantom.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysKitFixtureLocal {

// The counter is a static inside an inline function, so the test files that include this header
// share one count.
inline std::atomic<long>& OutstandingBlocks() {
    static std::atomic<long> blocks{0};
    return blocks;
}

inline void* CountedAllocate(size_t bytes) {
    ++OutstandingBlocks();
    return std::malloc(bytes);
}

inline void CountedRelease(void* block) {
    --OutstandingBlocks();
    std::free(block);
}

class PhysKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the kit starts, so blocks taken by the kit and the world are counted along
        // with those of the test.
        OutstandingBlocks() = 0;
        physkit::MemoryHooks hooks;
        hooks.allocate = CountedAllocate;
        hooks.release = CountedRelease;
        ASSERT_TRUE(physkit::StartKit(hooks, nullptr));
        physkit::WorldCinfo info;
        info.broadPhaseWorldSize = 1024.0f;
        info.borderBehaviour = physkit::BORDER_FIX_ENTITY;
        world = physkit::World::Create(info);
    }
    void TearDown() override {
        // The world goes first because it keeps its bodies alive. The count is read before the kit
        // stops, so a block freed only by the stop still shows as a leak.
        world->RemoveReference();
        EXPECT_EQ(OutstandingBlocks().load(), 0) << "kit blocks outlived every kit object";
        EXPECT_TRUE(physkit::StopKit());
    }

    // Adds a body of the shape (the shape reference is handed over) and returns it; the world owns it.
    physkit::Body* Add(physkit::Shape* shape, physkit::Vector4 position, physkit::MotionType motion,
                       uint32_t filterInfo = 0, float mass = 1.0f) {
        physkit::BodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        info.mass = mass;
        info.filterInfo = filterInfo;
        physkit::Body* body = physkit::Body::Create(info);
        // The caller's reference ends here, so a test that goes on using the shape takes another
        // one before calling.
        shape->RemoveReference();
        world->AddBody(body);
        // From here the world keeps the body alive, so the returned pointer is good only while the
        // body stays in the world.
        body->RemoveReference();
        return body;
    }
    physkit::Body* AddFloor(uint32_t filterInfo = 0) {
        // The top is at -0.5 + 0.5 = 0, so a ball of radius 0.25 comes to rest at z 0.25.
        return Add(physkit::CreateBoxShape({50.0f, 50.0f, 0.5f}, 0.0f), {0.0f, 0.0f, -0.5f}, physkit::MOTION_FIXED,
                   filterInfo);
    }
    // Sixty steps of the default length make one second.
    void Run(int steps, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < steps; ++i) {
            world->Step(dt);
        }
    }

    physkit::World* world = nullptr;
};

}  // namespace PhysKitFixtureLocal
