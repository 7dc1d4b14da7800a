// Foot IK: enabling, the ground ray, the body offset filter, the three-joint legs and foot placement.
#include <gtest/gtest.h>

#include "AnimWorldScope.h"

#include <cmath>
#include <memory>
#include <string>

#include "ai/Agent.h"
#include "anim/AnimEvents.h"
#include "anim/AnimFootIK.h"
#include "anim/AnimNodes.h"
#include "anim/AnimQuatMath.h"
#include "anim/AnimatedSkeleton.h"
#include "anim/IKBlockers.h"
#include "console/CVarTable.h"
#include "resources/HavokRes.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace AnimFootIKTestLocal {

using namespace physkit;
using namespace AnimQuatMath;

constexpr float kDeg = 0.017453292f;

// Pelvis 1 m up; each leg a thigh joint 0.2 to the side, a knee bent slightly forward and an ankle 0.1 up.
// The leg bones point along their local X (the thigh turned to point down), as the aiming expects.
enum { kPelvis, kThighL, kKneeL, kAnkleL, kThighR, kKneeR, kAnkleR };

Packfile* BuildLegs(const String& name) {
    if (std::string(name.c_str()) != "legs") {
        return nullptr;
    }
    auto c = std::make_unique<AnimationContainer>();
    auto s = std::make_unique<Skeleton>();
    s->bones = {{"pelvis", -1, false}, {"thighL", 0, false}, {"kneeL", 1, false}, {"ankleL", 2, false},
                {"thighR", 0, false},  {"kneeR", 4, false},  {"ankleR", 5, false}};
    s->referencePose.resize(7);
    s->referencePose[kPelvis].translation = {0, 0, 1, 0};
    for (int side = 0; side < 2; ++side) {
        const int base = side == 0 ? kThighL : kThighR;
        s->referencePose[size_t(base)].translation = {0, side == 0 ? 0.2f : -0.2f, 0, 0};
        s->referencePose[size_t(base)].rotation = AxisAngle({0, 1, 0, 0}, 90.0f * kDeg);
        s->referencePose[size_t(base + 1)].translation = {0.45f, 0, 0.05f, 0};
        s->referencePose[size_t(base + 2)].translation = {0.45f, 0, -0.05f, 0};
    }
    c->skeletons.push_back(std::move(s));
    Packfile* file = new Packfile();
    file->Add(std::move(c));
    return file;
}

struct FakeWorldRay {
    static inline bool hit = false;
    static inline float fraction = 0.5f;
    static inline uint32_t mask = 0;
    static bool Cast(const Vec4&, const Vec4&, uint32_t layerMask, float& f, Vec4& normal) {
        mask = layerMask;
        if (!hit) {
            return false;
        }
        f = fraction;
        normal = Vec4{1, 0, 0, 0};
        return true;
    }
};

float Angle(const Vector4& a, const Vector4& b) {
    return std::acos(std::clamp(Dot(a, b) / (Length(a) * Length(b)), -1.0f, 1.0f));
}

class AnimFootIKTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLoader = SetHavokPackfileLoader(BuildLegs);
        previousRay = g_ikWorldGroundRay;
        g_ikWorldGroundRay = FakeWorldRay::Cast;
        FakeWorldRay::hit = false;
        skeleton.Create(String("legs"), 5);
        mesh.AddToWorld(&world);
        mesh.SetOwnerId(5);
        mesh.m_animatedSkeleton = &skeleton;
        agent.id = 5;
        world.RegisterAgent(&agent);
        a_ik_enabled.SetInt(1);
        s_bodyMoves = 0;
    }
    void TearDown() override {
        for (int id : {1, 2, 3}) {
            QIKBlockersManager::RemoveBlocker(id);
        }
        skeleton.Destroy();
        g_havokResManager.DestroyAll();
        SetHavokPackfileLoader(previousLoader);
        g_ikWorldGroundRay = previousRay;
        a_ik_enabled.SetInt(1);
    }

    // One frame: the skeleton samples (reference pose) and solves; the mesh then stands where the agent put it.
    void Frame(float dt) {
        skeleton.UpdateControls(dt);
        skeleton.SamplePose(&mesh, true);
        MoveMesh(2, agent.heightOffset);
    }
    void MoveMesh(int axis, float value) {
        Vec3 p = mesh.GetPosition();
        (&p.x)[axis] = value;
        mesh.SetPosition(p);
        world.m_hierarchy.UpdateAll();
    }
    Vector4 Model(int bone) { return skeleton.GetPose()->GetBoneModel(bone).translation; }
    float WorldZ(int bone) { return Model(bone).z + mesh.GetWorldPosition().z; }

    static void Ground(int id, float z, float y = 0.0f, float tiltDegrees = 0.0f) {
        QIKBlockersManager::RemoveBlocker(id);
        const float h = tiltDegrees * kDeg * 0.5f;
        QIKBlockersManager::AddBlocker(id, Vec3{0, y, z}, SIKOrientation{std::cos(h), std::sin(h), 0, 0}, 4, 2.8f);
    }

    void AddLegs() {
        for (int side = 0; side < 2; ++side) {
            SIKThreeJointsSetup leg;
            leg.joint1 = side == 0 ? kThighL : kThighR;
            leg.effector = side == 0 ? kAnkleL : kAnkleR;
            leg.heightMinToJoint1 = -0.95f;
            leg.heightMaxToJoint1 = -0.5f;
            leg.heightPlanted = 0.1f;
            leg.heightRaised = 0.3f;
            ASSERT_TRUE(skeleton.IKCreateThreeJointsSolver(leg));
        }
    }

    SIKFootPlacementSetup FeetSetup() {
        SIKFootPlacementSetup s;
        s.kneeAngleMin = 5.0f;
        s.kneeAngleMax = 150.0f;
        s.ankleHeightPlanted = 0.1f;
        s.ankleHeightRaised = 0.3f;
        s.ankleHeightMin = -1.0f;
        s.ankleHeightMax = 1.0f;
        s.kneeAxis = Vec3{0, 1, 0};
        s.raycastDistanceUp = 0.5f;
        s.raycastDistanceDown = 1.0f;
        s.groundAscendingGain = s.groundDescendingGain = 1000.0f;
        s.plantedGain = s.raisedGain = 1.0f;
        s.errorWeight = 1.0f;
        s.foot[0] = kAnkleL, s.knee[0] = kKneeL, s.hip[0] = kThighL;
        s.foot[1] = kAnkleR, s.knee[1] = kKneeR, s.hip[1] = kThighR;
        return s;
    }

    static inline int s_bodyMoves = 0;
    // Counts the body moves the IK hands to the agent.
    class CCountingAgent : public CAgent {
    public:
        void MoveBody(float offset) override {
            ++s_bodyMoves;
            CAgent::MoveBody(offset);
        }
    };
    HavokPackfileLoader previousLoader = nullptr;
    bool (*previousRay)(const Vec4&, const Vec4&, uint32_t, float&, Vec4&) = nullptr;
    CWorld world;
    AnimWorldScope scope{world};
    CEntitySkinnedMesh mesh;
    CCountingAgent agent;
    CAnimAnimatedSkeleton skeleton;
};

TEST_F(AnimFootIKTest, EnableCountsAndSaturates) {
    skeleton.IKEnable(false);  // no IK data: nothing
    EXPECT_EQ(skeleton.GetIKData(), nullptr);
    skeleton.IKSetFilterParams(4.0f, 0.3f);
    CAnimAnimatedSkeleton::CIKData* ik = skeleton.GetIKData();
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->enableCount, 1);
    EXPECT_EQ(ik->filterSpeed, 4.0f);
    skeleton.IKEnable(false);
    skeleton.IKEnable(false);
    skeleton.IKEnable(true);
    EXPECT_EQ(ik->enableCount, 0);
    EXPECT_EQ(ik->snap, 1.0f);
    ik->enableCount = 127;
    ik->Enable(true);
    EXPECT_EQ(ik->enableCount, 127);
    ik->enableCount = -128;
    ik->Enable(false);
    EXPECT_EQ(ik->enableCount, -128);

    // IK control events of the skeleton's nodes reach its data.
    auto* node = new CAnimNodeBlend(&skeleton);
    EXPECT_EQ(AnimNodeFindIKData(node), ik);
    EXPECT_EQ(AnimNodeFindIKData(nullptr), nullptr);
}

TEST_F(AnimFootIKTest, OffReturnsTheBodyOnceAndLeavesTheLegs) {
    Ground(1, -0.3f);
    AddLegs();
    skeleton.IKSetFilterParams(1000.0f, 0.3f);
    Frame(0.1f);
    ASSERT_LT(agent.heightOffset, 0.0f);
    const int applies = s_bodyMoves;
    for (int mode = 0; mode < 2; ++mode) {
        agent.heightOffset = -0.2f;
        if (mode == 0) {
            a_ik_enabled.SetInt(0);
        } else {
            a_ik_enabled.SetInt(1);
            skeleton.IKEnable(false);
            skeleton.IKEnable(false);
            skeleton.IKEnable(true);
        }
        const int before = s_bodyMoves;
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_EQ(agent.heightOffset, 0.0f) << mode;
        EXPECT_EQ(s_bodyMoves, before + 1) << mode;
        // The legs stay as sampled.
        EXPECT_NEAR(Model(kAnkleL).z, 0.1f, 1e-6f) << mode;
        EXPECT_NEAR(Model(kAnkleL).x, 0.0f, 1e-6f) << mode;
    }
    EXPECT_GT(s_bodyMoves, applies);
}

TEST_F(AnimFootIKTest, GroundRayTakesTheNearerOfBlockerAndWorld) {
    Ground(1, 0.0f);  // a ray from z 1 to z -1: the blocker at fraction 0.5
    float fraction = -1.0f;
    Vec4 normal{};
    EXPECT_TRUE(IKGroundRay(Vec4{0, 0, 1, 0}, Vec4{0, 0, -1, 0}, fraction, normal));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(normal.z, 1.0f);
    EXPECT_EQ(FakeWorldRay::mask, 0x40010018u);
    struct Case {
        float world;
        float expected;
        float normalX;
    };
    FakeWorldRay::hit = true;
    for (const Case c : {Case{0.25f, 0.25f, 1.0f}, Case{0.75f, 0.5f, 0.0f}, Case{0.5f, 0.5f, 1.0f}}) {
        FakeWorldRay::fraction = c.world;
        ASSERT_TRUE(IKGroundRay(Vec4{0, 0, 1, 0}, Vec4{0, 0, -1, 0}, fraction, normal));
        EXPECT_FLOAT_EQ(fraction, c.expected) << c.world;
        EXPECT_EQ(normal.x, c.normalX) << c.world;
        EXPECT_EQ(normal.w, 0.0f);
    }
    QIKBlockersManager::RemoveBlocker(1);
    FakeWorldRay::hit = false;
    EXPECT_FALSE(IKGroundRay(Vec4{0, 0, 1, 0}, Vec4{0, 0, -1, 0}, fraction, normal));

    // The prepared answer of one foot: the fraction at which a ray reaches the ground height.
    CIKFakeRaycaster fake;
    Vector4 n;
    EXPECT_FALSE(fake.CastRay({0, 0, 1, 0}, {0, 0, -1, 0}, fraction, n));
    fake.hasHit = true;
    fake.hitPoint = {5, 5, 0.5f, 0};
    fake.normal = {0, 1, 0, 0};
    EXPECT_TRUE(fake.CastRay({0, 0, 1, 0}, {0, 0, -1, 0}, fraction, n));
    EXPECT_FLOAT_EQ(fraction, 0.25f);
    EXPECT_EQ(n.y, 1.0f);
    fake.hitPoint.z = 3.0f;
    EXPECT_TRUE(fake.CastRay({0, 0, 1, 0}, {0, 0, -1, 0}, fraction, n));
    EXPECT_EQ(fraction, 0.0f);
}

TEST_F(AnimFootIKTest, BodyOffsetFilterAndBound) {
    Ground(1, -0.3f);  // the legs want the body 0.35 lower
    AddLegs();
    skeleton.IKSetFilterParams(4.0f, 0.3f);
    float expected = 0.0f;
    for (int frame = 0; frame < 12; ++frame) {
        Frame(0.05f);
        expected = std::max(0.8f * expected + 0.2f * -0.35f, -0.3f);
        EXPECT_NEAR(agent.heightOffset, expected, 1e-4f) << frame;
        EXPECT_GE(agent.heightOffset, -0.3f);
    }
    EXPECT_EQ(agent.heightOffset, -0.3f);

    // Without an owner agent nothing carries the body; the legs are still solved.
    mesh.SetOwnerId(99);
    Frame(0.05f);
    EXPECT_EQ(agent.heightOffset, -0.3f);
}

TEST_F(AnimFootIKTest, ThreeJointLegsAimAtTheirGroundTargets) {
    // Left on the floor at -0.1, right on a step 10 cm higher.
    Ground(1, -0.1f, 1.5f);
    Ground(2, 0.0f, -1.5f);
    AddLegs();
    skeleton.IKSetFilterParams(1000.0f, 0.3f);
    skeleton.IKEnable(false);
    skeleton.IKEnable(true);  // snaps: the targets are set at once even at a small step
    Frame(0.01f);
    const CAnimAnimatedSkeleton::CIKData* ik = skeleton.GetIKData();
    // The lower leg sets the offset: -0.1 - (1 - 0.95).
    EXPECT_NEAR(agent.heightOffset, -0.15f, 1e-5f);
    EXPECT_NEAR(ik->legs[0].target.z, 0.05f, 1e-5f);
    EXPECT_NEAR(ik->legs[1].target.z, 0.15f, 1e-5f);
    for (int side = 0; side < 2; ++side) {
        const int thigh = side == 0 ? kThighL : kThighR, ankle = side == 0 ? kAnkleL : kAnkleR;
        const Vector4 reached = Sub(Model(ankle), Model(thigh));
        EXPECT_LT(Angle(reached, Sub(ik->legs[size_t(side)].target, Model(thigh))), 1e-3f) << side;
    }
    // Later targets ease in by 5 x dt a frame.
    Ground(2, 0.1f, -1.5f);
    MoveMesh(2, 0.0f);
    agent.heightOffset = 0.0f;
    skeleton.IKSetFilterParams(0.0f, 0.3f);
    Frame(0.02f);
    EXPECT_NEAR(ik->legs[1].target.z, 0.9f * 0.15f + 0.1f * 0.1f, 1e-5f);
}

TEST_F(AnimFootIKTest, BadSetupsAreRefused) {
    SIKThreeJointsSetup leg;
    leg.joint1 = kThighL;
    EXPECT_FALSE(skeleton.IKCreateThreeJointsSolver(leg));
    leg.effector = 42;
    EXPECT_FALSE(skeleton.IKCreateThreeJointsSolver(leg));
    SIKFootPlacementSetup feet = FeetSetup();
    feet.knee[1] = -1;
    EXPECT_FALSE(skeleton.IKCreateFootPlacementSolver(feet));
    const CAnimAnimatedSkeleton::CIKData* ik = skeleton.GetIKData();
    ASSERT_NE(ik, nullptr);  // made by the first call, as scripts expect
    EXPECT_TRUE(ik->legs.empty());
    EXPECT_EQ(ik->footSolvers[0], nullptr);
    EXPECT_EQ(ik->filterSpeed, 0.0f);
    EXPECT_EQ(ik->maxOffset, 0.0f);
    Frame(0.1f);  // nothing to solve
    EXPECT_EQ(agent.heightOffset, 0.0f);
}

TEST_F(AnimFootIKTest, FootPlacementFollowsTheLowerOrHigherFootByErrorWeight) {
    Ground(1, -0.1f, 1.5f);
    Ground(2, 0.0f, -1.5f);
    skeleton.IKSetFilterParams(1000.0f, 0.3f);
    AddLegs();  // with foot solvers the legs are not used
    SIKFootPlacementSetup feet = FeetSetup();
    ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));
    Frame(0.2f);
    EXPECT_NEAR(agent.heightOffset, -0.1f, 1e-5f);
    EXPECT_NEAR(skeleton.GetIKData()->legs[0].target.z, 0.1f, 1e-6f);
    for (int frame = 0; frame < 30; ++frame) {
        Frame(0.2f);
    }
    // Each ankle at its planted height over its own ground.
    EXPECT_NEAR(WorldZ(kAnkleL), 0.0f, 0.01f);
    EXPECT_NEAR(WorldZ(kAnkleR), 0.1f, 0.01f);
    EXPECT_NEAR(Model(kAnkleR).y, -0.2f, 0.01f);

    feet.errorWeight = 0.0f;
    ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));
    for (int frame = 0; frame < 30; ++frame) {
        Frame(0.2f);
    }
    EXPECT_NEAR(agent.heightOffset, 0.0f, 1e-5f);
    EXPECT_NEAR(WorldZ(kAnkleR), 0.1f, 0.01f);
    // The left leg cannot reach 10 cm below its animated height: it stretches towards it.
    EXPECT_LT(WorldZ(kAnkleL), 0.1f);
}

TEST_F(AnimFootIKTest, FootPlacementOnSlopesKeepsKneesInLimits) {
    Ground(1, -0.1f, 0.0f, 10.0f);  // tilted about X: normal (0, sin 10, cos 10), the left foot (y 0.2) lower
    skeleton.IKSetFilterParams(1000.0f, 0.3f);
    SIKFootPlacementSetup feet = FeetSetup();
    ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));
    for (int frame = 0; frame < 30; ++frame) {
        Frame(0.2f);
    }
    const float slope = std::tan(10.0f * kDeg);
    // The ankles' animated model rotation; its local axis that pointed up must now follow the normal.
    const Quaternion animated = AxisAngle({0, 1, 0, 0}, 90.0f * kDeg);
    const Vector4 localUp = physkit::RotateVector(Conjugate(animated), {0, 0, 1, 0});
    for (int side = 0; side < 2; ++side) {
        const int hip = side == 0 ? kThighL : kThighR, knee = hip + 1, ankle = hip + 2;
        const float y = Model(ankle).y;
        EXPECT_NEAR(WorldZ(ankle), -0.1f - slope * y + 0.1f, 0.01f) << side;
        const float bend = Angle(Sub(Model(knee), Model(hip)), Sub(Model(ankle), Model(knee)));
        EXPECT_GE(bend, 5.0f * kDeg - 1e-3f) << side;
        EXPECT_LE(bend, 150.0f * kDeg + 1e-3f) << side;
        const Vector4 up = physkit::RotateVector(skeleton.GetPose()->GetBoneModel(ankle).rotation, localUp);
        EXPECT_NEAR(up.y, std::sin(10.0f * kDeg), 1e-3f) << side;
        EXPECT_NEAR(up.z, std::cos(10.0f * kDeg), 1e-3f) << side;
    }

    // A stiffer knee keeps at least its smallest bend, even where the ground asks for a straighter leg.
    feet.kneeAngleMin = 20.0f;
    ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));
    for (int frame = 0; frame < 5; ++frame) {
        Frame(0.2f);
    }
    // The lower (left) leg would stand as animated, bent 12.7 degrees; the right one bends further anyway.
    auto bendOf = [this](int hip) {
        return Angle(Sub(Model(hip + 1), Model(hip)), Sub(Model(hip + 2), Model(hip + 1)));
    };
    EXPECT_NEAR(bendOf(kThighL), 20.0f * kDeg, 1e-3f);
    EXPECT_GT(bendOf(kThighR), 20.0f * kDeg);
}

TEST_F(AnimFootIKTest, FootPlacementEasesGroundChangesByItsGains) {
    Ground(1, 0.1f);
    skeleton.IKSetFilterParams(0.0f, 0.3f);  // the body stays: only the legs move
    SIKFootPlacementSetup feet = FeetSetup();
    feet.groundDescendingGain = 2.5f;  // x dt 0.2: half the way a frame
    ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));
    Frame(0.2f);
    EXPECT_NEAR(WorldZ(kAnkleL), 0.2f, 0.01f);
    Ground(1, 0.0f);
    Frame(0.2f);
    EXPECT_NEAR(WorldZ(kAnkleL), 0.15f, 0.01f);
    Frame(0.2f);
    EXPECT_NEAR(WorldZ(kAnkleL), 0.125f, 0.01f);
}

TEST_F(AnimFootIKTest, FootLockingHoldsAPlantedFootInTheWorld) {
    Ground(1, 0.0f);
    skeleton.IKSetFilterParams(0.0f, 0.3f);
    SIKFootPlacementSetup feet = FeetSetup();
    for (bool locking : {false, true}) {
        feet.useFootLocking = locking;
        ASSERT_TRUE(skeleton.IKCreateFootPlacementSolver(feet));  // new solvers: nothing held yet
        MoveMesh(0, 0.0f);
        Frame(0.2f);
        MoveMesh(0, 0.04f);  // the body walks on, the feet are planted
        Frame(0.2f);
        EXPECT_NEAR(Model(kAnkleL).x, locking ? -0.04f : 0.0f, 2e-3f) << locking;
        EXPECT_NEAR(Model(kAnkleR).x, locking ? -0.04f : 0.0f, 2e-3f) << locking;
    }
}

}  // namespace AnimFootIKTestLocal
