// What the world reads of entities' bodies: the remains' weight class and the velocity sounds follow.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/PhysicsLayers.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsSystem.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"
#include "world/World.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemController.h"
#include "world/physics/PhysicsSystemSkeleton.h"
#include "world/script/PhysicsSystemScriptApi.h"

namespace WorldBodiesTestLocal {

// One box body of the given mass and motion.
class OneBody : public IPhysicsObjectSystem {
public:
    // The caller's reference to the shape is dropped as soon as the body exists, so from then on
    // the shape lives through the body. The reference that comes with the new body stays in the
    // record until the destructor.
    OneBody(float mass, physkit::MotionType motion) {
        physkit::BodyCinfo cinfo;
        cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f}, 0.0f);
        cinfo.motionType = motion;
        cinfo.mass = mass;
        record.body = physkit::Body::Create(cinfo);
        cinfo.shape->RemoveReference();
    }
    // Gives back the creation reference. The tests delete the physics object before the system
    // leaves its scope, so the object does not outlive the record it was made from.
    ~OneBody() override { record.body->RemoveReference(); }
    // Index 0 is the one valid index, and it matches the 0 the tests pass to
    // CPhysicsObjectDynamic; any other index yields null.
    SPhysicsBodyRecord* GetBodyRecord(int index) override { return index == 0 ? &record : nullptr; }
    CPhysicsShapeRes* GetShapeResource() override { return nullptr; }
    // Left empty on purpose of the tests: the body does not enter a physics world, so its mass,
    // motion type and velocity stay as they were set.
    void AddBodyToWorld(int, CPhysicsWorld*) override {}
    void RemoveBodyFromWorld(int, CPhysicsWorld*) override {}
    SPhysicsBodyRecord record;
};

// Keeps g_world and the test's own world the same object, so code that goes through the global
// sees the entities a test adds.
class WorldBodiesTest : public ::testing::Test {
protected:
    WorldBodiesTest() : world(new CWorld()) { g_world = world; }
    ~WorldBodiesTest() override {
        // The world goes first and the global after it, so g_world still points at the world while
        // its destructor runs.
        delete world;
        g_world = nullptr;
    }
    // A static mesh in the world with the body of the system (null: none).
    CEntityStaticMesh* Mesh(OneBody* system, CPhysicsObjectDynamic*& object) {
        // The object goes back through the out parameter because the test must delete it by hand.
        // The qualified CEntity::AddToWorld call bypasses virtual dispatch, so an override in the
        // mesh class would not run.
        CEntityStaticMesh* mesh = new CEntityStaticMesh;
        object = system ? new CPhysicsObjectDynamic(0, system) : nullptr;
        mesh->physicsObject = object;
        mesh->CEntity::AddToWorld(world);
        return mesh;
    }
    CWorld* world;
};

// AddRemains sorts a mesh into one of two lists by its body. Both counts are checked, so a mesh
// filed twice or not at all also fails.
TEST_F(WorldBodiesTest, MassesOf25AndMoreAreHeavyRemains) {
    struct Case {
        float mass;
        physkit::MotionType motion;
        bool heavy;
    };
    // The limit is inclusive: 24.9 is light and 25.0 is heavy. Mass alone does not decide, since
    // the fixed body of 400 still lands in the light list.
    for (Case c : {Case{24.9f, physkit::MOTION_DYNAMIC, false}, Case{25.0f, physkit::MOTION_DYNAMIC, true},
                   Case{400.0f, physkit::MOTION_FIXED, false}}) {
        OneBody system(c.mass, c.motion);
        CPhysicsObjectDynamic* object = nullptr;
        CEntityStaticMesh* mesh = Mesh(&system, object);
        world->AddRemains(mesh);
        EXPECT_EQ(world->m_heavyRemains.Count(), c.heavy ? 1u : 0u) << c.mass;
        EXPECT_EQ(world->m_lightRemains.Count(), c.heavy ? 0u : 1u) << c.mass;
        // Removal is not told the weight class, so it has to empty whichever list holds the mesh.
        world->RemoveRemains(mesh);
        EXPECT_TRUE(world->m_heavyRemains.IsEmpty());
        EXPECT_TRUE(world->m_lightRemains.IsEmpty());
        // The mesh stays in the world until the fixture is torn down, so it must let go of the
        // object before the object is deleted. The system declared in the loop body goes last.
        mesh->physicsObject = nullptr;
        delete object;
    }
}

// A piece keyed by its system's animation skeleton is placed from the pose; a simulated one follows its body.
TEST_F(WorldBodiesTest, APieceKeyedByItsSystemsSkeletonIsNotReadBackFromItsBody) {
    // A source without bones is enough here: what matters to the case is that the controller has a
    // skeleton at all, not what pose it gives.
    struct NoBones : IPhysicsSkeletonSource {
        int GetBoneCount() const override { return 0; }
        const char* GetBoneName(int) const override { return ""; }
        void SamplePose() override {}
        void Advance(float) override {}
        physkit::Transform GetBoneModelTransform(int) const override { return physkit::Transform{}; }
    };
    struct Case {
        physkit::MotionType motion;
        bool skeleton;
        float expectedX;
    };
    // The body is moved to x = 4 while the transform still stands at 0, so the result tells who
    // placed the mesh. Keyframed with a skeleton stays at 0; a dynamic body, or a keyframed one
    // without a skeleton, reads back 4.
    for (Case c : {Case{physkit::MOTION_KEYFRAMED, true, 0.0f}, Case{physkit::MOTION_DYNAMIC, true, 4.0f},
                   Case{physkit::MOTION_KEYFRAMED, false, 4.0f}}) {
        auto controller = std::make_unique<CPhysicsSystemController>(77);
        controller->system = new CPhysicsSystem(controller.get());
        physkit::BodyCinfo cinfo;
        cinfo.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 0.5f, 0.5f, 0.0f}, 0.0f);
        cinfo.motionType = c.motion;
        cinfo.mass = 10.0f;
        physkit::Body* body = physkit::Body::Create(cinfo);
        // The shape reference is dropped at once, but the test keeps its reference to the body
        // until the end of the pass, after the controller is gone.
        cinfo.shape->RemoveReference();
        CPhysicsSystem::CBodyRecord record;
        record.body = body;
        controller->system->bodies.push_back(record);
        CEntityStaticMesh* mesh = new CEntityStaticMesh;
        mesh->physicsObject = new CPhysicsObjectDynamic(0, controller->system);
        mesh->CEntity::AddToWorld(world);
        if (c.skeleton) {
            controller->skeleton = std::make_unique<CPhysicsSystemSkeleton>(
                controller.get(), std::make_unique<NoBones>(), Vec3{}, SPhysicsRotation{}, false);
        }
        // The move comes after the mesh has entered the world, so a 4 in the transform can come
        // from PostUpdate and not from the initial placement.
        body->SetPosition(physkit::Vector4{4.0f, 0.0f, 0.0f, 0.0f});
        mesh->PostUpdate();
        EXPECT_EQ(world->m_hierarchy.GetRecord(mesh->GetTransformId()).localPosition.x, c.expectedX)
            << int(c.motion) << " " << c.skeleton;
        controller.reset();
        body->RemoveReference();
    }
}

// The lookup starts from a transform id, not an entity. It must fail both for a mesh without a
// body and for the id -1, which belongs to no transform.
TEST_F(WorldBodiesTest, VelocityOfTheBodyBehindATransform) {
    OneBody system(10.0f, physkit::MOTION_DYNAMIC);
    CPhysicsObjectDynamic* object = nullptr;
    CEntityStaticMesh* mesh = Mesh(&system, object);
    object->SetLinearVelocity(1.0f, 2.0f, 3.0f);
    Vec3 v{};
    ASSERT_TRUE(world->GetDynamicBodyVelocity(mesh->GetTransformId(), v));
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    CPhysicsObjectDynamic* none = nullptr;
    EXPECT_FALSE(world->GetDynamicBodyVelocity(Mesh(nullptr, none)->GetTransformId(), v));
    EXPECT_FALSE(world->GetDynamicBodyVelocity(-1, v));
    mesh->physicsObject = nullptr;
    delete object;
}

TEST_F(WorldBodiesTest, TheWorldAnswersThePhysicsServicesAndTheSoundRay) {
    CEntity* e = new CEntity();
    e->AddToWorld(world);
    // A turn about a tilted axis: there the inverse turn takes an axis somewhere else, not only to its opposite.
    const float s = std::sin(float(M_PI) / 4.0f) / std::sqrt(2.0f), c = std::cos(float(M_PI) / 4.0f);
    // The quaternion has w first: c is 0.707 and s is 0.5, a 90 degree turn about (1, 1, 0). It
    // takes the x axis to (0.5, 0.5, -0.707), while the inverse gives (0.5, 0.5, 0.707), so a
    // mixed-up direction shows.
    e->SetOrientation(Vec4{c, s, s, 0});
    // The matrix is read straight from the hierarchy record below, so the new orientation must
    // have been worked into it first.
    world->m_hierarchy.UpdateAll();
    EXPECT_EQ(GetPhysicsServices().findEntity(e->GetId()), e);
    // The entity's axes in the world are the rows of its world matrix.
    const float* matrix = world->m_hierarchy.GetRecord(e->m_transformId).world;
    const Vec3 axes[3] = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    // A row is four floats long, so the y axis is compared with elements 4, 5 and 6; the fourth
    // float of the row is left out.
    for (int i = 0; i < 3; ++i) {
        const Vec3 d = GetPhysicsServices().entityDirectionToWorld(e, axes[i]);
        EXPECT_NEAR(d.x, matrix[i * 4 + 0], 1e-5f) << i;
        EXPECT_NEAR(d.y, matrix[i * 4 + 1], 1e-5f) << i;
        EXPECT_NEAR(d.z, matrix[i * 4 + 2], 1e-5f) << i;
    }

    // A wall of level geometry at x = 5 blocks sound; nothing else does.
    physkit::BodyCinfo wall;
    // The box takes half extents: 0.5 along x around x = 5 puts the near face at 4.5, which is the
    // hit expected below.
    wall.shape = physkit::CreateBoxShape(physkit::Vector4{0.5f, 5.0f, 5.0f, 0.0f}, 0.0f);
    wall.position = physkit::Vector4{5.0f, 0.0f, 0.0f, 0.0f};
    wall.motionType = physkit::MOTION_FIXED;
    // The ray picks its targets by layer, so the wall has to carry the level geometry layer in its
    // filter.
    wall.filterInfo = uint32_t(GetLayerFromMask(EPL_LevelStatic));
    physkit::Body* body = physkit::Body::Create(wall);
    wall.shape->RemoveReference();
    world->m_physics.world->AddBody(body);
    Vec3 hit{};
    ASSERT_TRUE(WorldCastSoundRay(Vec3{0, 0, 0}, Vec3{10, 0, 0}, hit));
    EXPECT_NEAR(hit.x, 4.5f, 1e-3f);
    // The second ray runs along y at x = 0 and passes the wall, whose nearest face is at x = 4.5.
    EXPECT_FALSE(WorldCastSoundRay(Vec3{0, 0, 0}, Vec3{0, 10, 0}, hit));
    // The body leaves the physics world before the test drops its own reference; the world itself
    // is deleted later, by the fixture.
    world->m_physics.world->RemoveBody(body);
    body->RemoveReference();
}

// The scripts' collision values land in a static mesh's body, not in a plain entity, and go to the collision
// display instead while it is on.
TEST_F(WorldBodiesTest, CollisionValuesReachTheBodyOrTheDisplay) {
    OneBody system(10.0f, physkit::MOTION_DYNAMIC);
    CPhysicsObjectDynamic* object = nullptr;
    CEntityStaticMesh* mesh = Mesh(&system, object);
    // The result is true when the values reached a body. The mask, interval and minimum speed
    // arrive in the object's info unchanged.
    EXPECT_TRUE(PhysicsSystemScript::SetCollisionInfo(mesh, 0x30, 0.25f, 2.0f));
    EXPECT_EQ(object->info.collisionReportMask, 0x30u);
    EXPECT_FLOAT_EQ(object->info.collisionReportInterval, 0.25f);
    EXPECT_FLOAT_EQ(object->info.collisionMinSpeed, 2.0f);
    CEntity plain;
    EXPECT_FALSE(PhysicsSystemScript::SetCollisionInfo(&plain, 1, 1.0f, 1.0f));

    SPhysicsServices& services = GetPhysicsServices();
    // The services are shared by the whole process, so a full copy is kept and written back at the
    // end. Without that the replaced callback would stay in place for later tests.
    const SPhysicsServices saved = services;
    // Static, because a lambda without captures can write to it and still convert to a plain
    // function pointer.
    static int32_t displayed = 0;
    services.debugCollisionInfo = [](int32_t entityId, int32_t, float, float) {
        displayed = entityId;
        return true;
    };
    // The callback returns true, meaning it took the values. SetCollisionInfo then reports false
    // and the body keeps the mask 0x30 from the first call instead of 0x1.
    EXPECT_FALSE(PhysicsSystemScript::SetCollisionInfo(mesh, 0x1, 9.0f, 9.0f));
    EXPECT_EQ(displayed, mesh->GetId());
    EXPECT_EQ(object->info.collisionReportMask, 0x30u) << "the display keeps them instead";
    // The checks above are EXPECTs, which carry on after a failure, so the services are put back
    // even when one of them fails.
    services = saved;
    mesh->physicsObject = nullptr;
    delete object;
}

}  // namespace WorldBodiesTestLocal
