// Simulation against closed forms: free fall, a resting stack, origin offsets, keyframed motion, motion types.
#include "PhysKitFixture.h"

#include <cmath>

namespace PhysKitSimulationTestLocal {

using PhysKitFixtureLocal::PhysKitTest;
using namespace physkit;

// Each step changes the velocity first and moves with the new one, so after n steps the drop is g
// dt² n(n + 1) / 2. For n = 60 that is 4.987 rather than the 4.905 of exact free fall, far outside
// the tolerance, so another integration order or any default damping would show.
TEST_F(PhysKitTest, SphereFallsByTheSemiImplicitEulerClosedForm) {
    const float z0 = 100.0f;
    const float dt = 1.0f / 60.0f;
    Body* sphere = Add(CreateSphereShape(0.5f), {0.0f, 0.0f, z0}, MOTION_DYNAMIC);
    for (int n = 1; n <= 60; ++n) {
        world->Step(dt);
        const float expected = z0 - 9.81f * dt * dt * float(n * (n + 1)) / 2.0f;
        ASSERT_NEAR(sphere->GetPosition().z, expected, 1e-4f) << "step " << n;
    }
    EXPECT_NEAR(world->GetCurrentTime(), 1.0f, 1e-4f);
}

TEST_F(PhysKitTest, StackOfFiveBoxesRestsAndSleeps) {
    AddFloor();
    Body* boxes[5];
    for (int i = 0; i < 5; ++i) {
        // Half extents of 0.5 and a convex radius of 0 make the faces just touch at the start, so
        // the expected heights are the starting heights.
        boxes[i] = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 0.5f + float(i)}, MOTION_DYNAMIC);
    }
    Run(180);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(boxes[i]->GetPosition().z, 0.5f + float(i), 0.01f) << "box " << i;
        EXPECT_NEAR(boxes[i]->GetPosition().x, 0.0f, 0.01f) << "box " << i;
        EXPECT_FALSE(boxes[i]->IsActive()) << "box " << i << " still awake after 3 s";
    }
}

TEST_F(PhysKitTest, OffsetCentreOfMassAnswersAtTheOrigin) {
    BodyCinfo info;
    info.shape = CreateBoxShape({1.0f, 0.2f, 0.2f}, 0.0f);
    info.position = {3.0f, 4.0f, 5.0f};
    const float s = std::sqrt(0.5f);
    info.rotation = {0.0f, 0.0f, s, s};  // 90 degrees about z
    info.centerOfMass = {1.0f, 0.0f, 0.0f};
    Body* body = Body::Create(info);
    // The body goes on using the shape, so it holds its own reference and the creator's can go.
    // The same holds for the body once the world has it.
    info.shape->RemoveReference();
    world->AddBody(body);
    body->RemoveReference();

    Transform t = body->GetTransform();
    EXPECT_NEAR(t.position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(t.position.y, 4.0f, 1e-5f);
    EXPECT_NEAR(t.rotation.z, s, 1e-5f);
    // The local centre (1, 0, 0) turns to (0, 1, 0), which puts it at (3, 5, 5) while the origin
    // stays at (3, 4, 5).
    const Vector4 centre = body->GetCenterOfMassInWorld();
    EXPECT_NEAR(centre.x, 3.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 5.0f, 1e-5f);

    // SetPosition places the origin, not the centre of mass, which therefore lands at (-2, 1, 7).
    body->SetPosition({-2.0f, 0.0f, 7.0f});
    t = body->GetTransform();
    EXPECT_NEAR(t.position.x, -2.0f, 1e-5f);
    EXPECT_NEAR(t.position.z, 7.0f, 1e-5f);
    EXPECT_NEAR(body->GetCenterOfMassInWorld().y, 1.0f, 1e-5f);

    // Spinning about the centre of mass without gravity: the origin circles it, the centre stays.
    world->SetGravity({0.0f, 0.0f, 0.0f});
    body->SetAngularVelocity({0.0f, 0.0f, 3.14159265f});
    // Damping would cut the half turn short that pi radians a second make in 60 steps.
    body->SetDamping(0.0f, 0.0f);
    Run(60);
    EXPECT_NEAR(body->GetCenterOfMassInWorld().x, -2.0f, 1e-3f);
    EXPECT_NEAR(body->GetCenterOfMassInWorld().y, 1.0f, 1e-3f);
    // The origin began 1 below the centre in y and half a turn later is 1 above it. The tolerance
    // admits an angle off by about 0.2 radians, since 1 - cos(0.2) is 0.02.
    EXPECT_NEAR(body->GetPosition().y, 2.0f, 2e-2f);
}

TEST_F(PhysKitTest, KeyframedBodyMovesByItsVelocityAndPushes) {
    AddFloor();
    // The facing sides are at x = -1.5 and x = -0.5, a gap of 1 that the pusher closes in 60
    // steps.
    Body* pusher = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {-2.0f, 0.0f, 0.5f}, MOTION_KEYFRAMED);
    Body* box = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 0.5f}, MOTION_DYNAMIC);
    Run(30);  // the box settles
    const float restX = box->GetPosition().x;
    pusher->SetLinearVelocity({1.0f, 0.0f, 0.0f});
    for (int n = 1; n <= 30; ++n) {
        world->Step(1.0f / 60.0f);
        ASSERT_NEAR(pusher->GetPosition().x, -2.0f + float(n) / 60.0f, 1e-4f) << "step " << n;
    }
    EXPECT_NEAR(pusher->GetPosition().z, 0.5f, 1e-5f) << "gravity moved a keyframed body";
    Run(60);  // the pusher reaches the box after one second
    // 90 steps at 1/60 each from -2. The contact must not slow a keyframed body, although it has
    // pushed for half a second by now.
    EXPECT_NEAR(pusher->GetPosition().x, -0.5f, 1e-3f);
    Run(30);
    EXPECT_GT(box->GetPosition().x, restX + 0.3f) << "the keyframed body did not push";
    // Two half extents of 0.5 keep the centres 1 apart in contact, so this allows an overlap of up
    // to 5 cm.
    EXPECT_GT(box->GetPosition().x - pusher->GetPosition().x, 0.95f) << "the box was pushed into";
}

TEST_F(PhysKitTest, MotionTypeSwitchesKeepMassAndInertia) {
    world->SetGravity({0.0f, 0.0f, 0.0f});
    Body* body = Add(CreateBoxShape({1.0f, 0.5f, 0.25f}, 0.0f), {0.0f, 0.0f, 10.0f}, MOTION_DYNAMIC, 0, 4.0f);
    body->ApplyAngularImpulse({0.0f, 0.0f, 1.0f});
    // The spin that one unit of angular impulse gives the fresh body. The same impulse must give
    // the same spin after each switch back, which shows that the inertia survived without knowing
    // its value.
    const Vector4 spinBefore = body->GetAngularVelocity();
    body->SetAngularVelocity({0.0f, 0.0f, 0.0f});

    for (MotionType other : {MOTION_FIXED, MOTION_KEYFRAMED}) {
        body->SetMotionType(other);
        EXPECT_EQ(body->GetMotionType(), other);
        // An impulse must not upset the body while it cannot be moved by one. The velocities are
        // zeroed after the switch back, so the checks below see only the new impulses.
        body->ApplyLinearImpulse({8.0f, 0.0f, 0.0f});
        Run(2);
        EXPECT_NEAR(body->GetPosition().z, 10.0f, 1e-6f);
        body->SetMotionType(MOTION_DYNAMIC);
        EXPECT_FLOAT_EQ(body->GetMass(), 4.0f);
        body->SetLinearVelocity({0.0f, 0.0f, 0.0f});
        body->SetAngularVelocity({0.0f, 0.0f, 0.0f});
        body->ApplyLinearImpulse({8.0f, 0.0f, 0.0f});
        // Impulse 8 over mass 4.
        EXPECT_NEAR(body->GetLinearVelocity().x, 2.0f, 1e-5f);
        body->SetLinearVelocity({0.0f, 0.0f, 0.0f});
        body->ApplyAngularImpulse({0.0f, 0.0f, 1.0f});
        EXPECT_NEAR(body->GetAngularVelocity().z, spinBefore.z, 1e-5f);
        body->SetAngularVelocity({0.0f, 0.0f, 0.0f});
    }
}

TEST_F(PhysKitTest, AddingAsleepAndWakingByImpulse) {
    world->SetGravity({0.0f, 0.0f, -9.81f});
    BodyCinfo info;
    info.shape = CreateSphereShape(0.5f);
    info.position = {0.0f, 0.0f, 20.0f};
    Body* body = Body::Create(info);
    info.shape->RemoveReference();
    // A body added asleep is not pulled by gravity until something wakes it, so its height stays
    // exactly 20 for ten steps.
    world->AddBody(body, ADD_INACTIVE);
    Run(10);
    EXPECT_FALSE(body->IsActive());
    EXPECT_FLOAT_EQ(body->GetPosition().z, 20.0f);
    body->ApplyLinearImpulse({0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(body->IsActive());
    Run(10);
    EXPECT_LT(body->GetPosition().z, 20.0f + 1.0f);
    EXPECT_TRUE(world->RemoveBody(body));
    // The body is in no world any more, so a second removal is refused. The reference kept since
    // Create is what lets the body be questioned after it has left.
    EXPECT_FALSE(world->RemoveBody(body));
    EXPECT_EQ(body->GetWorld(), nullptr);
    body->RemoveReference();
}

// Keeps the reports in the order they come, repeats included, so a test can check both the order
// and that a body is reported once. It holds no references to the bodies.
class BorderRecorder : public BorderListener {
public:
    void OnBodyLeftBroadPhase(Body* body) override { left.push_back(body); }
    std::vector<Body*> left;
};

TEST_F(PhysKitTest, BodyLeavingTheBroadPhaseBecomesFixedAndIsReported) {
    BorderRecorder recorder;
    world->SetBorderListener(&recorder);
    Body* body = Add(CreateSphereShape(0.5f), {0.0f, 0.0f, 505.0f}, MOTION_DYNAMIC);
    // About 1 a step, so 30 steps carry the sphere nearly 30 upwards and out through the top of
    // the broad phase.
    body->SetLinearVelocity({0.0f, 0.0f, 60.0f});
    Run(30);
    ASSERT_EQ(recorder.left.size(), 1u);
    EXPECT_EQ(recorder.left[0], body);
    EXPECT_EQ(body->GetMotionType(), MOTION_FIXED);
    const float z = body->GetPosition().z;
    Run(10);
    // An exact comparison, because a fixed body must not move at all. The count below shows that
    // it is not reported again while it stays outside.
    EXPECT_EQ(body->GetPosition().z, z);
    EXPECT_EQ(recorder.left.size(), 1u);
}

// Records wake and sleep events separately; empty lists mean that the world sent none while this
// was listening.
class ActivityRecorder : public WorldListener {
public:
    void OnBodyActivated(Body* body) override { activated.push_back(body); }
    void OnBodyDeactivated(Body* body) override { deactivated.push_back(body); }
    std::vector<Body*> activated, deactivated;
};

TEST_F(PhysKitTest, BodiesLeavingInOneStepAreReportedInTheWorldsOrderAndFixedWithoutEvents) {
    BorderRecorder recorder;
    world->SetBorderListener(&recorder);
    // A removal reorders the library's own list of bodies; the reports keep the world's order.
    Body* first = Add(CreateSphereShape(0.5f), {-5.0f, 0.0f, 495.0f}, MOTION_DYNAMIC);
    // Added between first and second, so its removal leaves a gap ahead of two of the bodies that
    // are reported later.
    Body* gone = Add(CreateSphereShape(0.5f), {-10.0f, 0.0f, 0.0f}, MOTION_DYNAMIC);
    Body* second = Add(CreateSphereShape(0.5f), {0.0f, 0.0f, 495.0f}, MOTION_DYNAMIC);
    Body* third = Add(CreateSphereShape(0.5f), {5.0f, 0.0f, 495.0f}, MOTION_DYNAMIC);
    EXPECT_TRUE(world->RemoveBody(gone));
    // Equal heights and speeds take all three across the border in the same step, where only the
    // world's order can decide which is reported first.
    for (Body* body : {first, second, third}) {
        body->SetLinearVelocity({0.0f, 0.0f, 60.0f});
    }
    Run(30);
    ASSERT_EQ(recorder.left.size(), 3u);
    EXPECT_EQ(recorder.left[0], first);
    EXPECT_EQ(recorder.left[1], second);
    EXPECT_EQ(recorder.left[2], third);
    // Made fixed while active in a world nobody listened to: a listener that joins later hears nothing of them.
    ActivityRecorder activity;
    world->AddWorldListener(&activity);
    Run(2);
    EXPECT_TRUE(activity.activated.empty());
    EXPECT_TRUE(activity.deactivated.empty());
    // The listener lives on this function's stack, so the world must let go of it before the test
    // returns.
    world->RemoveWorldListener(&activity);
}

// A character's upright capsule standing still on a floor of two triangles, pushed into it a little every step,
// sinks a millimetre or two: enough to touch the diagonal the two triangles share 2 cm away. The floor is flat
// there, so the body stays where it stands, whether the mesh is the body's shape or a child of a list (as a
// level's geometry is).
TEST_F(PhysKitTest, CapsuleStandingBesideAMeshsInnerEdgeStaysPut) {
    const Vector4 corners[4] = {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 0.0f}, {0.0f, 10.0f, 0.0f}};
    // Both triangles use corners 0 and 2, so they share the diagonal from (0, 0) to (10, 10).
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    MeshSubPart part;
    part.vertices = corners;
    part.vertexCount = 4;
    part.indices = triangles;
    part.triangleCount = 2;
    for (const bool inList : {false, true}) {
        SCOPED_TRACE(inList ? "in a list" : "alone");
        Shape* mesh = CreateMeshShape(&part, 1);
        Shape* floorShape = mesh;
        if (inList) {
            // The list goes on using the mesh, so the local reference can be dropped once the list
            // is made.
            floorShape = CreateListShape(&mesh, 1);
            mesh->RemoveReference();
        }
        Body* floor = Add(floorShape, {0.0f, 0.0f, 0.0f}, MOTION_FIXED);
        // 2 cm off the diagonal, on the lower triangle's side.
        const Vector4 start{5.015f, 4.985f, 0.0f};
        Body* capsule = Add(CreateCapsuleShape({0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.5f}, 0.5f), start, MOTION_DYNAMIC);
        // Friction could hold the capsule and hide a sideways push from the inner edge; the
        // rotation lock keeps it upright for the same check.
        capsule->SetFriction(0.0f);
        capsule->SetRotationLocked(true);
        for (int step = 0; step < 120; ++step) {
            // Set anew each step, which also wipes out the velocity left from the step before. A
            // sideways shift within a step still adds up in the position, and that is what is
            // measured.
            capsule->SetLinearVelocity({0.0f, 0.0f, -0.01f});
            world->Step(1.0f / 60.0f);
        }
        const Vector4 at = capsule->GetPosition();
        EXPECT_LT(std::hypot(at.x - start.x, at.y - start.y), 1e-4f) << "moved to " << at.x << ", " << at.y;
        // The edge must not lift the capsule either.
        EXPECT_LT(at.z, 1e-3f);
        // Clears the world so that the second pass, with the mesh in a list, meets only its own
        // floor.
        world->RemoveBody(capsule);
        world->RemoveBody(floor);
    }
}

}  // namespace PhysKitSimulationTestLocal
