// Tests of the NPC and flyer controllers: falling and landing, impulses, platforms and the flyer's fading push.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsCharacterFixture.h"
#include "physics/PhysicsCharacterNPC.h"

namespace PhysicsCharacterNPCTestLocal {

using PhysicsCharacterFixtureLocal::CharacterWorldTest;
using PhysicsCharacterFixtureLocal::PieceSystem;
using PhysicsServicesRecorderLocal::TestEntity;

class PhysicsNPCTest : public CharacterWorldTest {
protected:
    CNPCPhysicsCharacter* Spawn(Vec3 position) { return Place(new CNPCPhysicsCharacter(1.0f, &owner), position); }
    void Walk(CNPCPhysicsCharacter* npc, int frames, Vec3 wanted) {
        Frames(frames, [&] { npc->Step(wanted); });
    }
};

TEST_F(PhysicsNPCTest, WalkingOffALedgeFallsAndLands) {
    Floor(-5.0f, 5.0f, 0.0f);
    Floor(5.0f, 30.0f, -4.0f);
    CNPCPhysicsCharacter* npc = Spawn({3.0f, 0.0f, 0.0f});
    Walk(npc, 20, {0, 0, 0});
    EXPECT_TRUE(npc->onGround);
    EXPECT_NEAR(npc->GetPosition().z, 0.0f, 0.05f);
    EXPECT_TRUE(owner.fallStarts.empty());

    // Off the edge with nothing within 1.0 below: falling is told at once (the second frame in the air).
    float leftGround = -1.0f;
    for (int i = 0; i < 200 && owner.landings.empty(); ++i) {
        Walk(npc, 1, {4.0f, 0.0f, 0.0f});
        if (leftGround < 0.0f && !npc->onGround) {
            leftGround = recorder.gameTime;
        }
    }
    ASSERT_GT(leftGround, 0.0f);
    ASSERT_EQ(owner.fallStarts.size(), 1u);
    EXPECT_LE(owner.fallStarts[0] - leftGround, 2.5f * kFrame);
    ASSERT_EQ(owner.landings.size(), 1u);
    EXPECT_GT(owner.landings[0], 5.0f);  // the fall speed, from about 4 m
    EXPECT_FALSE(npc->falling);
    // Landed as soon as the ground ray (0.55 long) finds the floor.
    EXPECT_NEAR(npc->GetPosition().z, -4.0f, 0.55f);
}

TEST_F(PhysicsNPCTest, AShortDropIsNotAFall) {
    Floor(-5.0f, 5.0f, 0.0f);
    Floor(5.0f, 30.0f, -0.8f);
    CNPCPhysicsCharacter* npc = Spawn({4.0f, 0.0f, 0.0f});
    Walk(npc, 10, {0, 0, 0});
    Walk(npc, 60, {4.0f, 0.0f, 0.0f});
    EXPECT_GT(npc->GetPosition().x, 6.0f);
    EXPECT_NEAR(npc->GetPosition().z, -0.8f, 0.05f);
    EXPECT_TRUE(owner.fallStarts.empty());
    EXPECT_TRUE(owner.landings.empty());
}

TEST_F(PhysicsNPCTest, HalfASecondAfterTheGroundAFallStarts) {
    // Dropped from 0.6 (the floor within the second ray's reach) more than half a second after it last
    // stood anywhere: the time rule makes it a fall, and touching down is a landing.
    Floor(-5.0f, 5.0f, 0.0f);
    recorder.gameTime = 1.0f;
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.6f});
    for (int i = 0; i < 60 && owner.landings.empty(); ++i) {
        Walk(npc, 1, {0, 0, 0});
    }
    EXPECT_EQ(owner.fallStarts.size(), 1u);
    EXPECT_EQ(owner.landings.size(), 1u);
}

TEST_F(PhysicsNPCTest, SettingTheImpulseOverridesTheVerticalVelocityOneFrame) {
    Floor(-5.0f, 5.0f, 0.0f);
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.0f});
    Walk(npc, 10, {0, 0, 0});
    npc->AddImpulse({1.0f, 0, 12.0f}, true, 0);
    EXPECT_TRUE(npc->impulseSet);
    EXPECT_FALSE(npc->impulseActive);
    Walk(npc, 1, {0, 0, 0});
    EXPECT_FLOAT_EQ(npc->commandedVelocity.z, 12.0f);
    EXPECT_FLOAT_EQ(npc->commandedVelocity.x, 1.0f);
    EXPECT_FALSE(npc->impulseSet);
    EXPECT_TRUE(npc->impulseActive);
    Walk(npc, 1, {0, 0, 0});
    EXPECT_LE(npc->commandedVelocity.z, 0.0f);
}

TEST_F(PhysicsNPCTest, ImpulsesOnTheGroundDecayAndInTheAirAreDropped) {
    Floor(-50.0f, 50.0f, 0.0f);
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.0f});
    Walk(npc, 20, {0, 0, 0});
    recorder.gameTime += 1.0f;  // let the support test run again

    npc->AddImpulse({10.0f, 0.0f, 0.0f}, false, 0);  // x 5 / massFactor 1 = 50: clipped to 28.8 on the ground
    EXPECT_TRUE(npc->impulseActive);
    EXPECT_NEAR(std::hypot(npc->impulse[0], npc->verticalVelocity), 28.8f, 1e-3f);
    const float before = npc->impulse[0];
    Walk(npc, 1, {0, 0, 0});
    const float k = 1.0f - 5.0f * kFrame;
    EXPECT_NEAR(npc->impulse[0], before * k, 1e-3f);
    EXPECT_NEAR(npc->commandedVelocity.x, before * k, 1e-2f);
    Walk(npc, 120, {0, 0, 0});
    EXPECT_FALSE(npc->impulseActive);
    EXPECT_EQ(npc->impulse[0], 0.0f);

    // In the air the limit is 7.2 and the impulse goes with the next step.
    npc->onGround = false;
    npc->lastSupportCheck = recorder.gameTime;
    npc->AddImpulse({10.0f, 0.0f, 0.0f}, false, 0);
    EXPECT_NEAR(std::hypot(npc->impulse[0], npc->verticalVelocity), 7.2f, 1e-3f);
}

TEST_F(PhysicsNPCTest, GroundTestIsCachedAndUsesTheRay) {
    Floor(-5.0f, 5.0f, 0.0f);
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.0f});
    Walk(npc, 10, {0, 0, 0});
    npc->onGround = false;
    recorder.gameTime += 0.1f;
    EXPECT_FALSE(npc->IsOnGround());  // within 0.2 s: the cached answer
    recorder.gameTime += 0.2f;
    EXPECT_TRUE(npc->IsOnGround());
    // Lifted 0.4 above the floor with no support: the ray down to 0.55 still finds it.
    npc->SetPosition({0, 0, 0.4f});
    Frame([] {});  // the contacts of the old pose go with a step
    recorder.gameTime += 0.3f;
    EXPECT_TRUE(npc->IsOnGround());
    npc->SetPosition({0, 0, 0.7f});
    Frame([] {});
    recorder.gameTime += 0.3f;
    EXPECT_FALSE(npc->IsOnGround());
}

TEST_F(PhysicsNPCTest, FrozenAndPlatformVelocity) {
    Floor(-50.0f, 50.0f, 0.0f);
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.0f});
    npc->Step({3, 0, 0});  // still frozen from its entry
    EXPECT_EQ(npc->commandedVelocity.x, 0.0f);
    EXPECT_EQ(npc->GetBody()->GetLinearVelocity().x, 0.0f);
    Walk(npc, 10, {0, 0, 0});
    npc->hasPlatformVelocity = 1;
    npc->platformVelocity = Vec3{0, 2, 0};
    Walk(npc, 1, {1, 0, 0});
    EXPECT_FLOAT_EQ(npc->commandedVelocity.y, 0.0f);  // no platform count yet
    npc->platformCount = 1;
    Walk(npc, 1, {1, 0, 0});
    EXPECT_FLOAT_EQ(npc->commandedVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(npc->commandedVelocity.y, 2.0f);
}

TEST_F(PhysicsNPCTest, APieceUnderfootLendsItsSpin) {
    PieceSystem system(physics.world, physkit::MOTION_KEYFRAMED);
    CPhysicsObjectDynamic piece(0, &system);
    TestEntity entity(5, 50);
    piece.info.entity = &entity;
    recorder.dynamicObjects[&entity] = &piece;
    piece.AddToWorld(&physics);
    CNPCPhysicsCharacter* npc = Spawn({0.0f, 0.0f, 0.0f});
    Walk(npc, 10, {0, 0, 0});
    EXPECT_EQ(npc->groundAngularVelocity.z, 0.0f);
    system.record.body->SetAngularVelocity({0.0f, 0.0f, 0.5f, 0.0f});
    Walk(npc, 1, {0, 0, 0});
    EXPECT_NEAR(npc->groundAngularVelocity.z, 0.5f, 1e-4f);
    piece.RemoveFromWorld(&physics);
}

class PhysicsFlyerTest : public CharacterWorldTest {};

TEST_F(PhysicsFlyerTest, ImpulseIsCappedAndFades) {
    physics.SetGravity(0.0f);
    CFlyerPhysicsCharacter* flyer = Place(new CFlyerPhysicsCharacter(2.0f, &owner), Vec3{0, 0, 10});
    EXPECT_FALSE(flyer->IsOnGround());
    EXPECT_FLOAT_EQ(flyer->GetMass(), 20.0f);
    flyer->AddImpulse({0.01f, 0.0f, 0.0f}, false, 0);  // x 500 / 2
    EXPECT_FLOAT_EQ(flyer->impulse[0], 2.5f);
    flyer->AddImpulse({0.0f, 0.0f, 1.0f}, false, 0);
    EXPECT_NEAR(std::sqrt(flyer->impulse[0] * flyer->impulse[0] + flyer->verticalVelocity * flyer->verticalVelocity),
                16.0f, 1e-4f);
    const float z = flyer->verticalVelocity;
    Frame([&] { flyer->Step({1, 0, 0}); });  // frozen flyers still steer
    EXPECT_NEAR(flyer->GetBody()->GetLinearVelocity().z, z, 1e-3f);
    EXPECT_NEAR(flyer->verticalVelocity, z * (1.0f - 5.0f * kFrame), 1e-3f);
    Frames(200, [&] { flyer->Step({0, 0, 0}); });
    EXPECT_EQ(flyer->impulse[0], 0.0f);
    EXPECT_EQ(flyer->verticalVelocity, 0.0f);
    EXPECT_TRUE(flyer->impulseSet);  // the flyer never clears it
}

TEST_F(PhysicsFlyerTest, GravityDoesNotPullAFlyer) {
    // World gravity on, a floor below: a flyer hovers where it is whether it steps or not, and a flyer that
    // steers straight up moves at the speed it asks for.
    Floor(-10.0f, 10.0f, 0.0f);
    CFlyerPhysicsCharacter* flyer = Place(new CFlyerPhysicsCharacter(2.0f, &owner), Vec3{0, 0, 2.5f});
    Frames(80, [] {});
    EXPECT_NEAR(flyer->GetPosition().z, 2.5f, 1e-3f) << "unsteered";
    Frames(80, [&] { flyer->Step({0, 0, 0}); });
    EXPECT_NEAR(flyer->GetPosition().z, 2.5f, 1e-3f) << "hovering";
    Frames(30, [&] { flyer->Step({0, 0, 1}); });
    EXPECT_NEAR(flyer->GetPosition().z, 2.5f + 30 * kFrame, 0.02f);
}

}  // namespace PhysicsCharacterNPCTestLocal
