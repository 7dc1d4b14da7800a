// Tests of CPhysicsWater: shape volumes, clipped submerged volumes, buoyancy equilibria and the water events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PhysicsServicesRecorder.h"
#include "PhysicsTestKit.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWater.h"
#include "physics/PhysicsWorld.h"

namespace PhysicsWaterTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;
using PhysicsServicesRecorderLocal::TestEntity;

// Checks the water from its geometry up to its events. The first tests call the volume and
// clipping functions directly; the later ones put bodies and water boxes in a kit world and let
// Frames alternate a world step with a water update. The step moves the bodies and refreshes the
// overlaps, and the update turns them into forces and into enter and leave events, which Texts
// makes comparable. The water belongs to the fixture's CPhysicsWorld, so boxes, ids and floating
// entries last until ClearFloatingEntities.
class AgentOwner : public CPhysicsCharacter::COwner {
public:
    CPhysicsCharacter::SAgentRecord* GetAgentRecord() override { return &record; }
    CPhysicsCharacter::SAgentRecord record{55, nullptr};
};

class WaterCharacter : public CPhysicsCharacter {
public:
    explicit WaterCharacter(COwner* owner) : CPhysicsCharacter(1.0f, owner) {}
    void AddImpulse(const Vec3&, bool, uint8_t) override {}
    float GetMass() const override { return 1.0f; }
};

// Takes half extents, so the volume is 8 * hx * hy * hz. The caller owns the returned reference
// and has to release it.
physkit::Shape* Box(float hx, float hy, float hz) {
    return physkit::CreateBoxShape(physkit::Vector4{hx, hy, hz, 0.0f}, 0.0f);
}

TEST(PhysicsWaterVolumeTest, ShapeVolumesFollowTheirKinds) {
    ASSERT_TRUE(PhysicsStartup(0));
    const physkit::Vector4 cube[8] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
                                      {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0}};
    physkit::Shape* box = Box(0.5f, 1.0f, 1.5f);
    // These two and treeList are used to build other shapes, so their references are kept until
    // after the loop.
    physkit::Shape* two[2] = {Box(0.5f, 0.5f, 0.5f), physkit::CreateSphereShape(1.0f)};
    physkit::Shape* treeList = physkit::CreateListShape(two, 2);
    physkit::Transform moved;
    // Moving a shape must not change its volume: the box at x = 3 still has 8 * 0.5 * 1 * 1.5 = 6.
    moved.position = {3.0f, 0.0f, 0.0f, 0.0f};
    const struct {
        physkit::Shape* shape;
        float volume;
    } cases[] = {
        {physkit::CreateSphereShape(2.0f), 4.1887903f * 8.0f},
        {box, 6.0f},
        {physkit::CreateConvexVerticesShape(cube, 8, 0.0f), 1.0f},
        {physkit::CreateListShape(two, 2), 1.0f + 4.1887903f},
        {physkit::CreateTransformShape(box, moved), 6.0f},
        {physkit::CreateMeshShape(nullptr, 0), 0.0f},
        // Only lists add up their children: a tree over one does not float.
        {physkit::CreateTreeShape(treeList), 0.0f},
    };
    for (const auto& c : cases) {
        // A case whose creation gave null is passed over, since the volume call and the release
        // below need a real shape.
        if (!c.shape) {
            continue;
        }
        EXPECT_NEAR(CPhysicsWater::GetShapeVolume(c.shape), c.volume, 1e-3f) << c.shape->GetType();
        c.shape->RemoveReference();
    }
    // Cylinders and capsules go by their bounding box with the kinds' factors.
    physkit::Shape* cylinder = physkit::CreateCylinderShape({0, 0, -1, 0}, {0, 0, 1, 0}, 0.5f, 0.0f);
    // The bounds are read from the shape itself, so any margin it adds is in the expected value
    // too. Bounds of exactly 1 x 1 x 2 would give 6.2831855 * 2 / 8 = 1.5708, the true volume of
    // this cylinder.
    physkit::Vector4 min, max;
    cylinder->GetAabb(physkit::Transform{}, min, max);
    EXPECT_NEAR(CPhysicsWater::GetShapeVolume(cylinder),
                6.2831855f * (max.x - min.x) * (max.y - min.y) * (max.z - min.z) / 8.0f, 1e-4f);
    cylinder->RemoveReference();
    treeList->RemoveReference();
    two[0]->RemoveReference();
    two[1]->RemoveReference();
    EXPECT_TRUE(PhysicsShutdown());
}

// The proxy meshes are closed and outward: their moment against a plane above them is their whole volume at
// their centre, and a plane through the centre halves it.
TEST(PhysicsWaterVolumeTest, ProxyMeshesAndTheirSubmergedMoments) {
    auto clip = [](const CPhysicsWater::SProxyMesh& mesh, float surfaceZ) {
        CPhysicsWater::SSubmergedMoment moment;
        // The reference point lies on the water plane. The volume is summed from tetrahedra
        // between this point and the triangles, and the open cut at the surface would only add
        // flat ones, so no lid has to be built.
        const Vec3 reference{0.0f, 0.0f, surfaceZ};
        for (const auto& t : mesh.triangles) {
            const Vec3 c[3] = {mesh.vertices[size_t(t[0])], mesh.vertices[size_t(t[1])], mesh.vertices[size_t(t[2])]};
            // Heights are signed distances from the surface, negative under water.
            const float h[3] = {c[0].z - surfaceZ, c[1].z - surfaceZ, c[2].z - surfaceZ};
            CPhysicsWater::AccumulateSubmergedMoment(c, h, reference, moment);
        }
        return moment;
    };
    CPhysicsWater::SProxyMesh box;
    // Centre and half extents are equal, so the box runs from the origin to (2, 4, 6) and holds
    // 48.
    CPhysicsWater::BuildBoxMesh(Vec3{1, 2, 3}, Vec3{1, 2, 3}, box);
    EXPECT_EQ(box.vertices.size(), 8u);
    EXPECT_EQ(box.triangles.size(), 12u);
    // Corners x slowest, z fastest.
    auto expectAt = [](const Vec3& v, const Vec3& at) {
        EXPECT_NEAR(v.x, at.x, 1e-5f);
        EXPECT_NEAR(v.y, at.y, 1e-5f);
        EXPECT_NEAR(v.z, at.z, 1e-5f);
    };
    // The index reads as three bits, x, y, z: 1 raises only z and 4 raises only x.
    expectAt(box.vertices[1], Vec3{0, 0, 6});
    expectAt(box.vertices[4], Vec3{2, 0, 0});
    CPhysicsWater::SSubmergedMoment whole = clip(box, 10.0f);
    EXPECT_NEAR(whole.volume, 48.0f, 1e-3f);
    // The moment is the volume times the centre in the mesh's own coordinates. Measured from the
    // reference point at z = 10, the result would be -7 and not 3.
    EXPECT_NEAR(whole.moment.z / whole.volume, 3.0f, 1e-4f);
    EXPECT_NEAR(clip(box, 3.0f).volume, 24.0f, 1e-3f);
    EXPECT_EQ(clip(box, -1.0f).volume, 0.0f);

    CPhysicsWater::SProxyMesh sphere;
    CPhysicsWater::BuildSphereMesh(Vec3{5, 0, 0}, 2.0f, sphere);
    // An octahedron has 6 corners and 8 faces. Each face adds its own three midpoints without
    // sharing them, 6 + 24 = 30, and is split into four triangles, 32 in all.
    ASSERT_EQ(sphere.vertices.size(), 30u);
    EXPECT_EQ(sphere.triangles.size(), 32u);
    // The equator starts at (-, -); the first face's first midpoint lies between the north pole and (+, -).
    expectAt(sphere.vertices[2], Vec3{5 - std::sqrt(2.0f), -std::sqrt(2.0f), 0});
    // The midpoint of (0, 0, 2) and (1.414, -1.414, 0) is (0.707, -0.707, 1), of length 1.414.
    // Pushed out to radius 2 it becomes (1, -1, 1.414), here moved by the centre's x of 5.
    expectAt(sphere.vertices[6], Vec3{5 + 1, -1, std::sqrt(2.0f)});
    for (const Vec3& v : sphere.vertices) {
        EXPECT_NEAR(std::sqrt((v.x - 5) * (v.x - 5) + v.y * v.y + v.z * v.z), 2.0f, 1e-5f);
    }
    whole = clip(sphere, 5.0f);
    // With all its corners on the sphere, the polyhedron lies inside it and must hold less.
    EXPECT_GT(whole.volume, 0.65f * 4.1887903f * 8.0f);
    EXPECT_LT(whole.volume, 4.1887903f * 8.0f);
    EXPECT_NEAR(whole.moment.x / whole.volume, 5.0f, 1e-4f);
    EXPECT_NEAR(clip(sphere, 0.0f).volume, whole.volume * 0.5f, 1e-4f);

    // One triangle: above the plane it adds nothing, below it adds its whole tetrahedron.
    const Vec3 triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    CPhysicsWater::SSubmergedMoment one;
    // The heights decide what is under water, not the corners, so one triangle serves both calls.
    // The sum in one carries over from the first to the second.
    CPhysicsWater::AccumulateSubmergedMoment(triangle, {1.0f, 1.0f, 1.0f}, Vec3{0, 0, 1}, one);
    EXPECT_EQ(one.volume, 0.0f);
    CPhysicsWater::AccumulateSubmergedMoment(triangle, {-1.0f, -1.0f, -1.0f}, Vec3{0, 0, 1}, one);
    // A base of 1/2 and a height of 1 give 1/6. The sign depends on the winding of this single
    // face, so only the size is compared.
    EXPECT_NEAR(std::fabs(one.volume), 1.0f / 6.0f, 1e-6f);
}

// Fixture for the tests with a running world. Unlike the trigger fixture it leaves gravity on, so
// a test that needs bodies at rest turns it off itself.
class PhysicsWaterTest : public PhysicsTestKitLocal::PhysicsKitTest {
protected:
    void SetUp() override {
        PhysicsKitTest::SetUp();
        physicsWorld.world = world;
        physicsWorld.collisionFilter = filter;
        savedWorld = g_pPhysicsWorld;
        g_pPhysicsWorld = &physicsWorld;
    }
    // The water is cleared first, while the world is still there for its phantoms to be removed
    // from. Only then are the global and the borrowed pointers reset and the world released.
    void TearDown() override {
        physicsWorld.water.ClearFloatingEntities();
        g_pPhysicsWorld = savedWorld;
        physicsWorld.world = nullptr;
        physicsWorld.collisionFilter = nullptr;
        PhysicsKitTest::TearDown();
    }
    // At the default size the cube's volume is 1, so its mass is also its density. The world holds
    // the only reference to the returned body, so the pointer must not be used after RemoveBody.
    physkit::Body* Cube(const physkit::Vector4& at, void* userData, float mass = 1.0f, float half = 0.5f) {
        physkit::BodyCinfo info;
        info.shape = Box(half, half, half);
        info.position = at;
        info.mass = mass;
        info.filterInfo = 8;
        info.userData = userData;
        physkit::Body* body = physkit::Body::Create(info);
        info.shape->RemoveReference();
        world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    // Water below z = 0, 20 x 20 x 10.
    CPhysicsWaterPhantom* Pool(float density, float linearDrag = 4.0f, const Vec3& flow = Vec3{0, 0, 0},
                               float x = 0.0f) {
        // The centre at z = -5 with a half height of 5 puts the surface at z = 0. The 700 is the
        // owner, which the events carry as their object id.
        return physicsWorld.water.CreatePhantom(Vec3{x, 0, -5}, SPhysicsRotation{}, Vec3{10, 10, 5}, flow, density,
                                                linearDrag, 1.0f, 700);
    }
    // Stepping comes first, so an update sees the overlaps of the same frame. A body moved into
    // the water is therefore reported after a single frame.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            world->Step(1.0f / 60.0f);
            physicsWorld.water.Update(1.0f / 60.0f);
        }
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& event : recorder.events) {
            // Gives owner, event name and object id, such as 700:ObjectEnteredPhantom:10. The
            // first argument is read unchecked, so each recorded event must have one.
            out.push_back(std::to_string(event.objectId) + ":" + event.args[0].s + ":" +
                          (event.args.size() > 1 ? std::to_string(event.args[1].i) : ""));
        }
        return out;
    }

    CPhysicsWorld physicsWorld;
    CPhysicsWorld* savedWorld = nullptr;
    Recorder recorder;
};

TEST_F(PhysicsWaterTest, SubmergedVolumesAreClippedAtTheSurface) {
    TestEntity entity(1, 10);
    CPhysicsEntityInfo info(&entity);
    world->SetGravity({0, 0, 0, 0});
    physkit::Body* cube = Cube({0, 0, 0, 0}, &info);
    physkit::BodyCinfo sphereInfo;
    sphereInfo.shape = physkit::CreateSphereShape(1.0f);
    sphereInfo.position = {5, 0, 0, 0};
    // This body is never added to the world, since the volume function needs only its shape and
    // position. The test therefore keeps the reference and releases it at the end.
    physkit::Body* sphere = physkit::Body::Create(sphereInfo);
    sphereInfo.shape->RemoveReference();
    const Vec3 up{0, 0, 1};
    Vec3 centre;
    const struct {
        physkit::Body* body;
        float surfaceZ, volume, centreZ;
    } cases[] = {
        {cube, 0.0f, 0.5f, -0.25f},     // half under
        {cube, 0.25f, 0.75f, -0.125f},  // three quarters
        {cube, 2.0f, 1.0f, 0.0f},       // all under
        {cube, -0.6f, 0.0f, 0.0f},      // above the water
    };
    for (const auto& c : cases) {
        // The plane is given as a normal and an offset, so a surface at height s is passed as -s.
        // For s = 0.25 the cube is wet from -0.5 to 0.25, which gives a volume of 0.75 centred at
        // -0.125.
        EXPECT_NEAR(PhysicsSubmergedVolume(c.body, up, -c.surfaceZ, centre), c.volume, 1e-4f) << c.surfaceZ;
        EXPECT_NEAR(centre.z, c.centreZ, 1e-4f) << c.surfaceZ;
    }
    // The sphere's 30-point polyhedron: a bit under the sphere's volume, halved at its equator.
    const float whole = PhysicsSubmergedVolume(sphere, up, -3.0f, centre);
    EXPECT_GT(whole, 2.9f);
    EXPECT_LT(whole, 4.1887903f);
    EXPECT_NEAR(centre.x, 5.0f, 1e-4f);
    EXPECT_NEAR(PhysicsSubmergedVolume(sphere, up, 0.0f, centre), whole * 0.5f, 1e-4f);
    EXPECT_LT(centre.z, 0.0f);
    // A tilted surface: the cube rotated 90 degrees about x still loses half to the plane through its centre.
    cube->SetRotation({std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)});
    // Up is now +y, so the wet half is the one with negative y and its centre lies at -0.25.
    EXPECT_NEAR(PhysicsSubmergedVolume(cube, Vec3{0, 1, 0}, 0.0f, centre), 0.5f, 1e-4f);
    EXPECT_NEAR(centre.y, -0.25f, 1e-4f);
    sphere->RemoveReference();
}

TEST_F(PhysicsWaterTest, BuoyancyEquilibria) {
    ScopedRecorder scoped(recorder);
    const struct {
        float density;  // as given at creation
        float mass;
        bool floats;
    } cases[] = {
        {-0.5f, 1.0f, true},      // relative, stored 2: floats half under
        {1000.0f, 500.0f, true},  // absolute water, a body half as dense
        {-2.0f, 1.0f, false},     // relative, stored 0.5: sinks
    };
    // A negative density is relative to the body and is stored as -1 / density: -0.5 becomes 2 and
    // -2 becomes 0.5. A body floats with 1 / stored of its volume under water, so at 2 the unit
    // cube rests with its centre at the surface. The absolute case gives the same half, from 500 /
    // 1000.
    for (const auto& c : cases) {
        // The pool of the previous case fills the same space and would otherwise act on this body
        // too.
        physicsWorld.water.ClearFloatingEntities();
        CPhysicsWaterPhantom* pool = Pool(c.density);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->phantom->GetFilterInfo(), 19u);
        EXPECT_FLOAT_EQ(pool->density, c.density < 0.0f ? -1.0f / c.density : c.density);
        TestEntity entity(1, 10);
        CPhysicsEntityInfo info(&entity);
        // The cube reaches from -0.2 to 0.8, so it touches the water from the start.
        physkit::Body* body = Cube({0, 0, 0.3f, 0}, &info, c.mass);
        // 15 seconds, for the bobbing to be damped out.
        Frames(900);
        const float z = body->GetPosition().z;
        if (c.floats) {
            EXPECT_NEAR(z, 0.0f, 0.01f) << c.density;
            // Still: what is left is this update's lift against the next step's gravity.
            EXPECT_NEAR(body->GetLinearVelocity().z, 9.81f / 60.0f, 0.02f) << c.density;
        } else {
            EXPECT_LT(z, -2.0f) << c.density;
        }
        // The body's user data points at info, which ends with this pass of the loop, so the body
        // has to leave the world before that.
        world->RemoveBody(body);
    }
}

TEST_F(PhysicsWaterTest, FlowCarriesAFloatingBody) {
    // The local flow is turned into the world by the box's rotation: this one makes +x into -y.
    CPhysicsWaterPhantom* pool =
        physicsWorld.water.CreatePhantom(Vec3{0, 0, -5}, SPhysicsRotation{std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)},
                                         Vec3{10, 10, 5}, Vec3{1, 0, 0}, -0.5f, 4.0f, 1.0f, 700);
    ASSERT_NE(pool, nullptr);
    // The box turns about z, as its surface stays at z = 0. The same four numbers turned the cube
    // about x in the clipping test, so SPhysicsRotation and the body's rotation do not share a
    // component order.
    EXPECT_NEAR(pool->flow.y, -1.0f, 1e-5f);
    EXPECT_NEAR(pool->surfaceDistance, 0.0f, 1e-5f);
    TestEntity entity(1, 10);
    CPhysicsEntityInfo info(&entity);
    physkit::Body* body = Cube({0, 0, 0, 0}, &info);
    // In these 5 seconds a body no faster than the flow of 1 drifts at most 5 units, so it stays
    // inside the half width of 10.
    Frames(300);
    EXPECT_LT(body->GetLinearVelocity().y, -0.8f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 0.05f);
}

TEST_F(PhysicsWaterTest, EnterAndLeaveAreReportedOnceAgainstTheFirstBox) {
    ScopedRecorder scoped(recorder);
    world->SetGravity({0, 0, 0, 0});
    // The two boxes fill the same space and differ only in their owners, 700 and 800, so the owner
    // in an event tells which box it came from.
    CPhysicsWaterPhantom* first = Pool(-0.5f, 0.0f);
    physicsWorld.water.CreatePhantom(Vec3{0, 0, -5}, SPhysicsRotation{}, Vec3{10, 10, 5}, Vec3{0, 0, 0}, -0.5f, 0.0f,
                                     1.0f, 800);
    TestEntity a(1, 10), b(2, 20);
    CPhysicsEntityInfo infoA(&a), infoB(&b);
    physkit::Body* bodyA = Cube({0, 0, 50, 0}, &infoA);
    physkit::Body* bodyB = Cube({3, 0, 50, 0}, &infoB);
    // The bodies start high above the water and an update passes before they enter. A body already
    // inside at the first update would not be reported.
    Frames(2);
    EXPECT_TRUE(recorder.events.empty());
    // B is moved before A, so the order of the events cannot come from the order of the moves.
    bodyB->SetPosition({3, 0, -2, 0});
    bodyA->SetPosition({0, 0, -2, 0});
    Frames(1);
    // Both enter the first box only, in the order the bodies were made.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"700:ObjectEnteredPhantom:10", "700:ObjectEnteredPhantom:20"}));
    // The arguments start with the event name and the object id, then come the entity id and the
    // bone, -1 for none. The last is the height of the surface.
    ASSERT_EQ(recorder.events[0].args.size(), 8u);
    EXPECT_EQ(recorder.events[0].args[2].i, 1);
    EXPECT_EQ(recorder.events[0].args[3].i, -1);
    EXPECT_NEAR(recorder.events[0].args[7].f, 0.0f, 1e-4f);  // the surface point under the body
    recorder.events.clear();
    // Lift acts even with the world's gravity at zero, so the runs are short enough for the bodies
    // to stay under water.
    Frames(3);
    EXPECT_TRUE(recorder.events.empty());
    // Disabling the first box hands both to the second without a word; disabling that one too reports them
    // leaving it.
    first->SetEnabled(false);
    Frames(1);
    EXPECT_TRUE(recorder.events.empty());
    physicsWorld.water.GetPhantom(2)->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"800:ObjectLeftPhantom:10", "800:ObjectLeftPhantom:20"}));
}

TEST_F(PhysicsWaterTest, LeavingTheWaterAndTheFirstUpdate) {
    ScopedRecorder scoped(recorder);
    world->SetGravity({0, 0, 0, 0});
    Pool(-0.5f, 0.0f);
    TestEntity a(1, 10);
    CPhysicsEntityInfo info(&a);
    physkit::Body* body = Cube({0, 0, -2, 0}, &info);
    Frames(3);
    // In the water from the first update: never reported as entering.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(physicsWorld.water.floating.size(), 1u);
    // Entries are looked up by the body's serial number, and a serial without an entry gives
    // false.
    EXPECT_TRUE(physicsWorld.water.HasEntry(body->GetSerial()));
    EXPECT_FALSE(physicsWorld.water.HasEntry(body->GetSerial() + 1));
    // Disabled: the next update reports the leaving once.
    physicsWorld.water.GetPhantom(1)->SetEnabled(false);
    Frames(3);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"700:ObjectLeftPhantom:10"}));
    // Out of every box's overlap: the entry goes with the overlap, with no further event.
    physicsWorld.water.GetPhantom(1)->SetEnabled(true);
    // No frame runs between enabling the box and moving the body away, so the enabled box never
    // finds the body in the water and has nothing to report.
    body->SetPosition({0, 0, 50, 0});
    recorder.events.clear();
    Frames(2);
    EXPECT_TRUE(physicsWorld.water.floating.empty());
    EXPECT_FALSE(physicsWorld.water.HasEntry(body->GetSerial()));
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(PhysicsWaterTest, CharactersGetEventsButNoForceAndStrangersAreIgnored) {
    ScopedRecorder scoped(recorder);
    world->SetGravity({0, 0, 0, 0});
    // This uses up the first update while there is no water. Bodies added afterwards count as
    // entering, unlike the one in the test above.
    Frames(1);
    Pool(-0.5f, 0.0f);
    AgentOwner owner;
    WaterCharacter character(&owner);
    TestEntity e(1, 10);
    CPhysicsEntityInfo info(&e);
    // User data is kept as an untyped pointer, so the character is first cast to the base class
    // that it shares with entity infos.
    physkit::Body* characterBody = Cube({0, 0, -2, 0}, static_cast<CPhysicsUserData*>(&character));
    physkit::Body* floating = Cube({3, 0, -2, 0}, &info);
    // Without user data the body gets no entry, which leaves two in floating although three bodies
    // are under water.
    Cube({-3, 0, -2, 0}, nullptr);
    Frames(2);
    EXPECT_EQ(physicsWorld.water.floating.size(), 2u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"700:ObjectEnteredPhantom:55", "700:ObjectEnteredPhantom:10"}));
    // The character is reported with its record's id, 55, but stays exactly at rest while the
    // plain entity beside it is already rising.
    EXPECT_FLOAT_EQ(characterBody->GetLinearVelocity().z, 0.0f);
    EXPECT_GT(floating->GetLinearVelocity().z, 0.0f);
}

TEST_F(PhysicsWaterTest, IdsParticleHitsAndClearing) {
    ScopedRecorder scoped(recorder);
    CPhysicsWater& water = physicsWorld.water;
    CPhysicsWaterPhantom* one = Pool(1000.0f);
    CPhysicsWaterPhantom* two = Pool(1000.0f, 1.0f, Vec3{0, 0, 0}, 30.0f);
    EXPECT_EQ(one->GetId(), 1u);
    EXPECT_EQ(two->GetId(), 2u);
    EXPECT_EQ(one->flags, CPhysicsWaterPhantom::kEnabled);
    EXPECT_FALSE(one->IsTrigger());
    EXPECT_EQ(one->GetOwner(), 700);
    water.DestroyPhantom(1);
    // An id that does not exist is ignored.
    water.DestroyPhantom(42);
    EXPECT_EQ(water.GetPhantom(1), nullptr);
    EXPECT_EQ(water.GetPhantom(2), two);
    EXPECT_EQ(Pool(1000.0f)->GetId(), 3u);  // ids are never reused
    // Three boxes were made and one destroyed.
    EXPECT_EQ(world->GetPhantomCount(), 2);

    // The hit waits for the next update, which sends it once. It arrives with the name first, then
    // the 9, and the position in the last three of these arguments, so index 4 is z.
    water.AddParticleHit({700, 9, Vec3{1, 2, 3}});
    Frames(1);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_STREQ(recorder.events[0].args[0].s, "ParticleHitPhantom");
    EXPECT_EQ(recorder.events[0].args[1].i, 9);
    EXPECT_FLOAT_EQ(recorder.events[0].args[4].f, 3.0f);
    Frames(1);
    EXPECT_EQ(recorder.events.size(), 1u);

    // Clearing destroys the boxes along with the entries, so one, two and every other box pointer
    // are invalid from here on. It also restarts the ids at 1, so an id is unique only between two
    // clearings.
    water.ClearFloatingEntities();
    EXPECT_EQ(world->GetPhantomCount(), 0);
    EXPECT_TRUE(water.phantoms.empty());
    EXPECT_EQ(Pool(1000.0f)->GetId(), 1u);
}

}  // namespace PhysicsWaterTestLocal
