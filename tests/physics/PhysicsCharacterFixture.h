// A physics world with floors and a frame loop for the character controllers' tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "PhysicsServicesRecorder.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsCharacterFixtureLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;

// Counts what the character tells its owner.
class CountingOwner : public CPhysicsCharacter::COwner {
public:
    void OnLanded(float speed) override { landings.push_back(speed); }
    void OnStartedFalling() override { fallStarts.push_back(now); }
    std::vector<float> landings;
    std::vector<float> fallStarts;
    float now = 0.0f;
};

// A physics system of one level box (top at z = 0, 4 x 4), keyframed or dynamic, for pieces underfoot.
class PieceSystem : public IPhysicsObjectSystem {
public:
    PieceSystem(physkit::World* kitWorld, physkit::MotionType motion) : world(kitWorld) {
        physkit::BodyCinfo cinfo;
        cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{2.0f, 2.0f, 0.5f, 0.0f}, 0.0f);
        cinfo.position = physkit::Vector4{0.0f, 0.0f, -0.5f, 0.0f};
        cinfo.motionType = motion;
        cinfo.mass = 1000.0f;
        cinfo.filterInfo = uint32_t(GetLayerFromMask(EPL_LevelStatic));
        record.body = physkit::Body::Create(cinfo);
        cinfo.shape->RemoveReference();
    }
    ~PieceSystem() override { record.body->RemoveReference(); }
    SPhysicsBodyRecord* GetBodyRecord(int index) override { return index == 0 ? &record : nullptr; }
    CPhysicsShapeRes* GetShapeResource() override { return nullptr; }
    void AddBodyToWorld(int, CPhysicsWorld*) override { world->AddBody(record.body); }
    void RemoveBodyFromWorld(int, CPhysicsWorld*) override { world->RemoveBody(record.body); }

    physkit::World* world;
    SPhysicsBodyRecord record;
};

class CharacterWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
        recorder.gameDelta = kFrame;
    }
    void TearDown() override {
        delete character;
        physics.Destroy();
        PhysicsShutdown();
    }
    // A fixed box of the level whose top is at `top`, spanning x0..x1 and -10..10 in y.
    physkit::Body* Floor(float x0, float x1, float top, physkit::MotionType motion = physkit::MOTION_FIXED,
                         void* userData = nullptr) {
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape({(x1 - x0) * 0.5f, 10.0f, 0.5f, 0.0f}, 0.0f);
        info.position = {(x0 + x1) * 0.5f, 0.0f, top - 0.5f, 0.0f};
        info.motionType = motion;
        info.filterInfo = GetLayerFromMask(EPL_LevelStatic);
        info.userData = userData;
        physkit::Body* body = physkit::Body::Create(info);
        info.shape->RemoveReference();
        physics.world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    // Puts the character (taking it over) into the world at the position, its capsule on EPL_Character0.
    template <class T>
    T* Place(T* made, Vec3 position) {
        character = made;
        made->CreateCharacterBody(1000.0f);
        made->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f);
        made->SetPosition(position);
        made->Freeze();
        return made;
    }
    // One frame: the clock, the controller (before the step), the step, the read-back.
    void Frame(const std::function<void()>& control) {
        recorder.gameTime += kFrame;
        owner.now = recorder.gameTime;
        physics.BeginStep(kFrame);
        control();
        physics.Step();
        character->PostStep();
    }
    void Frames(int count, const std::function<void()>& control) {
        for (int i = 0; i < count; ++i) {
            Frame(control);
        }
    }

    static constexpr float kFrame = 1.0f / 60.0f;
    Recorder recorder;
    ScopedRecorder scoped{recorder};
    CPhysicsWorld physics;
    CountingOwner owner;
    CPhysicsCharacter* character = nullptr;
};

}  // namespace PhysicsCharacterFixtureLocal
