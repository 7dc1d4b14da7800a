// The character body: freezing, staying upright, impulses, support, free positions and extra shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsServicesRecorder.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsCharacterTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;

// Checks the character body through a minimal subclass placed among boxes in a freshly created
// world. Spawn hands out a frozen character, and Frames then advances world and character
// together, so a test has to run at least two frames before the body moves as a dynamic one. The
// frame number that the physics services report is read from this global, which lets a test enter
// another frame by assignment, without stepping anything. Expected values come from the box sizes
// and the capsule's radius of 0.5.
uint32_t g_frame = 0;

// Fills in just enough to create a character. The mass of 10 times massFactor is what the freezing
// test expects on the body once it turns dynamic.
class TestCharacter : public CPhysicsCharacter {
public:
    TestCharacter() : CPhysicsCharacter(1.0f, nullptr) {}
    void AddImpulse(const Vec3& value, bool, uint8_t) override { impulse[0] += value.x; }
    float GetMass() const override { return 10.0f * massFactor; }
};

class PhysicsCharacterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
        GetPhysicsServices().frameNumber = [] { return g_frame; };
    }
    // The character goes before the world that its body lives in, and the physics system is shut
    // down last. Deleting a null character does nothing.
    void TearDown() override {
        delete character;
        physics.Destroy();
        PhysicsShutdown();
    }
    physkit::Body* AddBox(physkit::Vector4 half, physkit::Vector4 position, physkit::MotionType motion,
                          physkit::Quaternion rotation = {}) {
        physkit::BodyCinfo info;
        info.shape = physkit::CreateBoxShape(half, 0.0f);
        info.position = position;
        info.rotation = rotation;
        info.motionType = motion;
        info.filterInfo = GetLayerFromMask(EPL_LevelStatic);
        physkit::Body* body = physkit::Body::Create(info);
        // The body holds the shape and the world holds the body, so the creation references can be
        // dropped. The returned pointer is borrowed: it stays valid only while the world keeps the
        // body.
        info.shape->RemoveReference();
        physics.world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    // A character standing at the position, its capsule on EPL_Character0.
    TestCharacter* Spawn(Vec3 position) {
        // Overwrites the pointer without deleting an earlier character; a test that spawns again
        // has to delete the old one itself.
        character = new TestCharacter();
        character->CreateCharacterBody(1000.0f);
        character->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f);
        character->SetPosition(position);
        character->Freeze();
        return character;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            physics.BeginStep(1.0f / 60.0f);
            physics.Step();
            character->PostStep();
        }
    }

    Recorder recorder;
    ScopedRecorder scoped{recorder};
    CPhysicsWorld physics;
    TestCharacter* character = nullptr;
};

TEST_F(PhysicsCharacterTest, FreezeKeepsTheBodyKeyframedForTwoSteps) {
    Spawn({0.0f, 0.0f, 5.0f});
    // 24 is 16 + 8: the first step clears the 8, the second the 16, and only at zero does the body
    // turn dynamic.
    EXPECT_EQ(character->freezeFlags, 24);
    EXPECT_EQ(character->body->GetMotionType(), physkit::MOTION_KEYFRAMED);
    Frames(1);
    EXPECT_EQ(character->freezeFlags, 16);
    EXPECT_EQ(character->body->GetMotionType(), physkit::MOTION_KEYFRAMED);
    EXPECT_NEAR(character->GetPosition().z, 5.0f, 1e-5f) << "a keyframed body does not fall";
    Frames(1);
    EXPECT_EQ(character->freezeFlags, 0);
    EXPECT_EQ(character->body->GetMotionType(), physkit::MOTION_DYNAMIC);
    EXPECT_FLOAT_EQ(character->body->GetMass(), 10.0f);

    character->AddFreezeFlags(1);
    character->AddFreezeFlags(2);
    character->RemoveFreezeFlags(1);
    EXPECT_EQ(character->body->GetMotionType(), physkit::MOTION_KEYFRAMED) << "one reason is left";
    character->RemoveFreezeFlags(2);
    EXPECT_EQ(character->body->GetMotionType(), physkit::MOTION_DYNAMIC);
}

TEST_F(PhysicsCharacterTest, UprightAfterEveryStepAndVelocityReadBack) {
    AddBox({20, 20, 0.5f, 0}, {0, 0, -0.5f, 0}, physkit::MOTION_FIXED);
    Spawn({0.0f, 0.0f, 0.0f});
    Frames(3);
    const float s = std::sqrt(0.5f);
    // A quarter turn about x lays the capsule on its side. One step later the rotation has to be
    // exactly the identity in w and x, so it is reset, not eased back.
    character->body->SetRotation({s, 0.0f, 0.0f, s});
    character->body->SetLinearVelocity({2.0f, 0.0f, 0.0f, 0.0f});
    Frames(1);
    const physkit::Quaternion q = character->body->GetRotation();
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_NEAR(character->velocity.x, 2.0f, 0.05f);
}

TEST_F(PhysicsCharacterTest, ImpulsePriorityPerFrameAndBlockedMovement) {
    character = new TestCharacter();
    g_frame = 7;
    // An impulse of equal priority still passes within a frame; only a weaker one is refused, and
    // a new frame forgets the earlier priority.
    EXPECT_TRUE(character->AcceptImpulse(5));
    EXPECT_FALSE(character->AcceptImpulse(3)) << "weaker, same frame";
    EXPECT_TRUE(character->AcceptImpulse(5));
    g_frame = 8;
    EXPECT_TRUE(character->AcceptImpulse(3)) << "weaker, next frame";

    // Only horizontal speed counts: with z included, the fourth row would compare about 9.5 with
    // 9.0 and not be blocked. The limit lies between 0.7 / 4 = 0.175, which is blocked, and 0.9 /
    // 4 = 0.225, which is not. A command of almost zero never counts as blocked.
    struct Case {
        Vec3 commanded, actual;
        bool blocked;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, false},   {{4, 0, 0}, {0.7f, 0, 0}, true},   {{4, 0, 0}, {0.9f, 0, 0}, false},
        {{0, 3, 9}, {0, 0.5f, 9}, true}, {{1e-8f, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        character->commandedVelocity = c.commanded;
        character->velocity = c.actual;
        EXPECT_EQ(character->IsMovementBlocked(), c.blocked) << c.commanded.x << " " << c.actual.x;
    }
}

TEST_F(PhysicsCharacterTest, SupportOnGroundSlopesAirAndPlatforms) {
    const float slope = 80.0f * 0.017453292f;
    AddBox({3, 3, 0.5f, 0}, {0, 0, -0.5f, 0}, physkit::MOTION_FIXED);
    // A slab tilted 80 degrees about y: its face normal is (sin 80, 0, cos 80).
    AddBox({10, 10, 0.5f, 0}, {20, 0, 0, 0}, physkit::MOTION_FIXED,
           {0.0f, std::sin(slope / 2), 0.0f, std::cos(slope / 2)});
    physkit::Body* platform = AddBox({2, 2, 0.25f, 0}, {40, 0, -0.25f, 0}, physkit::MOTION_KEYFRAMED);
    // State 2 is firm ground, 1 a slope too steep to stand on, 0 the air. At x 20.92 the capsule
    // just touches the slab: its lower cap centre, 0.5 above the feet, is 0.92 x 0.985 + 0.5 x
    // 0.174 = 0.993 from the slab's middle plane, or 0.493 from the face, a little under the
    // radius of 0.5.
    struct Case {
        Vec3 at;
        int32_t state;
    } cases[] = {{{0, 0, 0}, 2}, {{20.92f, 0, 0}, 1}, {{-10, 0, 30}, 0}, {{40, 0, 0}, 2}};
    for (const Case& c : cases) {
        delete character;
        character = nullptr;
        Spawn(c.at);
        Frames(4);
        // The platform starts moving only once the character has settled on it; CheckSupport then
        // has to report the surface's velocity.
        if (c.at.x == 40.0f) {
            platform->SetLinearVelocity({1.0f, 0.5f, 0.0f, 0.0f});
            Frames(2);
        }
        Vec3 velocity, spin;
        EXPECT_EQ(character->CheckSupport(velocity, spin), c.state) << c.at.x;
        if (c.at.x == 40.0f) {
            EXPECT_NEAR(velocity.x, 1.0f, 1e-3f);
            EXPECT_NEAR(velocity.y, 0.5f, 1e-3f);
        }
    }
}

TEST_F(PhysicsCharacterTest, FreeAndFreePositions) {
    AddBox({0.5f, 5, 5, 0}, {3, 0, 0, 0}, physkit::MOTION_FIXED);  // a wall whose face is at x 2.5
    physics.SetGravity(0.0f);
    Spawn({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(character->IsFree());
    character->SetPosition({2.2f, 0.0f, 0.0f});
    EXPECT_FALSE(character->IsFree()) << "the capsule reaches into the wall";

    Vec3 near{2.1f, 0.0f, 0.0f};  // 0.1 into the wall
    // At x 2.1 the capsule reaches to 2.6, past the face at 2.5; at 1.85 it ends at 2.35. From 2.6
    // its axis is already inside the wall, so the search fails and leaves the argument as it was.
    EXPECT_TRUE(character->FindFreePosition(near));
    EXPECT_NEAR(near.x, 1.85f, 1e-3f) << "moved 0.25 away from the wall";
    Vec3 deep{2.6f, 0.0f, 0.0f};
    EXPECT_FALSE(character->FindFreePosition(deep));
    EXPECT_EQ(deep.x, 2.6f);
    Vec3 open{-3.0f, 0.0f, 0.0f};
    EXPECT_TRUE(character->FindFreePosition(open));
    EXPECT_EQ(open.x, -3.0f);
}

TEST_F(PhysicsCharacterTest, ExtraShapesSlotsGroupsGhostAndLayers) {
    character = new TestCharacter();
    character->CreateCharacterBody(1000.0f);
    // Restarts the group numbering so that the first two shapes get groups 1 and 2, the upper
    // halves expected below.
    physics.collisionFilter->SetNextFreeSystemGroup(0);
    EXPECT_EQ(character->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f), 0);
    EXPECT_EQ(character->AddCylinder(EPL_CharacterDynamic, 0.6f, 1.8f, 0.2f), 1);
    EXPECT_EQ(character->AddCapsule(EPL_CharacterAttachments, 0.2f, 2.0f, 1.0f), 2);
    EXPECT_EQ(character->shapeFilterInfos[0], (1u << 16) | 10u);
    EXPECT_EQ(character->shapeFilterInfos[1], (2u << 16) | 12u);
    // Freed slots are reused last in, first out: 0 was freed after 2, so it is filled first.
    character->RemoveShape(2);
    character->RemoveShape(0);
    EXPECT_EQ(character->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f), 0) << "the last freed slot first";
    EXPECT_EQ(character->AddCapsule(EPL_Character0, 0.5f, 2.0f, 0.0f), 2);
    ASSERT_NE(character->listShape, nullptr);
    EXPECT_EQ(character->body->GetShape(), character->listShape);
    EXPECT_EQ(character->listShape->GetChildCount(), 3);
    EXPECT_EQ(character->listShape->GetChildFilterInfo(0), character->shapeFilterInfos[0]);

    // As a ghost, child 0 moves to layer 25 but keeps its group, and child 1 is switched off. The
    // stored filter infos are not touched, which is what makes the way back possible.
    character->SetShapesGhost(true);
    EXPECT_EQ(character->listShape->GetChildFilterInfo(0) & 31u, 25u);
    EXPECT_EQ(character->listShape->GetChildFilterInfo(0) >> 16, character->shapeFilterInfos[0] >> 16);
    EXPECT_FALSE(character->listShape->IsChildEnabled(1));
    character->SetShapesGhost(false);
    EXPECT_EQ(character->listShape->GetChildFilterInfo(0), character->shapeFilterInfos[0]);
    EXPECT_TRUE(character->listShape->IsChildEnabled(1));

    character->SetCharacterLayer(EPL_Character1);
    EXPECT_EQ(character->listShape->GetChildFilterInfo(0) & 31u, 11u);
    EXPECT_EQ(character->shapeFilterInfos[0] & 31u, 10u) << "the stored information stays";
    EXPECT_EQ(character->listShape->GetChildFilterInfo(1) & 31u, 12u);
}

}  // namespace PhysicsCharacterTestLocal
