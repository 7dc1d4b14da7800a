// Stepping in halves, interpolated poses and the world's contact and activation events.
#include "PhysKitFixture.h"

#include <cmath>
#include <string>

namespace PhysKitStepTestLocal {

using PhysKitFixtureLocal::PhysKitTest;
using namespace physkit;

// Steps a small kit world and checks what can be seen from outside: the clock, body poses,
// listener calls and joints. A step can be taken whole or as StepIntegrate followed by
// StepCollideAndAdvanceTime, and the poses before and after the last step serve for times in
// between. Recording listeners collect the world's callbacks so that a test can compare them
// afterwards. Create calls hand the caller a reference to release, while the world keeps added
// bodies alive, which is why tests go on using a body after releasing their own reference.
TEST_F(PhysKitTest, HalfStepsMatchWholeStepsAndMoveTheClockOnCollide) {
    WorldCinfo info;
    info.borderBehaviour = BORDER_FIX_ENTITY;
    World* halves = World::Create(info);
    BodyCinfo floor;
    floor.shape = CreateBoxShape({50.0f, 50.0f, 0.5f}, 0.0f);
    floor.position = {0.0f, 0.0f, -0.5f};
    floor.motionType = MOTION_FIXED;
    BodyCinfo ball;
    ball.shape = CreateSphereShape(0.5f);
    ball.position = {0.0f, 0.0f, 3.0f};
    // Each world gets its own floor and ball, but the bodies share one pair of shapes. Slots 0 and
    // 1 go to the whole-step world, 2 and 3 to the halved one.
    Body* bodies[4] = {Body::Create(floor), Body::Create(ball), Body::Create(floor), Body::Create(ball)};
    floor.shape->RemoveReference();
    ball.shape->RemoveReference();
    world->AddBody(bodies[0]);
    world->AddBody(bodies[1]);
    halves->AddBody(bodies[2]);
    halves->AddBody(bodies[3]);
    const float dt = 1.0f / 60.0f;
    for (int n = 0; n < 90; ++n) {
        world->Step(dt);
        halves->StepIntegrate(dt);
        ASSERT_TRUE(halves->IsIntegrationPending());
        // The first half moves bodies but not the clock: for n = 0 it still reads 0 here and about
        // 0.0167 only after the collide half.
        EXPECT_NEAR(halves->GetCurrentTime(), float(n) * dt, 1e-5f);
        halves->StepCollideAndAdvanceTime();
        EXPECT_NEAR(halves->GetCurrentTime(), float(n + 1) * dt, 1e-5f);
    }
    // The halves find contacts one integration later than whole steps; both come to rest alike.
    EXPECT_NEAR(bodies[3]->GetPosition().z, bodies[1]->GetPosition().z, 0.02f);
    // The floor's top is at z 0, so a ball of radius 0.5 rests with its centre at 0.5.
    EXPECT_NEAR(bodies[3]->GetPosition().z, 0.5f, 0.02f);
    for (Body* body : bodies) {
        body->RemoveReference();
    }
    halves->RemoveReference();
}

TEST_F(PhysKitTest, PosesBetweenTheLastTwoStepsInterpolate) {
    BodyCinfo info;
    info.shape = CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f);
    info.position = {0.0f, 0.0f, 10.0f};
    info.linearVelocity = {6.0f, 0.0f, 0.0f};
    info.angularVelocity = {0.0f, 0.0f, 3.0f};
    // Damping would slow the spin, and the angle expected below assumes the full 3 rad/s.
    info.angularDamping = 0.0f;
    Body* body = Body::Create(info);
    info.shape->RemoveReference();
    world->AddBody(body);
    body->RemoveReference();
    world->SetGravity({0.0f, 0.0f, 0.0f});
    world->Step(0.1f);
    EXPECT_FLOAT_EQ(world->GetPoseTimeBefore(), 0.0f);
    EXPECT_FLOAT_EQ(world->GetPoseTimeAfter(), 0.1f);
    // The step covers 0.6 m and 0.3 rad in 0.1 s, so halfway through it the pose should show 0.3 m
    // and 0.15 rad.
    const Transform half = body->GetTransformAt(0.05f);
    EXPECT_NEAR(half.position.x, 0.3f, 1e-4f);
    // A turn by angle a about z is stored as z = sin(a/2) and w = cos(a/2), so twice the
    // arctangent gives the angle back.
    EXPECT_NEAR(2.0f * std::atan2(half.rotation.z, half.rotation.w), 0.15f, 1e-3f);
    EXPECT_NEAR(body->GetTransformAt(1.0f).position.x, 0.6f, 1e-4f) << "clamped to the last pose";
    EXPECT_NEAR(body->GetTransformAt(-1.0f).position.x, 0.0f, 1e-4f);
}

TEST_F(PhysKitTest, PosesOfFixedAndKeyframedBodiesInterpolateFromTheStepStart) {
    world->SetGravity({0.0f, 0.0f, 0.0f});
    Body* stopped = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 10.0f}, MOTION_DYNAMIC);
    Body* carried = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 5.0f, 10.0f}, MOTION_KEYFRAMED);
    stopped->SetLinearVelocity({6.0f, 0.0f, 0.0f});
    carried->SetLinearVelocity({2.0f, 0.0f, 0.0f});
    // At 0.05 s the bodies are halfway along their first 0.6 m and 0.2 m, whether the motion is
    // simulated or keyframed.
    world->Step(0.1f);
    EXPECT_NEAR(stopped->GetTransformAt(0.05f).position.x, 0.3f, 1e-4f);
    EXPECT_NEAR(carried->GetTransformAt(0.05f).position.x, 0.1f, 1e-4f);
    // Made fixed between steps: the next step starts where it stopped, and it stays there.
    stopped->SetMotionType(MOTION_FIXED);
    // The keyframed body goes from 0.2 to 0.4 in this step, hence 0.3 at its middle; the fixed one
    // has 0.6 at both ends.
    world->Step(0.1f);
    EXPECT_NEAR(stopped->GetTransformAt(0.15f).position.x, 0.6f, 1e-4f);
    EXPECT_NEAR(carried->GetTransformAt(0.15f).position.x, 0.3f, 1e-4f);
    // Keyframed no more: a dynamic body keeps its pose with the step as well.
    carried->SetMotionType(MOTION_DYNAMIC);
    // Set again so that the expected 0.5, midway from 0.4 to 0.6, does not hang on what the type
    // change does to the velocity.
    carried->SetLinearVelocity({2.0f, 0.0f, 0.0f});
    world->Step(0.1f);
    EXPECT_NEAR(carried->GetTransformAt(0.25f).position.x, 0.5f, 1e-4f);
}

// Keeps contact events by value, so they can be read after the callback returns. Bodies are kept
// as bare pointers without a reference, so after a removal they serve only to tell which body was
// meant.
class EventRecorder : public WorldListener {
public:
    void OnContactPointAdded(const ContactPointEvent& event) override { added.push_back(event); }
    void OnContactPointRemoved(Body* a, Body* b) override { removed.push_back({a, b}); }
    void OnBodyActivated(Body* body) override { activated.push_back(body); }
    void OnBodyDeactivated(Body* body) override { deactivated.push_back(body); }
    void OnBodyRemoved(Body* body) override { gone.push_back(body); }
    std::vector<ContactPointEvent> added;
    std::vector<std::pair<Body*, Body*>> removed;
    std::vector<Body*> activated, deactivated, gone;
};

TEST_F(PhysKitTest, ContactAndActivationEvents) {
    EventRecorder recorder;
    world->AddWorldListener(&recorder);
    Body* floor = AddFloor();
    Body* box = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 1.5f}, MOTION_DYNAMIC);
    world->Step(1.0f / 60.0f);
    // Only the box counts as activated: the fixed floor was added under the same listener and must
    // give no event.
    ASSERT_EQ(recorder.activated.size(), 1u);
    EXPECT_EQ(recorder.activated[0], box);
    Run(40);
    ASSERT_FALSE(recorder.added.empty());
    const ContactPointEvent& first = recorder.added[0];
    // The test does not rely on which body comes first in an event, and for the same reason takes
    // the normal's z without its sign.
    const bool boxIsA = first.bodyA == box;
    EXPECT_EQ(boxIsA ? first.bodyB : first.bodyA, floor);
    // The box falls about 1 m: it meets the floor at about 4.4 m/s, before the solver stops it.
    EXPECT_LT(first.projectedVelocity, -3.5f) << "approaching bodies give a negative projected velocity";
    EXPECT_NEAR(first.position.z, 0.0f, 0.05f);
    EXPECT_NEAR(std::fabs(first.normal.z), 1.0f, 1e-3f);
    const size_t points = recorder.added.size();
    Run(240);
    ASSERT_EQ(recorder.deactivated.size(), 1u) << "the box sleeps";
    EXPECT_EQ(recorder.deactivated[0], box);
    EXPECT_TRUE(world->RemoveBody(box));
    // The counts can balance because the recorder was listening before the first contact; points
    // that came and went during the settling are counted on both sides.
    EXPECT_EQ(recorder.removed.size(), recorder.added.size()) << "every point is removed with the body";
    EXPECT_GE(recorder.added.size(), points);
    ASSERT_EQ(recorder.gone.size(), 1u);
    EXPECT_EQ(recorder.gone[0], box);
    // The recorder lives on this test's stack, while the fixture's world lasts longer, so it must
    // be unregistered.
    world->RemoveWorldListener(&recorder);
}

class ContactCounter : public BodyContactListener {
public:
    void OnBodyContactAdded(Body*, Body*) override { ++added; }
    void OnBodyContactRemoved(Body*, Body*) override { ++removed; }
    void OnBodyContactProcess(Body*, Body*) override {}
    int added = 0, removed = 0;
};

// Points found while nobody listened are still told of when they go, to whoever listens by then.
TEST_F(PhysKitTest, ContactsMadeUnheardAreReportedRemovedToLaterListeners) {
    AddFloor();
    Body* box = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {0.0f, 0.0f, 0.6f}, MOTION_DYNAMIC);
    // With 3 m between centres and half widths of 0.5, the boxes stay 2 m apart, so removing the
    // first cannot take away a point of the second.
    Body* other = Add(CreateBoxShape({0.5f, 0.5f, 0.5f}, 0.0f), {3.0f, 0.0f, 0.6f}, MOTION_DYNAMIC);
    // The contacts have to form before either listener is attached, or their additions would be
    // heard and the case would be lost.
    Run(30);
    EventRecorder recorder;
    world->AddWorldListener(&recorder);
    ContactCounter counter;
    other->SetContactListener(&counter);
    EXPECT_TRUE(world->RemoveBody(box));
    // No step runs once the recorder is attached, so only removals can reach it.
    EXPECT_TRUE(recorder.added.empty());
    EXPECT_GE(recorder.removed.size(), 1u) << "the box's points on the floor go with it";
    EXPECT_TRUE(world->RemoveBody(other));
    EXPECT_EQ(counter.added, 0);
    EXPECT_GE(counter.removed, 1) << "a body's own listener hears of its old points too";
    world->RemoveWorldListener(&recorder);
}

}  // namespace PhysKitStepTestLocal

namespace PhysKitStepConstraintLocal {

using PhysKitFixtureLocal::PhysKitTest;
using namespace physkit;

// Appends one word per call, so a single string compare checks the number of events as well as
// their order.
class ConstraintRecorder : public WorldListener {
public:
    void OnConstraintAdded(Constraint*) override { events += "added "; }
    void OnConstraintRemoved(Constraint*) override { events += "removed "; }
    void OnConstraintBroken(Constraint*) override { events += "broken "; }
    void OnConstraintRepaired(Constraint*) override { events += "repaired "; }
    std::string events;
};

TEST_F(PhysKitTest, BallAndSocketHoldsBreaksAndLeavesWithItsBody) {
    ConstraintRecorder recorder;
    world->AddWorldListener(&recorder);
    Body* anchor = Add(CreateSphereShape(0.1f), {0.0f, 0.0f, 10.0f}, MOTION_FIXED);
    Body* bob = Add(CreateSphereShape(0.25f), {2.0f, 0.0f, 10.0f}, MOTION_DYNAMIC);
    // The pivot is the anchor's centre, given in world space, which leaves the bob on an arm of 2
    // m.
    Constraint* joint = Constraint::CreateBallAndSocket(anchor, bob, {0.0f, 0.0f, 10.0f, 0.0f});
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(Constraint::CreateBallAndSocket(bob, bob, {}), nullptr);
    ASSERT_TRUE(world->AddConstraint(joint));
    Run(60);
    const Vector4 p = bob->GetPosition();
    EXPECT_NEAR(std::sqrt(p.x * p.x + (p.z - 10.0f) * (p.z - 10.0f)), 2.0f, 0.05f) << "the bob swings on its arm";
    EXPECT_LT(p.z, 9.0f);

    // Set only after the swing, so that the load of swinging cannot break the joint before the
    // impulse does.
    joint->SetBreakingThreshold(0.5f);
    bob->ApplyLinearImpulse({0.0f, 0.0f, -30.0f});
    Run(2);
    EXPECT_TRUE(joint->IsBroken());
    joint->Repair();
    EXPECT_FALSE(joint->IsBroken());
    // Removing one of its bodies also takes the joint out of the world. The test's own reference
    // keeps the joint valid for the check that follows.
    EXPECT_TRUE(world->RemoveBody(bob));
    EXPECT_EQ(joint->GetWorld(), nullptr);
    EXPECT_EQ(recorder.events, "added broken repaired removed ");
    joint->RemoveReference();
    world->RemoveWorldListener(&recorder);
}

// A bar reaching along +x from a fixed post turns about its hinge frames' X axis: pointed along y (level), the
// bar drops until the upper limit stops it; pointed along z (upright), gravity cannot turn it.
TEST_F(PhysKitTest, LimitedHingeTurnsAboutItsFramesXAxis) {
    // Sine and cosine of 45 degrees, the half angle of a quarter turn. About +z this carries X
    // onto y; about -y it carries X onto z.
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* axis;
        Quaternion frame;  // turns the frames' X onto the axis
        // The bar's centre is 0.5 from the pivot, so a drop of 0.3 rad leaves it at 10 - 0.5 *
        // sin(0.3), about 9.852.
        float centreZ;     // of the bar after a second
    };
    const Case cases[] = {
        {"y", {0.0f, 0.0f, s, s}, 10.0f - 0.5f * std::sin(0.3f)},
        {"z", {0.0f, -s, 0.0f, s}, 10.0f},
    };
    for (const Case& c : cases) {
        Body* post = Add(CreateSphereShape(0.05f), {0.0f, 0.0f, 10.0f}, MOTION_FIXED);
        Body* bar = Add(CreateBoxShape({0.5f, 0.05f, 0.05f}, 0.0f), {0.6f, 0.0f, 10.0f}, MOTION_DYNAMIC);
        Transform inPost;
        // Both frames start at x 0.1: the post's at 0 + 0.1, the bar's at 0.6 - 0.5.
        inPost.position = {0.1f, 0.0f, 0.0f, 0.0f};
        inPost.rotation = c.frame;
        Transform inBar;
        inBar.position = {-0.5f, 0.0f, 0.0f, 0.0f};
        inBar.rotation = c.frame;
        Constraint* hinge = Constraint::CreateLimitedHinge(bar, post, inBar, inPost, -1.0f, 0.3f);
        ASSERT_NE(hinge, nullptr);
        ASSERT_TRUE(world->AddConstraint(hinge));
        Run(60);
        EXPECT_NEAR(bar->GetPosition().z, c.centreZ, 0.03f) << c.axis;
        EXPECT_TRUE(hinge->IsWithinLimits(0.05f)) << c.axis;
        // Both cases use the same world and the same place, so the bodies must go before the next
        // post and bar are added.
        EXPECT_TRUE(world->RemoveBody(bar));
        EXPECT_TRUE(world->RemoveBody(post));
        hinge->RemoveReference();
    }
}

}  // namespace PhysKitStepConstraintLocal
