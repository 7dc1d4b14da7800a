// Bone transform procedures: the rotation's wrap and speed easing, the look-at's blend, frame and targets.
#include <gtest/gtest.h>

#include "AnimWorldScope.h"

#include <cmath>

#include "anim/AnimQuatMath.h"
#include "anim/AnimTransformProcedures.h"
#include "anim/AnimatedSkeleton.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"

namespace AnimProceduresTestLocal {

using namespace AnimQuatMath;

constexpr float kDeg = 0.017453292f;

Vector4 Turn(const Quaternion& q, float x, float y, float z) { return physkit::RotateVector(q, {x, y, z, 0.0f}); }

void ExpectNear(const Vector4& a, const Vector4& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(AnimProceduresTest, RotationWrapsAndEasesItsSpeed) {
    CAnimTransformProcedureRotation r190(Vec3{0, 0, 1}, 190.0f, 0.0f);
    EXPECT_NEAR(r190.angle, -170.0f * kDeg, 1e-5f);
    EXPECT_NEAR(CAnimTransformProcedureRotation::WrapAngle(-190.0f * kDeg), 170.0f * kDeg, 1e-5f);
    EXPECT_NEAR(CAnimTransformProcedureRotation::WrapAngle(725.0f * kDeg), 5.0f * kDeg, 1e-5f);

    CAnimTransformProcedureRotation r(Vec3{0, 0, 1}, 0.0f, 90.0f);
    EXPECT_FLOAT_EQ(r.acceleration, 90.0f * kDeg);
    EXPECT_TRUE(r.SetFloat("TargetSpeed", 0.0f));
    EXPECT_TRUE(r.SetFloat("Deceleration", 45.0f));
    for (int i = 0; i < 10; ++i) {
        r.Advance(0.1f);
    }
    EXPECT_NEAR(r.speed, 45.0f * kDeg, 1e-5f);
    for (int i = 0; i < 10; ++i) {
        r.Advance(0.1f);
    }
    EXPECT_NEAR(r.speed, 0.0f, 1e-6f);
    r.Advance(0.1f);
    EXPECT_EQ(r.speed, 0.0f);  // stops on the target, never past it

    // Parameters: exact names; acceleration and deceleration are magnitudes.
    EXPECT_FALSE(r.SetFloat("speed", 10.0f));
    EXPECT_FALSE(r.SetFloat("Angle", 10.0f));
    EXPECT_TRUE(r.SetFloat("Acceleration", -30.0f));
    EXPECT_FLOAT_EQ(r.acceleration, 30.0f * kDeg);
    EXPECT_TRUE(r.SetFloat("Speed", -720.0f));
    EXPECT_FLOAT_EQ(r.targetSpeed, -720.0f * kDeg);
    for (int i = 0; i < 1000; ++i) {
        r.Advance(0.037f);
        ASSERT_LE(std::fabs(r.angle), 3.1415927f) << i;
    }
}

TEST(AnimProceduresTest, RotationTurnsAboutTheAxisTurnedByTheBone) {
    physkit::QsTransform t;
    t.translation = {1, 2, 3, 0};
    CAnimTransformProcedureRotation quarter(Vec3{0, 0, 2}, 90.0f, 0.0f);  // the axis need not be unit
    quarter.Apply(nullptr, t);
    ExpectNear(Turn(t.rotation, 1, 0, 0), {0, 1, 0, 0});
    EXPECT_EQ(t.translation.y, 2.0f);

    // The bone already turned 90 degrees about X: the local Z axis is the bone's Y, so the spin is about
    // the turned axis, after the bone's own rotation.
    physkit::QsTransform b;
    b.rotation = AxisAngle({1, 0, 0, 0}, 90.0f * kDeg);
    CAnimTransformProcedureRotation spin(Vec3{0, 1, 0}, 90.0f, 0.0f);
    spin.Apply(nullptr, b);
    const Quaternion expected =
        physkit::MultiplyQuaternions(AxisAngle({1, 0, 0, 0}, 90.0f * kDeg), AxisAngle({0, 0, 1, 0}, 90.0f * kDeg));
    EXPECT_NEAR(std::fabs(b.rotation.x * expected.x + b.rotation.y * expected.y + b.rotation.z * expected.z +
                          b.rotation.w * expected.w),
                1.0f, 1e-5f);
}

class AnimLookAtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mesh.GetId(), 1);
        ASSERT_EQ(target.GetId(), 2);
        mesh.AddToWorld(&world);
        target.AddToWorld(&world);
        mesh.SetLocalTransform(Vec3{10, 0, 0}, ToEngine(AxisAngle({0, 0, 1, 0}, 90.0f * kDeg)));
        world.m_hierarchy.UpdateAll();
        bone.translation = {0, 0, 1, 0};
    }
    void Place(CEntity& entity, const Vec3& position) {
        entity.SetPosition(position);
        world.m_hierarchy.UpdateAll();
    }

    CWorld world;
    AnimWorldScope scope{world};
    CEntitySkinnedMesh mesh;
    CEntity target;
    physkit::QsTransform bone;
};

TEST_F(AnimLookAtTest, BlendRateAndAxes) {
    CAnimTransformProcedureLookAt look(2, nullptr, Vec3{0, 0, 5}, 4, 2, 2.0f);
    EXPECT_EQ(look.lookAxis, 1);
    EXPECT_EQ(look.upAxis, 2);
    EXPECT_EQ(look.sideAxis, 0);
    EXPECT_EQ(look.up.z, 1.0f);
    EXPECT_TRUE(look.targetName.IsEmpty());
    EXPECT_TRUE(look.IsModelSpace());
    for (int i = 0; i < 5; ++i) {
        look.Advance(0.1f);
    }
    EXPECT_FLOAT_EQ(look.blend, 1.0f);
    look.Advance(0.1f);
    EXPECT_EQ(look.blend, 1.0f);
    EXPECT_FALSE(look.SetFloat("speed", -2.0f));
    EXPECT_TRUE(look.SetFloat("Speed", -2.0f));
    for (int i = 0; i < 5; ++i) {
        look.Advance(0.1f);
    }
    EXPECT_NEAR(look.blend, 0.0f, 1e-6f);
    look.Advance(0.1f);
    EXPECT_EQ(look.blend, 0.0f);
    // Side axis: the one after the look axis unless that is the up axis.
    EXPECT_EQ(CAnimTransformProcedureLookAt(2, "", Vec3{0, 0, 1}, 0, 2, 1).sideAxis, 1);
    EXPECT_EQ(CAnimTransformProcedureLookAt(2, "", Vec3{0, 0, 1}, 0, 1, 1).sideAxis, 2);
    EXPECT_EQ(CAnimTransformProcedureLookAt(2, "", Vec3{0, 0, 1}, -1, 0, 1).lookAxis, 0);  // 0xFFFFFFFF mod 3
}

TEST_F(AnimLookAtTest, FramePointsTheLookAxisAtTheTarget) {
    // The mesh at (10, 0, 0) turned 90 degrees: world (10, 5, 1) is model (5, 0, 1), straight along the
    // model's X from the bone at (0, 0, 1).
    Place(target, Vec3{10, 5, 1});
    struct Case {
        int look, up;
    };
    for (const Case c : {Case{0, 2}, Case{0, 1}, Case{1, 2}, Case{2, 1}, Case{1, 0}, Case{2, 0}}) {
        CAnimTransformProcedureLookAt look(2, nullptr, Vec3{0, 1, 1}, c.look, c.up, 1.0f);
        look.blend = 1.0f;
        physkit::QsTransform t = bone;
        look.Apply(&mesh, t);
        Vector4 axis{}, upAxis{};
        Component(axis, c.look) = 1.0f;
        Component(upAxis, c.up) = 1.0f;
        ExpectNear(Turn(t.rotation, axis.x, axis.y, axis.z), {1, 0, 0, 0});
        // The up axis as close to the up direction as the look allows: in the plane of X and (0, 1, 1).
        ExpectNear(Turn(t.rotation, upAxis.x, upAxis.y, upAxis.z), {0, std::sqrt(0.5f), std::sqrt(0.5f), 0});
        EXPECT_EQ(t.translation.z, 1.0f);
    }
}

TEST_F(AnimLookAtTest, BlendsAlongTheShorterArcAndLeavesTheBoneWhenItCannotAim) {
    Place(target, Vec3{10, 5, 1});
    CAnimTransformProcedureLookAt look(2, nullptr, Vec3{0, 0, 1}, 1, 2, 1.0f);
    // Aiming Y at model +X from identity is -90 degrees about Z; half of it is -45, from either sign of q.
    look.blend = 0.5f;
    physkit::QsTransform t = bone;
    look.Apply(&mesh, t);
    ExpectNear(Turn(t.rotation, 0, 1, 0), {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0});
    physkit::QsTransform flipped = bone;
    flipped.rotation = {0, 0, 0, -1};
    look.Apply(&mesh, flipped);
    ExpectNear(Turn(flipped.rotation, 0, 1, 0), {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0});
    // Nearly there: mixed linearly, still a unit rotation.
    physkit::QsTransform near = bone;
    near.rotation = AxisAngle({0, 0, 1, 0}, -89.99f * kDeg);
    look.Apply(&mesh, near);
    ExpectNear(Turn(near.rotation, 0, 1, 0), {1, 0, 0, 0}, 1e-3f);

    const Quaternion unchanged = bone.rotation;
    auto leaves = [&](CAnimTransformProcedureLookAt& l, const char* what) {
        physkit::QsTransform u = bone;
        l.Apply(&mesh, u);
        EXPECT_EQ(u.rotation.w, unchanged.w) << what;
        EXPECT_EQ(u.rotation.z, unchanged.z) << what;
    };
    CAnimTransformProcedureLookAt gone(9, nullptr, Vec3{0, 0, 1}, 1, 2, 1.0f);
    gone.blend = 1.0f;
    leaves(gone, "vanished target");
    CAnimTransformProcedureLookAt attachment(2, "hand", Vec3{0, 0, 1}, 1, 2, 1.0f);
    attachment.blend = 1.0f;
    leaves(attachment, "no such attachment");
    CAnimTransformProcedureLookAt same(2, nullptr, Vec3{0, 0, 1}, 2, 2, 1.0f);
    same.blend = 1.0f;
    leaves(same, "look and up alike");
    look.blend = 0.0f;
    leaves(look, "blend 0");

    // A target on the bone keeps the zero direction: no NaN reaches the pose.
    Place(target, Vec3{10, 0, 1});
    CAnimTransformProcedureLookAt onBone(2, nullptr, Vec3{0, 0, 1}, 0, 2, 1.0f);
    onBone.blend = 1.0f;
    physkit::QsTransform o = bone;
    onBone.Apply(&mesh, o);
    EXPECT_FALSE(std::isnan(o.rotation.w + o.rotation.x + o.rotation.y + o.rotation.z));
}

TEST(AnimProceduresScriptTest, SetFloatAndClearNeedAProcedure) {
    CAnimAnimatedSkeleton skeleton;
    EXPECT_FALSE(ProceduralTransformSetFloat(skeleton, 1, "Speed", 1.0f));
    EXPECT_FALSE(ProceduralTransformClear(skeleton, 1));
    ProceduralTransformCreateRotation(skeleton, 1, Vec3{0, 0, 1}, 0.0f, 10.0f);
    ProceduralTransformCreateLookAt(skeleton, 2, 5, "head", Vec3{0, 0, 1}, 0, 2, 1.0f);
    ProceduralTransformCreateRotation(skeleton, 1, Vec3{0, 0, 1}, 0.0f, 20.0f);  // replaces the first
    EXPECT_EQ(skeleton.GetProcedureCount(), 2);
    EXPECT_TRUE(ProceduralTransformSetFloat(skeleton, 1, "TargetSpeed", 1.0f));
    EXPECT_FALSE(ProceduralTransformSetFloat(skeleton, 2, "TargetSpeed", 1.0f));
    EXPECT_TRUE(ProceduralTransformSetFloat(skeleton, 2, "Speed", 1.0f));
    EXPECT_TRUE(ProceduralTransformClear(skeleton, 1));
    EXPECT_FALSE(ProceduralTransformClear(skeleton, 1));
    EXPECT_EQ(skeleton.GetProcedureCount(), 1);
}

}  // namespace AnimProceduresTestLocal
