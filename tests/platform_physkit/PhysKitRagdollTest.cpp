// The ragdoll runtime: clones and shared instances, world entry, pose exchange, splits, motors and the controller.
#include <cmath>

#include "PhysKitFixture.h"
#include "PhysKitRagdollFixture.h"
#include "platform/physkit/PhysKitRagdoll.h"

namespace PhysKitRagdollTestLocal {

using namespace physkit;

// The fixture hands each test a ragdoll cloned from the arm record in a freshly built pack file
// and still outside the world, so that a test can pose it, power it or fix a body before it calls
// AddToWorld. The motor and the controller stay null unless a test makes them, and TearDown
// releases whatever is there. The base fixture supplies the world and must therefore be set up
// first and torn down last.
class PhysKitRagdollTest : public PhysKitFixtureLocal::PhysKitTest {
protected:
    void SetUp() override {
        PhysKitTest::SetUp();
        file = PhysKitRagdollFixtureLocal::BuildArmRagdollPackfile();
        record = static_cast<RagdollInstance*>(file->root.FindObject(OBJECT_RAGDOLL_INSTANCE));
        ragdoll = Ragdoll::Clone(*record);
        ASSERT_NE(ragdoll, nullptr);
    }
    // The order matters: the controller was built on the ragdoll and goes first, and the ragdoll
    // leaves the world before its reference is dropped. RemoveFromWorld also runs for tests that
    // never added the ragdoll, and deleting a null controller does nothing.
    void TearDown() override {
        delete controller;
        ragdoll->RemoveFromWorld();
        ragdoll->RemoveReference();
        if (motor) {
            motor->RemoveReference();
        }
        file->RemoveReference();
        PhysKitTest::TearDown();
    }
    // Gives all joints one shared motor; enabled decides whether it pulls from the start. The
    // joints are replaced by new ones, so a Constraint pointer fetched earlier no longer belongs
    // to the ragdoll. Call it at most once in a test, because the member holds only one motor for
    // TearDown to release.
    void Power(bool enabled) {
        motor = new PositionConstraintMotor();
        motor->maxForce = 1000.0f;
        motor->tau = 0.8f;
        motor->proportionalRecoveryVelocity = 5.0f;
        motor->constantRecoveryVelocity = 1.0f;
        RagdollUtils::PowerConstraints(*ragdoll, motor, enabled);
    }
    // A placement turned by yaw radians about z. The quaternion takes the half angle: a yaw of
    // 1.5707963 gives z = w = 0.7071.
    static QsTransform Placed(float x, float y, float z, float yaw) {
        QsTransform t;
        t.translation = {x, y, z, 0.0f};
        t.rotation = {0.0f, 0.0f, std::sin(yaw / 2.0f), std::cos(yaw / 2.0f)};
        return t;
    }
    // The angle in radians of the turn from a to b. The absolute value is needed because q and -q
    // are the same rotation, and the clamp because rounding can push the dot above 1, where acos
    // gives NaN. A dot of cos(0.3) = 0.955 gives 0.6.
    static float AngleBetween(const Quaternion& a, const Quaternion& b) {
        const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        return 2.0f * std::acos(std::fmin(dot, 1.0f));
    }

    Packfile* file = nullptr;
    // Points into file and holds no reference of its own.
    RagdollInstance* record = nullptr;
    Ragdoll* ragdoll = nullptr;
    // The fixture's own reference, beside those the joints hold.
    PositionConstraintMotor* motor = nullptr;
    RagdollRigidBodyController* controller = nullptr;
};

TEST_F(PhysKitRagdollTest, CloneMapsBonesAndASecondInstanceSharesTheBodiesInAndOutOfTheWorld) {
    ASSERT_EQ(ragdoll->GetBodyCount(), 4);
    ASSERT_EQ(ragdoll->GetConstraintCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ragdoll->GetConstraint(i)->GetBodyA(), ragdoll->GetBody(i + 1));
        EXPECT_EQ(ragdoll->GetConstraint(i)->GetBodyB(), ragdoll->GetBody(i));
    }
    EXPECT_EQ(ragdoll->GetBodyIndexOfBone(3), 3);
    EXPECT_EQ(ragdoll->GetBoneOfBody(2), 2);
    // The ragdoll skeleton ends at bone 3, so 4 and -1 are both out of range and must give -1
    // rather than read past the table.
    EXPECT_EQ(ragdoll->GetBodyIndexOfBone(4), -1);
    EXPECT_EQ(ragdoll->GetBodyIndexOfBone(-1), -1);
    EXPECT_EQ(std::string(ragdoll->GetBody(3)->GetName()), "hand");

    // Create wraps the bodies and joints it is given where Clone makes new ones, so both ragdolls
    // now point at the same four bodies.
    Ragdoll* second = Ragdoll::Create(ragdoll->GetBodies(), ragdoll->GetConstraints(), &ragdoll->GetSkeleton(),
                                      ragdoll->GetBoneToBody());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBody(1), ragdoll->GetBody(1));
    EXPECT_TRUE(second->AddToWorld(world));
    EXPECT_EQ(world->GetBodyCount(), 4);
    EXPECT_EQ(world->GetConstraintCount(), 3);
    EXPECT_FALSE(ragdoll->AddToWorld(world));  // its first body is in a world already
    // The bodies went in through second, yet removing them through the first ragdoll empties the
    // world, since both hold the same ones.
    ragdoll->RemoveFromWorld();
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(world->GetConstraintCount(), 0);
    second->RemoveReference();
}

TEST_F(PhysKitRagdollTest, PosesRoundTripThroughTheBodiesRelativeToAWorldTransform) {
    Pose pose(ragdoll->GetSkeleton());
    // Half a radian about z at the shoulder, so that the round trip carries a real rotation and
    // moves the forearm and the hand off the x axis.
    pose.AccessBoneLocal(1).rotation = {0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};
    const QsTransform placed = Placed(1.0f, 2.0f, 0.5f, 1.5707963f);
    ragdoll->SetPoseModelSpace(pose, placed);
    // The torso at model (0, 0, 1) turned a quarter about z and moved.
    const Vector4 torso = ragdoll->GetBody(0)->GetPosition();
    EXPECT_NEAR(torso.x, 1.0f, 1e-5f);
    EXPECT_NEAR(torso.y, 2.0f, 1e-5f);
    EXPECT_NEAR(torso.z, 1.5f, 1e-5f);
    // The upper arm's model position (0.3, 0, 1) turns to (0, 0.3, 1) and moves to (1, 2.3, 1.5).
    // Its own bend does not shift its origin, only the bones below it.
    const Vector4 upper = ragdoll->GetBody(1)->GetPosition();
    EXPECT_NEAR(upper.x, 1.0f, 1e-5f);
    EXPECT_NEAR(upper.y, 2.3f, 1e-5f);

    Pose back(ragdoll->GetSkeleton());
    // The same placement must be passed as on the way in, because it is taken off again to get
    // back to model space.
    ragdoll->GetPoseModelSpace(back, placed);
    for (int bone = 0; bone < 4; ++bone) {
        const QsTransform& a = pose.GetBoneModel(bone);
        const QsTransform& b = back.GetBoneModel(bone);
        EXPECT_NEAR(a.translation.x, b.translation.x, 1e-5f) << bone;
        EXPECT_NEAR(a.translation.y, b.translation.y, 1e-5f) << bone;
        EXPECT_NEAR(a.translation.z, b.translation.z, 1e-5f) << bone;
        // Looser than the positions because acos is steep near 1: a dot short by only 6e-8 already
        // reads as about 7e-4 radians.
        EXPECT_NEAR(AngleBetween(a.rotation, b.rotation), 0.0f, 1e-3f) << bone;
    }
}

TEST_F(PhysKitRagdollTest, SplitGivesTheLimbItsSubtreeAndDropsTheCutJoint) {
    Ragdoll* rest = nullptr;
    Ragdoll* limb = nullptr;
    // Cutting at the forearm leaves torso and upper arm in rest and puts forearm and hand in limb.
    // The elbow, joint 1, spans the cut and ends up in neither.
    ASSERT_TRUE(RagdollUtils::Split(*ragdoll, 2, rest, limb));
    ASSERT_EQ(limb->GetBodyCount(), 2);
    EXPECT_EQ(limb->GetBody(0), ragdoll->GetBody(2));
    // Bones keep the numbers of the full skeleton while bodies are counted afresh: the hand is
    // still bone 3 but now body 1.
    EXPECT_EQ(limb->GetBodyIndexOfBone(3), 1);
    EXPECT_EQ(limb->GetBodyIndexOfBone(1), -1);
    ASSERT_EQ(limb->GetConstraintCount(), 1);
    EXPECT_EQ(limb->GetConstraint(0), ragdoll->GetConstraint(2));
    ASSERT_EQ(rest->GetBodyCount(), 2);
    EXPECT_EQ(rest->GetBodyIndexOfBone(2), -1);
    ASSERT_EQ(rest->GetConstraintCount(), 1);
    EXPECT_EQ(rest->GetConstraint(0), ragdoll->GetConstraint(0));
    rest->RemoveReference();
    limb->RemoveReference();

    // The whole ragdoll, or a bone without a body, is no split.
    EXPECT_FALSE(RagdollUtils::Split(*ragdoll, 0, rest, limb));
    EXPECT_FALSE(RagdollUtils::Split(*ragdoll, 7, rest, limb));
    // Both pointers still held the ragdolls released above, so null here shows that a refused
    // split clears its outputs.
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(limb, nullptr);
}

TEST_F(PhysKitRagdollTest, PoweringReplacesEveryJointAndTargetsFollowPoses) {
    Constraint* oldElbow = ragdoll->GetConstraint(1);
    // Keeps the old joint alive through the replacement. Otherwise its address could be used again
    // for a new joint, and its count could not be read.
    oldElbow->AddReference();
    Power(true);
    EXPECT_NE(ragdoll->GetConstraint(1), oldElbow);
    EXPECT_EQ(oldElbow->GetReferenceCount(), 1);  // only ours is left
    oldElbow->RemoveReference();
    for (Constraint* c : ragdoll->GetConstraints()) {
        EXPECT_EQ(c->GetMotor(), motor);
        EXPECT_TRUE(c->IsMotorEnabled());
    }
    // One reference from the fixture and one from each of the three joints.
    EXPECT_EQ(motor->GetReferenceCount(), 4);
    RagdollUtils::SetMotorsEnabled(*ragdoll, false);
    for (Constraint* c : ragdoll->GetConstraints()) {
        EXPECT_FALSE(c->IsMotorEnabled());
    }

    Pose pose(ragdoll->GetSkeleton());
    // Bone 2 is turned 0.6 about y. Joint i carries bone i + 1, so this must show up at joint 1
    // and leave joint 0 at identity.
    pose.AccessBoneLocal(2).rotation = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
    RagdollUtils::SetMotorTargetsFromPose(*ragdoll, pose);
    const Quaternion elbow = ragdoll->GetConstraint(1)->GetMotorTarget();
    // The target is the forearm's rotation relative to the upper arm, with y = sin(0.3) = 0.296,
    // although the hinge's own frames are turned to put their x along y.
    EXPECT_NEAR(elbow.y, std::sin(0.3f), 1e-5f);
    EXPECT_NEAR(ragdoll->GetConstraint(0)->GetMotorTarget().w, 1.0f, 1e-5f);
    RagdollUtils::SetMotorTargetsToRest(*ragdoll);
    EXPECT_NEAR(ragdoll->GetConstraint(1)->GetMotorTarget().w, 1.0f, 1e-5f);
}

TEST_F(PhysKitRagdollTest, MotorsAloneTurnTheJointsToTheirTargets) {
    world->SetGravity({0.0f, 0.0f, 0.0f});
    Power(true);
    // Anchors the arm. With a free torso the motors would turn it as well as the limbs.
    ragdoll->GetBody(0)->SetMotionType(MOTION_FIXED);
    ragdoll->AddToWorld(world);
    Pose pose(ragdoll->GetSkeleton());
    pose.AccessBoneLocal(1).rotation = {0.0f, 0.0f, std::sin(0.2f), std::cos(0.2f)};  // shoulder 0.4 about z
    pose.AccessBoneLocal(2).rotation = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};  // elbow 0.6 about y
    pose.AccessBoneLocal(3).rotation = {std::sin(0.1f), 0.0f, 0.0f, std::cos(0.1f)};  // wrist twist 0.2
    // The targets lie inside the joints' limits (0.4 in a cone of 0.8, 0.6 in a hinge of 1.2, 0.2
    // in a twist of 0.3), so no limit keeps a motor from arriving.
    RagdollUtils::SetMotorTargetsFromPose(*ragdoll, pose);
    Run(120);
    for (int i = 0; i < 3; ++i) {
        Constraint* joint = ragdoll->GetConstraint(i);
        EXPECT_LT(AngleBetween(joint->GetRelativeRotation(), joint->GetMotorTarget()), 0.05f) << "joint " << i;
    }
    // Slack motors do not pull the elbow back to its rest target.
    RagdollUtils::SetMotorsEnabled(*ragdoll, false);
    RagdollUtils::SetMotorTargetsToRest(*ragdoll);
    Run(60);
    // Measured against identity, this is the elbow's own bend. It stood near 0.6, and motors that
    // still pulled would have brought it towards 0.
    EXPECT_GT(AngleBetween(ragdoll->GetConstraint(1)->GetRelativeRotation(), Quaternion{}), 0.4f);
}

TEST_F(PhysKitRagdollTest, ReleasedAbovePlaneSettlesWithinLimits) {
    AddFloor();
    // The joints get their motor but it stays off, so the arm falls limp and only the limits hold
    // its shape.
    Power(false);
    Pose pose(ragdoll->GetSkeleton());
    ragdoll->SetPoseModelSpace(pose, Placed(0.0f, 0.0f, 0.5f, 0.3f));
    ragdoll->AddToWorld(world);
    Run(300);
    EXPECT_LT(ragdoll->GetBody(0)->GetCenterOfMassInWorld().z, 0.5f);  // down from 1.5
    for (int i = 0; i < 4; ++i) {
        Body* body = ragdoll->GetBody(i);
        EXPECT_GT(body->GetCenterOfMassInWorld().z, 0.0f) << i;
        const Vector4 v = body->GetLinearVelocity();
        EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ragdoll->GetConstraint(i)->IsWithinLimits(0.1f)) << "joint " << i;
    }
}

TEST_F(PhysKitRagdollTest, MotorsAndControllerFollowAnAnimatedSwing) {
    AddFloor();
    Power(true);
    ragdoll->AddToWorld(world);
    controller = new RagdollRigidBodyController(ragdoll);
    Pose pose(ragdoll->GetSkeleton());
    const QsTransform placed = Placed(0.0f, 0.0f, 0.2f, 0.0f);
    const float dt = 1.0f / 60.0f;
    // Counting from 1 makes each pose the one due at the end of the step, which is what the bodies
    // are compared with after the last frame.
    for (int frame = 1; frame <= 60; ++frame) {
        const float t = float(frame) * dt;
        const float shoulder = 0.6f * std::sin(3.0f * t);
        const float elbow = 0.8f * std::sin(2.0f * t);
        pose.AccessBoneLocal(1).rotation = {0.0f, 0.0f, std::sin(shoulder / 2.0f), std::cos(shoulder / 2.0f)};
        pose.AccessBoneLocal(2).rotation = {0.0f, std::sin(elbow / 2.0f), 0.0f, std::cos(elbow / 2.0f)};
        // Targets and drive both come before Step, which acts on them. The swing peaks at 0.6 in
        // the shoulder and 0.8 in the elbow, inside their limits of 0.8 and 1.2.
        RagdollUtils::SetMotorTargetsFromPose(*ragdoll, pose);
        controller->DriveToPose(dt, pose, placed);
        world->Step(dt);
    }
    for (int bone = 0; bone < 4; ++bone) {
        // A body's frame is its bone's model transform, so the placed bone can be compared with
        // the body directly, with no offset.
        const QsTransform target = MultiplyTransforms(placed, pose.GetBoneModel(bone));
        const Transform at = ragdoll->GetBody(bone)->GetTransform();
        const float dx = at.position.x - target.translation.x, dy = at.position.y - target.translation.y,
                    dz = at.position.z - target.translation.z;
        EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.05f) << bone;
        EXPECT_LT(AngleBetween(at.rotation, target.rotation), 10.0f * 3.14159265f / 180.0f) << bone;
    }
}

}  // namespace PhysKitRagdollTestLocal
