// Breakable physics systems: loading by chunk, list shapes, world membership, breaking records and lookups.
#include <gtest/gtest.h>

#include <memory>

#include "PhysicsSystemFixture.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsSystemTestLocal {

using PhysicsSystemFixtureLocal::PhysicsSystemTest;

// Tests CPhysicsSystem directly, without a controller. Loading gives one record per chunk in
// pre-order, so 0 is Sm_wall, 1 sA, 2 sB, 3 Dcrate and 4 x_Arm. A record is in state 1 while it is
// part of its parent, 2 as a piece of its own and 3 once destroyed. Loading and breaking report
// new pieces in the static list newPieces, which a test clears before the step it checks. The
// objects of pieces outlive the system, so the tests end with Drop or delete them by hand.
std::unique_ptr<CPhysicsSystem> LoadWall(float massFactor = 1.0f, bool highQuality = false) {
    auto system = std::make_unique<CPhysicsSystem>(nullptr);
    SPhysicsRotation rotation;
    EXPECT_TRUE(system->Load(rotation, Vec3{0.0f, 0.0f, 10.0f}, massFactor, String("wall"), highQuality));
    return system;
}

// Destroys the system and then the objects of its pieces, which piece entities would own.
void Drop(std::unique_ptr<CPhysicsSystem>& system) {
    // The pointers are collected before the reset because the records holding them go with the
    // system.
    std::vector<CPhysicsObjectDynamic*> pieces;
    for (const CPhysicsSystem::CBodyRecord& r : system->bodies) {
        // The system deletes the objects of records that never became pieces, so deleting those
        // here would free them twice. A destroyed record may have lost its owner already, hence
        // the null check.
        if (r.owner && r.state != CPhysicsSystem::StateNotActive) pieces.push_back(r.owner);
    }
    system.reset();
    for (CPhysicsObjectDynamic* piece : pieces) delete piece;
}

// In these cases a leading D or d gives type 2 and other beginnings give type 1, an m or M as the
// second letter sets the flag, and x_Arm yields the bone Arm. An empty name is allowed and gives
// type 1.
TEST(PhysicsSystemNames, NameGivesTypeFlagAndBone) {
    struct Case {
        const char* name;
        int type;
        bool mFlag;
        const char* bone;
    } cases[] = {{"smPlank", 1, true, ""}, {"SMx", 1, true, ""},       {"Dcrate", 2, false, ""}, {"dM", 2, true, ""},
                 {"xPlank", 1, false, ""}, {"x_Arm", 1, false, "Arm"}, {"", 1, false, ""}};
    for (const Case& c : cases) {
        int type = 0;
        bool mFlag = false;
        String bone;
        ParsePhysicsBodyName(c.name, type, mFlag, bone);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(mFlag, c.mFlag) << c.name;
        EXPECT_STREQ(bone.IsEmpty() ? "" : bone.c_str(), c.bone) << c.name;
    }
    // 0x30 has bits 4 and 5 set and the lower one is taken. A mask without bits gives layer 0.
    EXPECT_EQ(PhysicsLayerOfMask(0x30), 4);
    EXPECT_EQ(PhysicsLayerOfMask(0), 0);
}

TEST_F(PhysicsSystemTest, LoadBuildsRecordsInPreOrderByChunk) {
    // A mass factor of 2 makes the scaling visible: sA weighs 10 in the packfile and 20 after
    // loading.
    auto system = LoadWall(2.0f);
    ASSERT_EQ(system->bodies.size(), 5u);
    const char* names[] = {"Sm_wall", "sA", "sB", "Dcrate", "x_Arm"};
    for (int i = 0; i < 5; ++i) {
        const CPhysicsSystem::CBodyRecord& r = system->bodies[size_t(i)];
        ASSERT_NE(r.body, nullptr) << i;
        EXPECT_STREQ(r.body->GetName(), names[i]);
        ASSERT_NE(r.owner, nullptr);
        EXPECT_EQ(r.owner->bodyIndex, i);
        EXPECT_EQ(r.body->GetMaxLinearVelocity(), 25.0f);
        EXPECT_EQ(r.body->GetMaxAngularVelocity(), 10.0f);
        EXPECT_EQ(r.body->GetQualityType(), physkit::QUALITY_DEBRIS);
        // The word on the body itself stays 0; layers and groups are kept on the entries of its
        // list shape, checked further down.
        EXPECT_EQ(r.body->GetFilterInfo(), 0u);
    }
    const auto& b = system->bodies;
    EXPECT_EQ(b[0].type, 1);
    EXPECT_TRUE(b[0].mFlag);
    EXPECT_EQ(b[3].type, 2);
    EXPECT_EQ(b[0].childCount, 2);
    // The arguments are a record and a child slot, and the result is a record: slot 1 of the wall
    // is sB, record 2. A slot of -1 gives -1.
    EXPECT_EQ(system->GetChildRecord(0, 1), 2);
    EXPECT_EQ(system->GetChildRecord(3, 0), 4);
    EXPECT_EQ(system->GetChildRecord(0, -1), -1);
    EXPECT_EQ(b[1].depth, 1);
    EXPECT_EQ(b[4].depth, 1);
    // Roots are placed pieces; children stay part of their parent.
    EXPECT_EQ(CPhysicsSystem::newPieces, (std::vector<int>{0, 3}));
    EXPECT_TRUE(b[0].isRoot && b[3].isRoot && !b[1].isRoot);
    EXPECT_EQ(b[0].state, 2);
    EXPECT_EQ(b[1].state, 1);
    EXPECT_FLOAT_EQ(b[1].body->GetMass(), 20.0f);
    // Placement moves every body; the model frame is kept for the pieces.
    EXPECT_FLOAT_EQ(b[2].body->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(b[2].body->GetPosition().z, 10.0f);
    // This is the inverse of the body's place in the model: sB sits at x 2, so the model origin
    // seen from it is at -2. The load position does not enter into x.
    EXPECT_FLOAT_EQ(b[2].modelToBody.position.x, -2.0f);
    // The constraint belongs to both of its bodies.
    EXPECT_EQ(b[1].constraintCount, 1);
    EXPECT_EQ(b[2].constraintCount, 1);
    EXPECT_EQ(b[0].constraintCount, 0);
    // [intact, 2 bodies, own chunk, 2 chunks]; a shootable parent starts intact.
    physkit::Shape* list = b[0].listShape;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(b[0].body->GetShape(), list);
    ASSERT_EQ(list->GetChildCount(), 6);
    // For the wall, entry 0 is the intact body, 1 and 2 are the bodies of sA and sB, 3 is its own
    // chunk, and 4 and 5 are the children's chunks. While it is intact one body entry stands for
    // the whole, but the children's chunks are already enabled.
    const bool enabled[] = {true, false, false, false, true, true};
    for (int e = 0; e < 6; ++e) EXPECT_EQ(list->IsChildEnabled(e), enabled[e]) << e;
    // Body entries on the body layer with the system group; chunk entries on the chunk layer, own groups.
    const uint32_t group = uint32_t(system->systemGroup);
    // The group fills the upper 16 bits and the layer the lowest five. The fields between them are
    // 0 because the wall has the m flag and depth 0.
    EXPECT_EQ(list->GetChildFilterInfo(0), (group << 16) | 5u);
    EXPECT_EQ(list->GetChildFilterInfo(4) & 0x1Fu, 4u);
    EXPECT_NE(list->GetChildFilterInfo(4) >> 16, group);
    EXPECT_NE(list->GetChildFilterInfo(4) >> 16, list->GetChildFilterInfo(5) >> 16);
    // A destructible's list is [body, own chunk].
    EXPECT_EQ(b[3].listShape->GetChildCount(), 2);
    Drop(system);
}

// High quality doubles the linear speed limit from 25 to 50 and changes the quality type. Loading
// has to fail both without a packfile and with one that has no geometry of the same name.
TEST_F(PhysicsSystemTest, HighQualityAndMissingResources) {
    auto system = LoadWall(1.0f, true);
    EXPECT_EQ(system->bodies[0].body->GetMaxLinearVelocity(), 50.0f);
    EXPECT_EQ(system->bodies[0].body->GetQualityType(), physkit::QUALITY_USER);
    EXPECT_FLOAT_EQ(system->bodies[1].body->GetMass(), 10.0f);
    Drop(system);
    CPhysicsSystem missing(nullptr);
    EXPECT_FALSE(missing.Load(SPhysicsRotation{}, Vec3{}, 1.0f, String("nothing"), false));
    EXPECT_TRUE(missing.bodies.empty());
    // "lone" gets a packfile but no geometry, so the load fails halfway. The resource it had taken
    // must be dropped again, hence the null check.
    folder.WriteFile("lone.hkx", PhysicsSystemFixtureLocal::WallPackfile(false));
    CPhysicsSystem noShape(nullptr);
    EXPECT_FALSE(noShape.Load(SPhysicsRotation{}, Vec3{}, 1.0f, String("lone"), false));
    EXPECT_EQ(noShape.havokResource, nullptr);
}

TEST_F(PhysicsSystemTest, SameDepthPiecesPassThroughEachOtherOnlyWithMFlag) {
    auto system = LoadWall();
    // Depth-1 children: sA (no mFlag) meets sB (no mFlag); an mFlag entry of the same depth would not.
    auto bodyInfo = [&](int i) { return system->bodies[size_t(i)].listShape->GetChildFilterInfo(0); };
    const uint32_t a = bodyInfo(1), b = bodyInfo(2);
    EXPECT_EQ(a >> 16, b >> 16);
    // Depth 1 gives 2 * 1 + 1 = 3 as the own id and 2 as the id to pass through. Since sA and sB
    // both carry 3, they still collide.
    EXPECT_EQ((a >> 5) & 31u, 3u);   // sub-system id 2d + 1
    EXPECT_EQ((a >> 10) & 31u, 2u);  // does not collide with 2d
    EXPECT_TRUE(filter->IsCollisionEnabled(a, b));
    // This is the word for depth 1 with the m flag, built by hand: the own id and the id to pass
    // through are both 2, on layer 5. Two such bodies exclude each other.
    const uint32_t m = (uint32_t(system->systemGroup) << 16) | (2u << 10) | (2u << 5) | 5u;
    EXPECT_FALSE(filter->IsCollisionEnabled(m, m));
    Drop(system);
}

// A constraint needs both bodies in one world. It joins when the second arrives and has to leave
// as soon as either goes, which bodiesInWorld keeps track of.
TEST_F(PhysicsSystemTest, ConstraintFollowsBothBodiesIntoTheWorld) {
    auto system = LoadWall();
    physkit::Constraint* constraint = system->constraints[0].constraint;
    system->AddBodyToWorld(1, &physicsWorld);
    EXPECT_EQ(constraint->GetWorld(), nullptr);
    system->AddBodyToWorld(2, &physicsWorld);
    EXPECT_EQ(constraint->GetWorld(), world);
    EXPECT_EQ(system->constraints[0].bodiesInWorld, 2);
    system->RemoveBodyFromWorld(2, &physicsWorld);
    EXPECT_EQ(constraint->GetWorld(), nullptr);
    EXPECT_EQ(system->bodies[2].body->GetWorld(), nullptr);
    system->RemoveBodyFromWorld(1, &physicsWorld);
    EXPECT_EQ(system->constraints[0].bodiesInWorld, 0);
    Drop(system);
}

// startInactive puts a root to sleep as it enters the world. sA, broken off later, enters awake
// although the setting is still on.
TEST_F(PhysicsSystemTest, StartInactiveSleepsRootsOnly) {
    auto system = LoadWall();
    system->startInactive = true;
    system->AddBodyToWorld(0, &physicsWorld);
    EXPECT_FALSE(system->bodies[0].body->IsActive());
    EXPECT_FALSE(system->IsActive());
    CPhysicsSystem::newPieces.clear();
    // False does not mean that nothing broke: sA does come off here, but sB is left, so the wall
    // is not used up.
    EXPECT_FALSE(system->BreakRecord(0, 0));
    system->AddBodyToWorld(1, &physicsWorld);
    EXPECT_TRUE(system->bodies[1].body->IsActive());
    system->RemoveBodyFromWorld(1, &physicsWorld);
    system->RemoveBodyFromWorld(0, &physicsWorld);
    Drop(system);
}

TEST_F(PhysicsSystemTest, BreakingShootableChildrenOneByOne) {
    auto system = LoadWall();
    CPhysicsSystem::newPieces.clear();
    auto& b = system->bodies;
    // Neither a root nor a non-piece breaks; slot -1 breaks nothing.
    EXPECT_FALSE(system->BreakRecord(1, 0));
    EXPECT_FALSE(system->BreakRecord(0, -1));
    EXPECT_TRUE(CPhysicsSystem::newPieces.empty());

    // The wall is lifted to y 5 after loading, so a child placed from its load position instead of
    // the wall's present one would end up at y 0.
    b[0].body->SetPosition({0.0f, 5.0f, 10.0f, 0.0f});
    // Slot 1 is sB, record 2. The result stays false because sA still keeps the wall going.
    EXPECT_FALSE(system->BreakRecord(0, 1));
    EXPECT_EQ(CPhysicsSystem::newPieces, std::vector<int>{2});
    EXPECT_EQ(b[2].state, 2);
    EXPECT_EQ(b[0].brokenChildren, 1);
    // Placed in the parent's current frame.
    EXPECT_NEAR(b[2].body->GetPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(b[2].body->GetPosition().y, 5.0f, 1e-5f);
    physkit::Shape* list = b[0].listShape;
    // The intact body gives way to the entries of what is left: the body of sA, entry 1, and its
    // chunk, entry 4. Both entries of sB, 2 and 5, are off.
    const bool afterFirst[] = {false, true, false, false, true, false};
    for (int e = 0; e < 6; ++e) EXPECT_EQ(list->IsChildEnabled(e), afterFirst[e]) << e;
    // Again: nothing breaks.
    CPhysicsSystem::newPieces.clear();
    EXPECT_FALSE(system->BreakRecord(0, 1));
    EXPECT_TRUE(CPhysicsSystem::newPieces.empty());
    // The last child uses the parent up.
    EXPECT_TRUE(system->BreakRecord(0, 0));
    EXPECT_EQ(b[0].state, 3);
    // A destructible gives all its children at once; its leaf goes when shot.
    CPhysicsSystem::newPieces.clear();
    EXPECT_TRUE(system->BreakRecord(3, -1));
    EXPECT_EQ(CPhysicsSystem::newPieces, std::vector<int>{4});
    EXPECT_EQ(b[3].state, 3);
    // x_Arm has type 1 by its name, and for that type slot -1 breaks nothing, as seen above. Type
    // 2 makes this leaf go as a whole.
    b[4].type = 2;
    EXPECT_TRUE(system->BreakRecord(4, -1));
    EXPECT_EQ(b[4].state, 3);
    // Only records in state 3 lose their objects: the wall's is deleted and cleared, while sA, now
    // a piece in state 2, keeps its own.
    system->DeleteDestroyedOwners();
    EXPECT_EQ(b[0].owner, nullptr);
    EXPECT_NE(b[1].owner, nullptr);
    Drop(system);
}

// A shape key is an index into a record's list shape. With n children their chunks start at n + 2,
// so for the wall key 5 gives slot 5 - 4 = 1.
TEST_F(PhysicsSystemTest, ShapeKeyLookups) {
    auto system = LoadWall();
    // Shootable with 2 children: keys 4 and 5 are the children's chunks; 3 is the own chunk.
    struct Case {
        // The last column is the child's record number, not a state: 1 for sA and 2 for sB, though
        // neither has broken off. Without a slot it is -1. Key 1 on Dcrate is its own chunk, and
        // sA has no children at all.
        int key, body, slot, state;
    } cases[] = {{-1, 0, -1, -1}, {0, 0, -1, -1}, {3, 0, -1, -1}, {4, 0, 0, 1},
                 {5, 0, 1, 2},    {6, 0, -1, -1}, {1, 3, -1, -1}, {4, 1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(system->ChildSlotFromShapeKey(c.key, c.body), c.slot) << c.key << " " << c.body;
        EXPECT_EQ(system->GetObjectState(c.key, c.body), c.state) << c.key << " " << c.body;
    }
    EXPECT_EQ(system->FindRecordByBodyName("sB"), 2);
    // "ghost" is in the packfile, but without a chunk it gets no record.
    EXPECT_EQ(system->FindRecordByBodyName("ghost"), -1);
    EXPECT_EQ(system->RecordOfObject(system->bodies[3].owner), 3);
    Drop(system);
}

TEST_F(PhysicsSystemTest, SetRecordLayersKeepsGroupsAndMovesLayers) {
    auto system = LoadWall();
    physkit::Shape* list = system->bodies[0].listShape;
    const uint32_t before0 = list->GetChildFilterInfo(0), before4 = list->GetChildFilterInfo(4);
    // The first mask is for chunks and the second for bodies: 0x40 is bit 6 and 0x80 bit 7. So
    // body entry 0 moves to layer 7 and chunk entry 4 to layer 6, while the bits above the lowest
    // five keep their groups.
    system->SetRecordLayers(0, 0x40, 0x80);
    EXPECT_EQ(list->GetChildFilterInfo(0), (before0 & ~31u) | 7u);
    EXPECT_EQ(list->GetChildFilterInfo(4), (before4 & ~31u) | 6u);
    Drop(system);
}

TEST_F(PhysicsSystemTest, DestroyDeletesOwnObjectsAndCutsEntityObjectsLoose) {
    auto system = LoadWall();
    // Both pointers are taken before Destroy, since the records can no longer be asked for them
    // afterwards.
    CPhysicsObjectDynamic* pieceObject = system->bodies[0].owner;  // state 2: an entity's object
    CPhysicsObjectDynamic* crateObject = system->bodies[3].owner;
    system->Destroy();
    // The object of a piece survives but loses its links to the system and the rigid body, so its
    // entity cannot reach what is gone. Whoever holds it still has to delete it.
    EXPECT_EQ(pieceObject->system, nullptr);
    EXPECT_EQ(pieceObject->GetRigidBody(), nullptr);
    delete pieceObject;
    delete crateObject;
    // The destructor runs here on a system that Destroy has already emptied.
    system.reset();
}

// The wall fails on its mass of 400 and sA on its constraint with sB. x_Arm, with mass 2 and no
// constraint, qualifies, and a null object is refused.
TEST_F(PhysicsSystemTest, AutodeleteNeedsLightUnconstrainedPieces) {
    auto system = LoadWall();
    EXPECT_FALSE(PhysicsPieceMayAutodelete(system->bodies[0].owner));  // 400
    EXPECT_FALSE(PhysicsPieceMayAutodelete(system->bodies[1].owner));  // constrained
    EXPECT_TRUE(PhysicsPieceMayAutodelete(system->bodies[4].owner));
    EXPECT_FALSE(PhysicsPieceMayAutodelete(nullptr));
    Drop(system);
}

}  // namespace PhysicsSystemTestLocal
