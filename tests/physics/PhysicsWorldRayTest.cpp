// CPhysicsWorld ray casts: hit records, resolution by entity-info kind, mesh materials and the water ray.
#include <gtest/gtest.h>

#include "PhysicsServicesRecorder.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsPhantom.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitPhantom.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWorldRayTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;
using PhysicsServicesRecorderLocal::TestEntity;

// A 2x2 square at z 0 as one mesh of two sub-parts (left and right halves), material ids 7 and 9.
physkit::Shape* MakeFloorMesh(uintptr_t firstPart) {
    // The left half spans x from -2 to 0 and the right half x from 0 to 2, both with y from -1 to
    // 1. The arrays are static so that they stay valid after the function returns, for as long as
    // a mesh may refer to them.
    static const physkit::Vector4 left[4] = {{-2, -1, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, 0}, {-2, 1, 0, 0}};
    static const physkit::Vector4 right[4] = {{0, -1, 0, 0}, {2, -1, 0, 0}, {2, 1, 0, 0}, {0, 1, 0, 0}};
    // Two triangles split along the diagonal from corner 0 to corner 2. Triangle 0 is the half
    // below it in y, triangle 1 the half above.
    static const int32_t square[6] = {0, 1, 2, 0, 2, 3};
    physkit::MeshSubPart parts[2] = {{left, 4, square, 2, 7}, {right, 4, square, 2, 9}};
    physkit::Shape* mesh = physkit::CreateMeshShape(parts, 2);
    // The user data is the part number of the first sub-part. A resolved hit adds the sub-part
    // index to it: with 100, a hit on the right half is part 101.
    mesh->SetUserData(firstPart);
    return mesh;
}

// Phantom whose trigger flag is set by the test, so two otherwise equal volumes can differ in that
// answer alone.
class Water : public IPhantom {
public:
    explicit Water(bool trigger) : m_trigger(trigger) {}
    bool IsTrigger() const override { return m_trigger; }
    int32_t GetOwner() const override { return 5; }

private:
    bool m_trigger;
};

// Fixture for ray casts against fixed shapes. Nothing is stepped: a test places its bodies along
// x, casts at once and reads the contact record.
class PhysicsWorldRayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
    }
    void TearDown() override {
        physics.Destroy();
        PhysicsShutdown();
    }
    // Places the shape at y 0 and z 0, so x alone separates the bodies of a test. It takes over
    // the caller's shape reference and returns a pointer that the world keeps alive.
    physkit::Body* AddFixed(physkit::Shape* shape, float x, uint32_t filterInfo, void* userData) {
        physkit::BodyCinfo info;
        info.shape = shape;
        info.position = {x, 0.0f, 0.0f};
        info.motionType = physkit::MOTION_FIXED;
        info.filterInfo = filterInfo;
        info.userData = userData;
        physkit::Body* body = physkit::Body::Create(info);
        shape->RemoveReference();
        physics.world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    // Casts straight down at x, y.
    bool Down(float x, float y, CPhysicsContactInfo& hit, bool resolve, uint32_t mask = 0xFFFFFFFFu) {
        // The ray runs from z 5 to z -5, so the hit fraction is (5 - z) / 10: a box top at z 1
        // gives 0.4. The w components 1 and 3 differ so that interpolation shows there too: 1 +
        // 0.4 * 2 = 1.8.
        return CPhysicsWorld::CastRay(Vec4{x, y, 5.0f, 1.0f}, &hit, &physics, mask, resolve, Vec4{x, y, -5.0f, 3.0f});
    }

    Recorder recorder;
    ScopedRecorder scoped{recorder};
    CPhysicsWorld physics;
    TestEntity entity{11, 21};
};

TEST_F(PhysicsWorldRayTest, HitsAndMisses) {
    CPhysicsEntityInfo info(&entity);
    AddFixed(physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f), 0.0f, 3, &info);
    CPhysicsContactInfo hit;
    // Set beforehand so that the miss has to clear it rather than leave it alone.
    hit.Hit = true;
    EXPECT_FALSE(Down(10.0f, 0.0f, hit, false));
    EXPECT_FALSE(hit.Hit);
    ASSERT_TRUE(Down(0.0f, 0.0f, hit, false));
    EXPECT_TRUE(hit.Hit);
    EXPECT_NEAR(hit.HitFraction, 0.4f, 1e-4f);
    EXPECT_NEAR(hit.HitPos.z, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.HitPos.w, 1.8f, 1e-4f) << "all four components are interpolated";
    EXPECT_NEAR(hit.HitNormal.z, 1.0f, 1e-4f);
    EXPECT_EQ(hit.info.entity, &entity);
    EXPECT_EQ(hit.info.kind, 3);
    EXPECT_EQ(hit.OIDHit(), 21);
    EXPECT_FALSE(Down(0.0f, 0.0f, hit, false, EPL_LevelDynamic)) << "layer 3 is not in the mask";

    TDynArray<CPhysicsContactInfo, TaggedAllocator<MEMTAG_DYNARRAY>> all;
    AddFixed(physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f), 0.0f, 0, nullptr);  // a second box in the same place
    CPhysicsWorld::CastRayAll(Vec4{0, 0, 5, 0}, &physics, 0xFFFFFFFFu, all, false, Vec4{0, 0, -5, 0});
    ASSERT_EQ(all.Count(), 2u);
    EXPECT_TRUE(all[0].Hit && all[1].Hit);
    // Both boxes are hit at the same distance, so the order of the records is open. The test asks
    // only that exactly one of them carries the entity.
    EXPECT_NE(all[0].info.entity == &entity, all[1].info.entity == &entity) << "one of them has no entity info";
    // The array still holds the two earlier hits; a miss must empty it.
    CPhysicsWorld::CastRayAll(Vec4{9, 0, 5, 0}, &physics, 0xFFFFFFFFu, all, false, Vec4{9, 0, -5, 0});
    EXPECT_EQ(all.Count(), 0u);
}

TEST_F(PhysicsWorldRayTest, ResolutionByKind) {
    CPhysicsEntityInfo mesh(&entity, 1);
    CPhysicsEntityInfo plain(&entity);
    plain.kind = 2;
    CPhysicsUserData character(4);
    // A list of the mesh and of a transform over another copy of it, on the left; kind 2 in the middle;
    // a character on the right.
    physkit::Shape* floor = MakeFloorMesh(100);
    // The copy sits at z 1, above the plain mesh at z 0, so a ray from above meets it first. That
    // makes it child 1 of the list, and resolution has to pass through the transform to reach the
    // mesh.
    physkit::Shape* raised = physkit::CreateTransformShape(floor, physkit::Transform{{}, {0, 0, 1, 0}});
    physkit::Shape* children[2] = {floor, raised};
    physkit::Shape* list = physkit::CreateListShape(children, 2);
    floor->RemoveReference();
    raised->RemoveReference();
    AddFixed(list, 0.0f, 0, &mesh);
    AddFixed(physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f), 10.0f, 0, &plain);
    AddFixed(physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f), 20.0f, 0, &character);
    // The key is the part number and the material id; the value is the material and then the trace
    // material.
    recorder.materials[{101, 9}] = {"metal", "rust"};

    CPhysicsContactInfo hit;
    ASSERT_TRUE(Down(1.2f, 0.6f, hit, true));
    EXPECT_EQ(hit.ChildHit, 1);
    EXPECT_EQ(hit.subPart, 1);
    // At x 1.2 the diagonal of the right half is at y 0.2. The ray comes down at y 0.6, above it,
    // which is triangle 1.
    EXPECT_EQ(hit.triangle, 1);
    EXPECT_EQ(hit.part, 101);
    EXPECT_EQ(hit.materialId, 9);
    EXPECT_NE(hit.meshShape, nullptr);
    EXPECT_EQ(hit.material, String("metal"));
    EXPECT_EQ(hit.TraceHitMaterial(), String("rust"));

    CPhysicsContactInfo without;
    // A stale value, to show that a cast without resolution writes -1 instead of keeping what an
    // earlier cast left.
    without.triangle = 5;
    ASSERT_TRUE(Down(1.2f, 0.6f, without, false));
    for (int32_t field : {without.ChildHit, without.triangle, without.subPart, without.part, without.materialId}) {
        EXPECT_EQ(field, -1);
    }

    CPhysicsContactInfo second;
    // Also stale on purpose: a hit that has no mesh material must clear the old name.
    second.material = String("old");
    ASSERT_TRUE(Down(10.0f, 0.0f, second, true));
    EXPECT_EQ(second.info.kind, 2);
    EXPECT_EQ(second.material, String(""));
    EXPECT_EQ(second.part, -1);

    CPhysicsContactInfo onCharacter;
    onCharacter.info.bone = 77;
    ASSERT_TRUE(Down(20.0f, 0.0f, onCharacter, true));
    EXPECT_EQ(onCharacter.info.bone, 77) << "a character's user data leaves the entity info untouched";
}

TEST_F(PhysicsWorldRayTest, TreeRootsAndPathsThatReachNoMesh) {
    CPhysicsEntityInfo mesh(&entity, 1);
    physkit::Shape* floor = MakeFloorMesh(10);
    // The offset is zero, but the transform still adds a level between the list and the mesh.
    physkit::Shape* placed = physkit::CreateTransformShape(floor, physkit::Transform{{}, {0, 0, 0, 0}});
    physkit::Shape* sphere = physkit::CreateSphereShape(0.5f);
    // Centred at x 5, clear of the mesh, which ends at x 2, so each ray below meets only one of
    // the two children.
    physkit::Shape* ball = physkit::CreateTransformShape(sphere, physkit::Transform{{}, {5, 0, 0, 0}});
    physkit::Shape* children[2] = {placed, ball};
    physkit::Shape* list = physkit::CreateListShape(children, 2);
    physkit::Shape* tree = physkit::CreateTreeShape(list);
    for (physkit::Shape* shape : {floor, placed, sphere, ball, list}) {
        shape->RemoveReference();
    }
    AddFixed(tree, 0.0f, 0, &mesh);
    CPhysicsContactInfo hit;
    ASSERT_TRUE(Down(-1.0f, -0.5f, hit, true));
    // The root is the tree and not the list, so no child index is given although the mesh is still
    // found through it.
    EXPECT_EQ(hit.ChildHit, -1);
    EXPECT_EQ(hit.subPart, 0);
    EXPECT_EQ(hit.part, 10);
    EXPECT_EQ(hit.materialId, 7);
    // Read after the mesh hit, which may look up a material itself, so the later comparison covers
    // only the cast onto the ball.
    const int lookups = recorder.materialLookups;
    CPhysicsContactInfo onBall;
    ASSERT_TRUE(Down(5.0f, 0.0f, onBall, true));
    EXPECT_EQ(onBall.triangle, -1);
    EXPECT_EQ(onBall.part, -1);
    EXPECT_EQ(onBall.meshShape, nullptr);
    EXPECT_EQ(recorder.materialLookups, lookups) << "no material is read without a mesh";
}

TEST_F(PhysicsWorldRayTest, WaterRayCountsOnlyWaterPhantoms) {
    Water water(false);
    Water trigger(true);
    // Each row changes one thing against the first: the second row the trigger flag, the third the
    // system group in the upper 16 bits. The boxes are 10 apart and 2 wide, so a ray meets only
    // its own.
    struct Case {
        float x;
        IPhantom* owner;
        uint32_t filterInfo;
        bool hit;
    } cases[] = {
        {0.0f, &water, 19, true},
        {10.0f, &trigger, 19, false},
        {20.0f, &water, (3u << 16) | 19u, false},  // a system group other than 0
    };
    for (const Case& c : cases) {
        physkit::Shape* box = physkit::CreateBoxShape({1, 1, 1, 0}, 0.0f);
        physkit::Phantom* phantom = physkit::Phantom::Create(box, physkit::Transform{{}, {c.x, 0, 0, 0}}, c.filterInfo);
        box->RemoveReference();
        phantom->SetUserData(c.owner);
        physics.world->AddPhantom(phantom);
        phantom->RemoveReference();
    }
    for (const Case& c : cases) {
        CPhysicsContactInfo out;
        // A value no hit here can produce. A miss must leave it as it is and only set Hit to
        // false, while a hit overwrites it with (5 - 1) / 10 = 0.4.
        out.HitFraction = 0.25f;
        CPhysicsWorld::CastRayWater(Vec3{c.x, 0, 5}, Vec3{c.x, 0, -5}, &out, &physics);
        EXPECT_EQ(out.Hit, c.hit) << c.x;
        EXPECT_FLOAT_EQ(out.HitFraction, c.hit ? 0.4f : 0.25f) << c.x;
    }
}

}  // namespace PhysicsWorldRayTestLocal
