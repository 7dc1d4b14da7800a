// The physics world's events: leaving the playspace, collision reports and rotation watches.
#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsServicesRecorder.h"
#include "physics/PhysicsListeners.h"
#include "physics/PhysicsStartup.h"
#include "physics/PhysicsWorld.h"
#include "platform/physkit/PhysKitBody.h"
#include "platform/physkit/PhysKitConstraint.h"
#include "platform/physkit/PhysKitShape.h"
#include "platform/physkit/PhysKitWorld.h"

namespace PhysicsWorldEventsTestLocal {

using PhysicsServicesRecorderLocal::Recorder;
using PhysicsServicesRecorderLocal::ScopedRecorder;
using PhysicsServicesRecorderLocal::TestEntity;

// Fixture that drives a real physics world on one processor while a recorder collects what the
// world reports. Tests add bodies with Add, run time with Frames and then read the recorder's
// lists. Each CPhysicsEntityInfo is a local of its test and is handed over as a raw user data
// pointer, so it has to stay in place while frames run.
class PhysicsWorldEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The count is set before PhysicsStartup, and TearDown undoes the three steps in reverse:
        // world, physics system, processor count.
        SetPhysicsProcessorCountForTests(1);
        ASSERT_TRUE(PhysicsStartup(0));
        physics.Create();
    }
    void TearDown() override {
        physics.Destroy();
        PhysicsShutdown();
        SetPhysicsProcessorCountForTests(0);
    }
    // Takes over the caller's reference to the shape. The returned pointer is borrowed: the
    // creation reference is given up once the world has the body, so a test that removes a body
    // and still needs it must call AddReference first.
    physkit::Body* Add(physkit::Shape* shape, physkit::Vector4 position, physkit::MotionType motion, void* userData,
                       uint32_t filterInfo = 0) {
        physkit::BodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        info.userData = userData;
        info.filterInfo = filterInfo;
        physkit::Body* body = physkit::Body::Create(info);
        shape->RemoveReference();
        physics.world->AddBody(body);
        body->RemoveReference();
        return body;
    }
    // Moves both recorder clocks along with the simulation, so 60 frames are one second for report
    // intervals as well as for motion. Stepping the world without the clocks would leave the
    // intervals standing still.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            recorder.gameTime += 1.0f / 60.0f;
            recorder.realTime += 1.0 / 60.0;
            physics.BeginStep(1.0f / 60.0f);
            physics.Step();
        }
    }
    // Returns copies in the order they were recorded, so a result stays usable after
    // recorder.events.clear().
    std::vector<PhysicsServicesRecorderLocal::RecordedEvent> EventsOf(int32_t code) const {
        std::vector<PhysicsServicesRecorderLocal::RecordedEvent> found;
        for (const auto& event : recorder.events) {
            if (event.code == code) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Declaration order matters: scoped refers to recorder, and members are destroyed in reverse,
    // so the recorder outlives both scoped and the world.
    Recorder recorder;
    ScopedRecorder scoped{recorder};
    CPhysicsWorld physics;
};

TEST_F(PhysicsWorldEventsTest, LeavingThePlayspaceFixesTheBodyAndTellsTheScriptWorld) {
    // The second argument is the script object id. The value -1 stands for an entity without one:
    // its body is still fixed, but nobody is told, hence one record for two bodies.
    TestEntity scripted(4, 40);
    TestEntity unscripted(5, -1);
    CPhysicsEntityInfo a(&scripted);
    CPhysicsEntityInfo b(&unscripted);
    physkit::Body* first = Add(physkit::CreateSphereShape(0.5f), {0, 0, 510}, physkit::MOTION_DYNAMIC, &a);
    physkit::Body* second = Add(physkit::CreateSphereShape(0.5f), {5, 0, 510}, physkit::MOTION_DYNAMIC, &b);
    first->SetLinearVelocity({0, 0, 30});
    second->SetLinearVelocity({0, 0, 30});
    // Half a second at 30 units a second is up to 15 units of climb from z 510, enough to carry
    // both bodies over the edge.
    Frames(30);
    ASSERT_EQ(recorder.leftPlayspace.size(), 1u);
    // The pair holds the script object id first and the entity id second, the reverse of the
    // TestEntity constructor.
    EXPECT_EQ(recorder.leftPlayspace[0], std::make_pair(40, 4));
    EXPECT_EQ(first->GetMotionType(), physkit::MOTION_FIXED);
    EXPECT_EQ(second->GetMotionType(), physkit::MOTION_FIXED);
}

TEST_F(PhysicsWorldEventsTest, CollisionReportsPerSideFilteredBySpeedAndInterval) {
    TestEntity ballEntity(1, 10);
    TestEntity floorEntity(2, 20);
    TestEntity slowEntity(3, 30);
    recorder.entities = {{1, &ballEntity}, {2, &floorEntity}, {3, &slowEntity}};
    // The bits are crossed on purpose: the ball has 0x1 and asks for 0x2, the floor has 0x2 and
    // asks for 0x1, so one contact can give a report from either side.
    CPhysicsEntityInfo ball(&ballEntity, 0x1);
    ball.collisionReportMask = 0x2;
    ball.bone = 6;
    // The interval is longer than the one second simulated below, so bounces after the first
    // impact must stay silent. A last report at -100 puts the previous one far enough back for the
    // first impact to be due.
    ball.collisionReportInterval = 10.0f;
    ball.lastCollisionReport = -100.0f;
    CPhysicsEntityInfo floor(&floorEntity, 0x2);
    floor.collisionReportMask = 0x1;
    floor.bone = 8;
    CPhysicsEntityInfo slow(&slowEntity, 0x1);
    slow.collisionReportMask = 0x2;
    // Both spheres fall the same single unit, from a lowest point at z 1 to the floor's top at z
    // 0. That is fast enough for the ball's check of 3 but far below 50.
    slow.collisionMinSpeed = 50.0f;
    Add(physkit::CreateBoxShape({20, 20, 0.5f, 0}, 0.0f), {0, 0, -0.5f}, physkit::MOTION_FIXED, &floor);
    Add(physkit::CreateSphereShape(0.5f), {0, 0, 1.5f}, physkit::MOTION_DYNAMIC, &ball);
    Add(physkit::CreateSphereShape(0.5f), {5, 0, 1.5f}, physkit::MOTION_DYNAMIC, &slow);
    Frames(60);
    const auto collisions = EventsOf(PHYSICS_COLLISION);
    int fromBall = 0, fromFloor = 0, fromSlow = 0;
    for (const auto& event : collisions) {
        ASSERT_EQ(event.args.size(), 10u);
        // One contact can produce an event for each side, so the script object id tells who is
        // reporting. Argument 4 is the z of the contact and argument 8 the z of the normal.
        if (event.objectId == 10) {
            ++fromBall;
            EXPECT_GT(event.args[0].f, 3.0f) << "speed at impact";
            EXPECT_EQ(event.args[1].i, 2) << "the other entity";
            EXPECT_NEAR(event.args[4].f, 0.0f, 0.05f) << "contact height";
            EXPECT_EQ(event.args[5].i, 8) << "the other bone";
            EXPECT_NEAR(event.args[8].f, 1.0f, 1e-3f) << "the normal points at the reporting ball";
            EXPECT_EQ(event.args[9].i, 1);
        } else if (event.objectId == 20) {
            ++fromFloor;
            EXPECT_NEAR(event.args[8].f, -1.0f, 1e-3f) << "negated for the other side";
        } else if (event.objectId == 30) {
            ++fromSlow;
        }
    }
    EXPECT_EQ(fromBall, 1) << "one report within the ball's interval";
    // Only a lower bound: the floor is touched by both spheres and has no interval set here.
    EXPECT_GE(fromFloor, 1);
    EXPECT_EQ(fromSlow, 0) << "slower than the minimum speed";
    // The listener's queue must be empty between frames; records left in it would be reported
    // again or pile up.
    EXPECT_EQ(physics.collisionListener->events.Count(), 0u);

    // The debug display takes the records instead of the scripts.
    recorder.events.clear();
    recorder.debugDisplay = true;
    // A fresh record whose last report lies far back, so the impact is due. Without that, an empty
    // script list could just mean that the interval held the report back; the debug list below
    // shows that a collision was recorded.
    CPhysicsEntityInfo late(&ballEntity, 0x1);
    late.collisionReportMask = 0x2;
    late.lastCollisionReport = -100.0f;
    Add(physkit::CreateSphereShape(0.5f), {-5, 0, 1.5f}, physkit::MOTION_DYNAMIC, &late);
    Frames(60);
    EXPECT_TRUE(EventsOf(PHYSICS_COLLISION).empty());
    EXPECT_FALSE(recorder.debugCollisions.empty());
}

TEST_F(PhysicsWorldEventsTest, RollingBallReportsRotation) {
    physics.SetGravity(9.81f);
    TestEntity ballEntity(1, 10);
    CPhysicsEntityInfo info(&ballEntity);
    Add(physkit::CreateBoxShape({50, 50, 0.5f, 0}, 0.0f), {0, 0, -0.5f}, physkit::MOTION_FIXED, nullptr);
    physkit::Body* ball = Add(physkit::CreateSphereShape(0.5f), {0, 0, 0.5f}, physkit::MOTION_DYNAMIC, &info);
    // Lets the ball settle on the floor before it is watched.
    Frames(10);
    physics.contactEventListener->WatchEntity(ball, 0.5f, 0.5f, 0.5f, 0.2f, Vec3{0, 0, 0});
    // WatchEntity writes requiredContacts itself, so a test that wants another value has to set it
    // after the call.
    EXPECT_EQ(info.requiredContacts, 2);
    // Rolling without slipping: spin 8 times radius 0.5 gives 4, the linear speed, so the contact
    // point stands still and friction does not change the motion.
    ball->SetLinearVelocity({4, 0, 0});
    ball->SetAngularVelocity({0, 8, 0});
    ball->SetDamping(0.0f, 0.0f);
    // A sphere on a plane keeps one contact point; count it twice as a rolling ball would be counted.
    info.requiredContacts = 1;
    Frames(60);
    const auto rolling = EventsOf(EVENT_PHYSICS_ROTATION);
    ASSERT_FALSE(rolling.empty());
    EXPECT_TRUE(rolling[0].args[0].i);
    // The second argument is no smaller than the 0.2 passed to WatchEntity.
    EXPECT_GE(rolling[0].args[1].f, 0.2f);
    EXPECT_LE(rolling.size(), 2u) << "at most one report each half second";

    // In the air for 0.1 s it stops rolling: the stop is reported.
    recorder.events.clear();
    // At 8 up against 9.81 of gravity the flight lasts about 1.6 seconds, so the ball is still
    // airborne after these 30 frames and cannot start rolling again.
    ball->SetLinearVelocity({4, 0, 8});
    Frames(30);
    const auto stopped = EventsOf(EVENT_PHYSICS_ROTATION);
    ASSERT_FALSE(stopped.empty());
    EXPECT_FALSE(stopped[0].args[0].i);
    EXPECT_EQ(stopped[0].args.size(), 2u);
}

TEST_F(PhysicsWorldEventsTest, WatchAxisAndRemovalFromTheWorld) {
    TestEntity ballEntity(1, 10);
    CPhysicsEntityInfo info(&ballEntity);
    physics.SetGravity(0.0f);
    physkit::Body* ball = Add(physkit::CreateSphereShape(0.5f), {0, 0, 5}, physkit::MOTION_DYNAMIC, &info);
    ball->SetDamping(0.0f, 0.0f);
    // All four spins have length 6, so only the direction decides. A cosine of 0.94 is about 20
    // degrees off the x axis and counts; 0.9 is about 26 degrees and does not.
    struct Case {
        Vec3 spin;
        bool counts;
    } cases[] = {
        {{0, 0, 6}, false},                                        // about z, watching x
        {{6, 0, 0}, true},                                         // about x
        {{6 * 0.94f, 6 * std::sqrt(1 - 0.94f * 0.94f), 0}, true},  // within about 20 degrees of x
        {{6 * 0.9f, 6 * std::sqrt(1 - 0.9f * 0.9f), 0}, false},
    };
    // The axis is passed with length 2 to show that it is stored normalized.
    physics.contactEventListener->WatchEntity(ball, 0.0f, 0.5f, 0.5f, 0.05f, Vec3{2, 0, 0});
    EXPECT_FLOAT_EQ(info.rotationAxis.x, 1.0f);
    info.requiredContacts = 0;  // in the air on purpose
    ball->SetLinearVelocity({2, 0, 0});
    for (const Case& c : cases) {
        // Clears what the previous case left behind. Otherwise the last case, which follows a
        // counted one, could record a stop and look as if its own spin had counted.
        info.rotationState = 0;
        info.rotationTime = 0.0f;
        ball->SetAngularVelocity({c.spin.x, c.spin.y, c.spin.z});
        recorder.events.clear();
        Frames(10);
        EXPECT_EQ(!EventsOf(EVENT_PHYSICS_ROTATION).empty(), c.counts)
            << c.spin.x << " " << c.spin.y << " " << c.spin.z;
    }
    ASSERT_TRUE(physics.contactEventListener->IsWatched(ball));
    // The world holds the last reference, so without this one the removal would free the ball
    // before IsWatched looks at it.
    ball->AddReference();
    physics.world->RemoveBody(ball);
    EXPECT_FALSE(physics.contactEventListener->IsWatched(ball)) << "a body out of the world is no longer watched";
    EXPECT_EQ(physics.contactEventListener->active.Count(), 0u);
    ball->RemoveReference();
    // Steps on after the ball is released, so a pointer to it left in a listener would be used
    // here.
    Frames(2);
}

}  // namespace PhysicsWorldEventsTestLocal

namespace PhysicsWorldEventsConstraintLocal {

using PhysicsServicesRecorderLocal::TestEntity;
using PhysicsWorldEventsTestLocal::PhysicsWorldEventsTest;

TEST_F(PhysicsWorldEventsTest, TrackedConstraintsReportMotionBreaksAndLeaveWithTheirBodies) {
    TestEntity bobEntity(3, 33);
    CPhysicsEntityInfo info(&bobEntity);
    physkit::Body* anchor = Add(physkit::CreateSphereShape(0.1f), {0, 0, 10}, physkit::MOTION_FIXED, nullptr);
    physkit::Body* bob = Add(physkit::CreateSphereShape(0.25f), {2, 0, 10}, physkit::MOTION_DYNAMIC, &info);
    // The pivot is the anchor's centre, so the bob hangs on an arm of length 2 and starts level
    // with it. The test keeps the creation reference to the joint until the end, because it goes
    // on using the joint and its record.
    physkit::Constraint* joint = physkit::Constraint::CreateBallAndSocket(anchor, bob, {0, 0, 10, 0});
    physics.world->AddConstraint(joint);
    CPhysicsConstraintListener* listener = physics.constraintListener;
    listener->TrackConstraint(joint, 0.25f, 1.0f, true, false);
    // The second call is deliberate: tracking the same joint again must not add a second record.
    listener->TrackConstraint(joint, 0.25f, 1.0f, true, false);
    EXPECT_EQ(listener->tracked.Count(), 1u);
    const auto* record = static_cast<const CPhysicsConstraintListener::SRecord*>(joint->GetUserData());
    // Bit 1 is still clear here; it is set once the joint breaks.
    EXPECT_EQ(record->flags, 2 | 4);
    EXPECT_EQ(record->lastPosition.z, 10.0f);
    EXPECT_EQ(listener->active.Count(), 1u);

    Frames(60);  // the bob swings down: one report each quarter second
    const auto moving = EventsOf(EVENT_PHYSICS_CONSTRAINT);
    ASSERT_GE(moving.size(), 2u);
    EXPECT_LE(moving.size(), 5u);
    EXPECT_EQ(moving[0].objectId, 33);
    ASSERT_EQ(moving[0].args.size(), 6u);
    EXPECT_GE(moving[0].args[0].f, 1.0f);
    EXPECT_EQ(moving[0].args[5].f, 10.0f) << "the position of body A";

    recorder.events.clear();
    // A threshold this low together with a downward impulse of 30 along the joint makes it give
    // way within the next two frames.
    joint->SetBreakingThreshold(0.5f);
    bob->ApplyLinearImpulse({0, 0, -30, 0});
    Frames(2);
    const auto stopped = EventsOf(EVENT_PHYSICS_CONSTRAINT_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].objectId, 33);
    // The record outlives the break; it goes only when a body of the joint leaves the world. It is
    // not read after the removal below.
    EXPECT_EQ(record->flags & 1, 1);

    bob->AddReference();
    physics.world->RemoveBody(bob);
    EXPECT_EQ(listener->tracked.Count(), 0u) << "a body leaving the world takes its tracking along";
    EXPECT_EQ(listener->active.Count(), 0u);
    bob->RemoveReference();
    joint->RemoveReference();
    Frames(1);
}

}  // namespace PhysicsWorldEventsConstraintLocal

namespace PhysicsWorldEventsMoreLocal {

using PhysicsServicesRecorderLocal::TestEntity;
using PhysicsWorldEventsTestLocal::PhysicsWorldEventsTest;

// Gravity and damping are off, so the ball would spin on for ever. The stop can therefore only
// come from the body being deactivated, not from its spin dying down.
TEST_F(PhysicsWorldEventsTest, ARollingBallThatFallsAsleepReportsTheStop) {
    TestEntity ballEntity(1, 10);
    CPhysicsEntityInfo info(&ballEntity);
    physics.SetGravity(0.0f);
    physkit::Body* ball = Add(physkit::CreateSphereShape(0.5f), {0, 0, 5}, physkit::MOTION_DYNAMIC, &info);
    physics.contactEventListener->WatchEntity(ball, 0.0f, 0.5f, 0.5f, 0.05f, Vec3{0, 0, 0});
    info.requiredContacts = 0;
    ball->SetDamping(0.0f, 0.0f);
    ball->SetLinearVelocity({2, 0, 0, 0});
    ball->SetAngularVelocity({0, 4, 0, 0});
    Frames(10);
    ASSERT_FALSE(EventsOf(EVENT_PHYSICS_ROTATION).empty());
    recorder.events.clear();
    ball->Deactivate();
    Frames(2);
    const auto stopped = EventsOf(EVENT_PHYSICS_ROTATION);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_FALSE(stopped[0].args[0].i);
    EXPECT_EQ(physics.contactEventListener->active.Count(), 0u);
    // An index of -1 matches the empty active list: the info no longer claims a place in it.
    EXPECT_EQ(info.activeIndex, -1);
}

// With an interval of 0 no report is held back by time, so the turn cannot fall into a gap between
// two reports.
TEST_F(PhysicsWorldEventsTest, ASwingingPendulumReportsItsReversal) {
    TestEntity bobEntity(3, 33);
    CPhysicsEntityInfo info(&bobEntity);
    physkit::Body* anchor = Add(physkit::CreateSphereShape(0.1f), {0, 0, 10}, physkit::MOTION_FIXED, nullptr);
    physkit::Body* bob = Add(physkit::CreateSphereShape(0.25f), {2, 0, 10}, physkit::MOTION_DYNAMIC, &info);
    bob->SetDamping(0.0f, 0.0f);
    physkit::Constraint* joint = physkit::Constraint::CreateBallAndSocket(anchor, bob, {0, 0, 10, 0});
    physics.world->AddConstraint(joint);
    joint->RemoveReference();
    physics.constraintListener->TrackConstraint(joint, 0.0f, 0.6f, true, false);
    Frames(150);
    int reversals = 0;
    for (const auto& event : EventsOf(EVENT_PHYSICS_CONSTRAINT)) {
        // Argument 1 is 1 on a reversal and 0 otherwise, so the sum counts the turns in the 2.5
        // seconds simulated.
        reversals += event.args[1].i;
    }
    EXPECT_GE(reversals, 1) << "the bob turns back at the far side";
}

}  // namespace PhysicsWorldEventsMoreLocal
