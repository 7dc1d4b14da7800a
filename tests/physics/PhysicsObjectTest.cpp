// Tests of the physics objects: static and dynamic bodies, conveyors and decal triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "PhysicsShapeFixture.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSurfaceVelocity.h"

namespace PhysicsObjectTestLocal {

using PhysicsShapeFixtureLocal::FakeGeometry;
using PhysicsObjectTest = PhysicsShapeFixtureLocal::PhysicsShapeTest;

// 90 degrees about z as the engine writes it.
const SPhysicsRotation kQuarterTurnZ{std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};

// A physics system of one dynamic box whose model frame is 1 above the body.
class OneBodySystem : public IPhysicsObjectSystem {
public:
    // The body starts at z = -1 so that body frame and model frame differ; a test that mixed the
    // two up would be off by 1 in z. record.body keeps the reference from Create until the
    // destructor drops it.
    explicit OneBodySystem(physkit::World* kitWorld) : world(kitWorld) {
        physkit::BodyCinfo cinfo;
        cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f});
        cinfo.position = physkit::Vector4{0.0f, 0.0f, -1.0f, 0.0f};
        record.body = physkit::Body::Create(cinfo);
        // The shape stays in use through the body after this, so only the reference from its
        // creation is given up here.
        cinfo.shape->RemoveReference();
    }
    // The body goes with the system, so an object built on the system has to be destroyed first.
    ~OneBodySystem() override { record.body->RemoveReference(); }
    SPhysicsBodyRecord* GetBodyRecord(int index) override { return index == 0 ? &record : nullptr; }
    CPhysicsShapeRes* GetShapeResource() override { return nullptr; }
    // The world passed in is ignored; the body goes into the kit world given to the constructor,
    // and RemoveBodyFromWorld takes it out of that same one.
    void AddBodyToWorld(int, CPhysicsWorld*) override { world->AddBody(record.body); }
    void RemoveBodyFromWorld(int, CPhysicsWorld*) override { world->RemoveBody(record.body); }

    physkit::World* world;
    SPhysicsBodyRecord record;
};

// The least that can be instantiated: impulses are dropped and the mass is fixed, which leaves the
// platform fields as the thing to look at.
class TestCharacter : public CPhysicsCharacter {
public:
    TestCharacter() : CPhysicsCharacter(1.0f, nullptr) {}
    void AddImpulse(const Vec3&, bool, uint8_t) override {}
    float GetMass() const override { return 1.0f; }
};

TEST_F(PhysicsObjectTest, BlockerIsFixedOnTheMasksLowestLayer) {
    CPhysicsObjectStatic blocker;
    ASSERT_TRUE(blocker.CreateBlocker(SPhysicsRotation{}, Vec3{1, 2, 3}, Vec3{2, 4, 6}, 0x300000));
    physkit::Body* body = blocker.GetRigidBody();
    EXPECT_EQ(body->GetMotionType(), physkit::MOTION_FIXED);
    // 0x300000 has bits 20 and 21 set; the lower one becomes the layer, held in the low 16 bits of
    // the filter info.
    EXPECT_EQ(body->GetFilterInfo() & 0xFFFF, 20u);
    // CreateBlocker takes full sizes and the shape holds half extents, so the 4 in y is read back
    // as 2.
    EXPECT_EQ(body->GetShape()->GetHalfExtents().y, 2.0f);
    EXPECT_EQ(body->GetUserData(), &blocker.info);
    EXPECT_EQ(body->GetFriction(), 1.0f);
    CPhysicsObjectStatic second;
    ASSERT_TRUE(second.CreateBlocker(SPhysicsRotation{}, Vec3{}, Vec3{1, 1, 1}, 0x8));
    // The upper 16 bits are the collision group. The shift leaves the layers out of the
    // comparison, which shows that the two blockers do not share a group.
    EXPECT_NE(second.GetRigidBody()->GetFilterInfo() >> 16, body->GetFilterInfo() >> 16);

    // The size changes on the existing body: the pointer taken before the call still reads the new
    // half extent, 8 / 2 = 4.
    blocker.UpdateBlocker(Vec3{8, 8, 8});
    EXPECT_EQ(body->GetShape()->GetHalfExtents().x, 4.0f);

    // Fixed bodies ignore velocities and pinning; their velocities read zero.
    blocker.SetLinearVelocity(1, 2, 3);
    blocker.SetAngularVelocity(1, 2, 3);
    blocker.SetPinned(true);
    EXPECT_EQ(body->GetMotionType(), physkit::MOTION_FIXED);
    EXPECT_EQ(blocker.GetLinearVelocity().x, 0.0f);
    EXPECT_TRUE(blocker.IsKeyframedOrFixed());
    // The 7s are a marker: a fixed object leaves the output as it was, so a caller has to
    // initialise the vector itself.
    Vec3 untouched{7, 7, 7};
    blocker.GetCenterOfMassLocal(untouched);
    EXPECT_EQ(untouched.x, 7.0f);
    Vec3 position{};
    blocker.GetPosition(position);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
}

TEST_F(PhysicsObjectTest, SurfaceVelocityFollowsRotationsButNotStaticTransforms) {
    CPhysicsObjectStatic belt;
    ASSERT_TRUE(belt.CreateBlocker(SPhysicsRotation{}, Vec3{}, Vec3{4, 4, 1}, 0x8));
    belt.EnableSurfaceVelocity(Vec3{1, 0, 0});
    EXPECT_TRUE(belt.HasSurfaceVelocity());

    // For a static object SetTransform places and turns the body, as the rotation read back shows,
    // but the belt's direction stays (1, 0, 0).
    belt.SetTransform(Vec3{0, 0, 1}, kQuarterTurnZ);
    EXPECT_NEAR(belt.GetSurfaceVelocity().x, 1.0f, 1e-5f);
    SPhysicsRotation read;
    belt.GetRotation(read);
    EXPECT_NEAR(read.w, kQuarterTurnZ.w, 1e-5f);
    EXPECT_NEAR(read.z, kQuarterTurnZ.z, 1e-5f);

    // The body already reads back this very rotation, yet the call still turns the velocity by the
    // whole quarter, from (1, 0, 0) to (0, -1, 0).
    belt.SetRotation(kQuarterTurnZ);
    EXPECT_NEAR(belt.GetSurfaceVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(belt.GetSurfaceVelocity().y, -1.0f, 1e-5f);

    belt.SetSurfaceVelocityEnabled(false);
    EXPECT_FALSE(belt.HasSurfaceVelocity());
    // An object that was never given a surface velocity has to answer the same queries, with false
    // and zero.
    CPhysicsObjectStatic plain;
    EXPECT_FALSE(plain.HasSurfaceVelocity());
    EXPECT_EQ(plain.GetSurfaceVelocity().x, 0.0f);
}

TEST_F(PhysicsObjectTest, DynamicObjectMovesItsBodyInTheModelFrame) {
    OneBodySystem system(world);
    {
        // Construction links both ways: the record names the piece as its owner and the body's
        // user data points at the piece's info. The inner scope ends the piece while the record is
        // still there to be checked.
        CPhysicsObjectDynamic piece(0, &system);
        EXPECT_EQ(system.record.owner, &piece);
        EXPECT_EQ(system.record.body->GetUserData(), &piece.info);
        EXPECT_EQ(piece.AsDynamic(), &piece);

        piece.EnableSurfaceVelocity(Vec3{1, 0, 0});
        // The position is that of the model frame. A turn about z leaves an offset along z alone,
        // so model (5, 0, 0) puts the body at z = -1 and GetTransform adds the 1 back.
        piece.SetTransform(Vec3{5, 0, 0}, kQuarterTurnZ);
        Vec3 position{};
        SPhysicsRotation rotation;
        piece.GetTransform(position, rotation);
        EXPECT_NEAR(position.x, 5.0f, 1e-4f);
        EXPECT_NEAR(position.z, 0.0f, 1e-4f);
        EXPECT_NEAR(rotation.z, kQuarterTurnZ.z, 1e-4f);
        EXPECT_NEAR(system.record.body->GetPosition().z, -1.0f, 1e-4f);
        EXPECT_NEAR(piece.GetSurfaceVelocity().y, -1.0f, 1e-5f);  // re-aimed
        Vec3 local{};
        piece.GetCenterOfMassLocal(local);
        EXPECT_NEAR(local.z, -1.0f, 1e-5f);

        piece.SetLinearVelocity(1, 0, 0);
        // Pinning makes the body keyframed and also stops it: the speed of 1 set just before reads
        // 0. Unpinning brings back the dynamic motion type.
        piece.SetPinned(true);
        EXPECT_EQ(system.record.body->GetMotionType(), physkit::MOTION_KEYFRAMED);
        EXPECT_EQ(piece.GetLinearVelocity().x, 0.0f);
        piece.SetPinned(false);
        EXPECT_EQ(system.record.body->GetMotionType(), physkit::MOTION_DYNAMIC);

        piece.SetMaxLinearVelocity(12.5f);
        EXPECT_EQ(piece.GetMaxLinearVelocity(), 12.5f);
        piece.SetAngularDamping(0.25f);
        // Set after the angular damping on purpose: clearing the linear one must leave the 0.25
        // alone.
        piece.ClearLinearDamping();
        EXPECT_EQ(system.record.body->GetAngularDamping(), 0.25f);
        EXPECT_EQ(system.record.body->GetLinearDamping(), 0.0f);
    }
    // The record outlives the piece, so the piece's destructor has to clear the owner or the
    // record would keep a dangling pointer.
    EXPECT_EQ(system.record.owner, nullptr);
}

TEST_F(PhysicsObjectTest, LevelGeometryIsAFixedListOfItsParts) {
    TwoParts();
    // An unknown name gives null instead of an empty object, so callers have to test the result.
    EXPECT_EQ(CreateLevelGeometryObject("missing", nullptr), nullptr);
    std::unique_ptr<CPhysicsObjectStatic> level(CreateLevelGeometryObject("lvl", nullptr));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->info.kind, 1);
    EXPECT_EQ(level->info.collisionCategory, 0x10000000u);
    physkit::Body* body = level->GetRigidBody();
    EXPECT_EQ(body->GetMotionType(), physkit::MOTION_FIXED);
    EXPECT_EQ(body->GetRestitution(), 1.0f);
    EXPECT_EQ(body->GetShape()->GetType(), physkit::SHAPE_TREE);
    ASSERT_NE(level->GetShapeResource(), nullptr);
    EXPECT_EQ(level->GetShapeResource()->GetRefCount(), 1);
    // The first chunk's material has a surface velocity of (1, 0, 0).
    EXPECT_TRUE(level->HasSurfaceVelocity());
    EXPECT_EQ(level->GetSurfaceVelocity().x, 1.0f);
    // The resource outlives the object that used it. Its pointer is kept from before the reset to
    // show that the last release brings the count from 1 to 0 and empties the shapes.
    CPhysicsShapeRes* resource = level->GetShapeResource();
    level.reset();
    EXPECT_EQ(resource->GetRefCount(), 0);
    EXPECT_TRUE(resource->shapes.empty());
}

TEST_F(PhysicsObjectTest, ConveyorCarriesWhatTouchesIt) {
    // Both rounds use the same world, so each one takes its box and belt out again at the end. The
    // belt's top is at z = -0.5 + 0.5 = 0, and the box with half extent 0.5 starts resting on it
    // at 0.5.
    for (bool enabled : {true, false}) {
        CPhysicsObjectStatic belt;
        ASSERT_TRUE(belt.CreateBlocker(SPhysicsRotation{}, Vec3{0, 0, -0.5f}, Vec3{40, 40, 1}, 0x8));
        belt.AddToWorld(&physicsWorld);
        belt.EnableSurfaceVelocity(Vec3{1, 0, 0});
        belt.SetSurfaceVelocityEnabled(enabled);
        physkit::Body* box = Add(physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f}),
                                 physkit::Vector4{0, 0, 0.5f, 0}, physkit::MOTION_DYNAMIC, 8);
        Run(120);
        const physkit::Vector4 velocity = box->GetLinearVelocity();
        if (enabled) {
            EXPECT_NEAR(velocity.x, 1.0f, 0.1f);
            EXPECT_GT(box->GetPosition().x, 0.8f);
        } else {
            EXPECT_NEAR(velocity.x, 0.0f, 0.01f);
        }
        // Only what touches the belt is moved; the belt's own body stays at its place.
        EXPECT_EQ(belt.GetRigidBody()->GetPosition().x, 0.0f);
        world->RemoveBody(box);
        belt.RemoveFromWorld(&physicsWorld);
    }
}

// Disabling stops the drive but not the report: the character still gets the velocity of 2, with
// the flag at 0 to say that it does not apply.
TEST_F(PhysicsObjectTest, DisabledConveyorStillTellsCharacters) {
    CPhysicsObjectStatic belt;
    ASSERT_TRUE(belt.CreateBlocker(SPhysicsRotation{}, Vec3{0, 0, -0.5f}, Vec3{40, 40, 1}, 0x8));
    belt.AddToWorld(&physicsWorld);
    belt.EnableSurfaceVelocity(Vec3{2, 0, 0});
    belt.SetSurfaceVelocityEnabled(false);
    TestCharacter character;
    // Starts at 1 so that the 0 read later proves that the contact wrote the flag.
    character.hasPlatformVelocity = 1;
    physkit::Body* body = Add(physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f}),
                              physkit::Vector4{0, 0, 0.5f, 0}, physkit::MOTION_DYNAMIC, 8, &character);
    Run(10);
    EXPECT_GT(character.platformCount, 0);
    EXPECT_EQ(character.platformVelocity.x, 2.0f);
    EXPECT_EQ(character.hasPlatformVelocity, 0);
    belt.SetSurfaceVelocityEnabled(true);
    Run(2);
    EXPECT_EQ(character.hasPlatformVelocity, 1);
    // Taking the body out ends its contacts, which brings the count back to 0. It has to happen
    // while the character is alive, as the body was added with the character's address.
    world->RemoveBody(body);
    EXPECT_EQ(character.platformCount, 0);
    belt.RemoveFromWorld(&physicsWorld);
}

TEST_F(PhysicsObjectTest, DecalsCollectTheTouchedTrianglesOfTheirChunk) {
    // Part "grid": chunk 0 a strip of 20 triangles along x; part "other": chunk 1 the same strip.
    FakeGeometry g;
    std::vector<uint16_t> strip;
    // Even indices lie at y = 0 and odd ones at y = 1, two for each x from 0 to 10, so 22
    // vertices.
    for (uint16_t i = 0; i <= 10; ++i) {
        g.Vertex(float(i), 0, 0);
        g.Vertex(float(i), 1, 0);
    }
    // Square i has the corners a (i, 0), b (i, 1), c (i + 1, 0) and d (i + 1, 1), cut along a-d.
    // The last square, i = 9, ends at vertex 21.
    for (uint16_t i = 0; i < 10; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 1), c = uint16_t(2 * i + 2), d = uint16_t(2 * i + 3);
        strip.insert(strip.end(), {a, c, d, a, d, b});
    }
    g.Chunk(strip);
    // The second part lies exactly on the first, so only the target can keep its triangles out;
    // taking both would give 120 points instead of 60.
    g.Chunk(strip);
    g.Part("grid", 0, 1);
    g.Part("other", 1, 1);
    source.geometries["lvl(CPU)"] = g;
    CPhysicsObjectStatic level;
    ASSERT_TRUE(level.CreateFromShape("lvl", Vec3{}, SPhysicsRotation{}));
    level.AddToWorld(&physicsWorld);
    CPhysicsShapeRes* resource = level.GetShapeResource();
    // The target names key group 0 and chunk 0, and its tag is the address of the mesh shape of
    // the first part.
    const SPhysicsDecalTarget grid{0, 0, uintptr_t(resource->shapes[0].meshShape)};

    physkit::Transform place;
    place.position = physkit::Vector4{5, 0.5f, 0, 0};
    std::vector<Vec3> out;
    level.CollectDecalTriangles(Vec3{20, 4, 1}, place, grid, out);
    EXPECT_EQ(out.size(), 60u);  // all 20 triangles
    for (const Vec3& p : out) {
        EXPECT_EQ(p.z, 0.0f);
    }

    out.clear();
    // In the first square the cut runs along y = x, and (0.2, 0.8) is above it. The box is too
    // small to reach the cut, so only a, d, b is touched; the points come out in index order, a =
    // (0, 0) and then d = (1, 1).
    place.position = physkit::Vector4{0.2f, 0.8f, 0, 0};
    level.CollectDecalTriangles(Vec3{0.1f, 0.1f, 0.1f}, place, grid, out);
    ASSERT_EQ(out.size(), 3u);  // the corner triangle a, d, b
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(out[1].y, 1.0f);

    // Each row spoils one thing: the first lifts the box off the surface, the others keep it
    // touching at z = 0 and change one field of the target.
    const struct {
        const char* what;
        SPhysicsDecalTarget target;
        float z;
    } misses[] = {
        {"box above the surface", grid, 5.0f},
        {"another key group", {1, 0, grid.shapeTag}, 0.0f},
        {"untagged parent", {0, 0, grid.shapeTag + 1}, 0.0f},
        {"chunk outside the tables", {0, 9, grid.shapeTag}, 0.0f},
    };
    for (const auto& miss : misses) {
        out.clear();
        place.position = physkit::Vector4{5, 0.5f, miss.z, 0};
        level.CollectDecalTriangles(Vec3{2, 2, 1}, place, miss.target, out);
        EXPECT_TRUE(out.empty()) << miss.what;
    }
    level.RemoveFromWorld(&physicsWorld);
}

}  // namespace PhysicsObjectTestLocal
