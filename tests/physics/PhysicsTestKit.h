// A started physics kit and a kit world with the engine's collision filter, for the physics layer's tests.
#pragma once

#include <gtest/gtest.h>

#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsTestKitLocal {

class PhysicsKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        physkit::WorldCinfo info;
        info.broadPhaseWorldSize = 1024.0f;
        info.borderBehaviour = physkit::BORDER_FIX_ENTITY;
        world = physkit::World::Create(info);
        filter = new CPhysicsCollisionFilter();
        filter->BuildLayerTable();
        world->SetCollisionFilter(filter);
        filter->RemoveReference();
    }
    void TearDown() override {
        world->RemoveReference();
        EXPECT_TRUE(PhysicsShutdown());
    }
    // Adds a body of the shape (the shape reference is handed over); the world owns the body.
    physkit::Body* Add(physkit::Shape* shape, physkit::Vector4 position, physkit::MotionType motion,
                       uint32_t filterInfo, void* userData = nullptr) {
        physkit::BodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        info.filterInfo = filterInfo;
        info.userData = userData;
        physkit::Body* body = physkit::Body::Create(info);
        shape->RemoveReference();
        world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world->Step(1.0f / 60.0f);
        }
    }

    physkit::World* world = nullptr;
    CPhysicsCollisionFilter* filter = nullptr;
};

}  // namespace PhysicsTestKitLocal
