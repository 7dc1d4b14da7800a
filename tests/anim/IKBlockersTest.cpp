// IK blockers: placement, the ray test's rules and order, and IKAimBones on a three-bone leg.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/IKBlockers.h"
#include "platform/physkit/PhysKitPose.h"

namespace IKBlockersTestLocal {

// The blocker table is a global, so it is emptied before and after each test; a blocker left over
// would change counts, indices and ray results.
class IKBlockersTest : public ::testing::Test {
protected:
    void SetUp() override { g_ikBlockers.Clear(); }
    void TearDown() override { g_ikBlockers.Clear(); }
};

TEST_F(IKBlockersTest, PlacementAndTheRaysOfTheRectangle) {
    QIKBlockersManager::AddBlocker(7, Vec3{0, 0, 1}, SIKOrientation{}, 2, -4);  // a negative size counts as positive
    ASSERT_EQ(g_ikBlockers.Count(), 1u);
    const CIKBlocker& b = g_ikBlockers[0];
    // The bounds are the area covered in world X and Y, ordered min X, min Y, max X, max Y. Sizes
    // 2 and -4 around the origin give -1, -2, 1 and 2.
    EXPECT_EQ(b.bounds[0], -1.0f);
    EXPECT_EQ(b.bounds[1], -2.0f);
    EXPECT_EQ(b.bounds[2], 1.0f);
    EXPECT_EQ(b.bounds[3], 2.0f);

    struct Ray {
        Vec3 start, end;
        bool hit;
        float fraction;
    } rays[] = {
        {{0.5f, 1, 3}, {0.5f, 1, -1}, true, 0.5f}, {{1.5f, 1, 3}, {1.5f, 1, -1}, false, 0},  // start outside the bounds
        {{0.5f, 1, 3}, {0.5f, 1, 2}, false, 0},                                              // ends above the plane
        {{0.5f, 1, 3}, {0.5f, 1, 1}, true, 1.0f},                                            // ends on the plane
        {{1.0f, 1, 3}, {1.0f, 1, -1}, false, 0},                                             // on the edge
        {{0.5f, 1, -1}, {0.5f, 1, 3}, false, 0},                                             // upwards
    };
    // The plane lies at z = 1. The first ray runs from z 3 to z -1 and meets it after 2 of 4
    // units, fraction 0.5; the one ending at z 1 meets it at its very end, fraction 1.
    for (const Ray& ray : rays) {
        // Values that no hit can produce, so an output written on a miss would show.
        float fraction = -7.0f;
        Vec3 normal{9, 9, 9};
        EXPECT_EQ(IKBlockers::CastRay(ray.start, ray.end, fraction, normal), ray.hit)
            << ray.start.x << " " << ray.end.z;
        if (ray.hit) {
            EXPECT_FLOAT_EQ(fraction, ray.fraction);
            EXPECT_EQ(normal.z, 1.0f);
        } else {
            EXPECT_EQ(fraction, -7.0f) << "outputs untouched";
        }
    }
}

TEST_F(IKBlockersTest, IdsAreUniqueUnsignedAndTheFirstPassingBlockerWins) {
    QIKBlockersManager::AddBlocker(7, Vec3{0, 0, 1}, SIKOrientation{}, 2, 4);
    QIKBlockersManager::AddBlocker(7, Vec3{0, 0, 5}, SIKOrientation{}, 2, 4);
    ASSERT_EQ(g_ikBlockers.Count(), 1u);
    // For a blocker without rotation this element is minus its height: -1 for the first one at z
    // 1. The second call would have made it -5.
    EXPECT_EQ(g_ikBlockers[0].worldToLocal[2][3], -1.0f) << "the old blocker stays";
    QIKBlockersManager::AddBlocker(-1, Vec3{0, 0, 2}, SIKOrientation{}, 2, 4);
    QIKBlockersManager::AddBlocker(3, Vec3{0, 0, 0}, SIKOrientation{}, 2, 4);
    ASSERT_EQ(g_ikBlockers.Count(), 3u);
    // The ids sort as 3, 7, 0xFFFFFFFF, and CastRay tries them in this order.
    EXPECT_EQ(g_ikBlockers[0].id, 3u);
    EXPECT_EQ(g_ikBlockers[2].id, 0xFFFFFFFFu) << "-1 sorts last";
    float fraction = 0;
    Vec3 normal{};
    // The ray is 4 units long from z 3 down. Id 3 gives 3 / 4 = 0.75, id 7 would give 0.5 and -1
    // would give 0.25, so the result tells which blocker answered.
    ASSERT_TRUE(IKBlockers::CastRay(Vec3{0, 0, 3}, Vec3{0, 0, -1}, fraction, normal));
    EXPECT_FLOAT_EQ(fraction, 0.75f) << "id 3 at z 0 wins although 7 and -1 are nearer";

    QIKBlockersManager::RemoveBlocker(3);
    QIKBlockersManager::RemoveBlocker(12345);
    ASSERT_TRUE(IKBlockers::CastRay(Vec3{0, 0, 3}, Vec3{0, 0, -1}, fraction, normal));
    // With 3 gone, id 7 at z 1 comes first: 2 / 4 = 0.5. The blocker at z 2 is nearer but sorted
    // behind it.
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    QIKBlockersManager::RemoveBlocker(7);
    QIKBlockersManager::AddBlocker(7, Vec3{0, 0, 2.5f}, SIKOrientation{}, 2, 4);
    ASSERT_TRUE(IKBlockers::CastRay(Vec3{0, 0, 3}, Vec3{0, 0, -1}, fraction, normal));
    // The new height 2.5 gives 0.5 / 4 = 0.125, while the old height would still give 0.5.
    EXPECT_FLOAT_EQ(fraction, 0.125f) << "removed and added again: replaced";
}

TEST_F(IKBlockersTest, TiltedBlockerHasItsNormalAndBounds) {
    // (w, x) = (h, h): the rectangle stands in the XZ plane; engine orientations turn its normal to +Y.
    const float h = std::sqrt(0.5f);
    QIKBlockersManager::AddBlocker(1, Vec3{0, 0, 0}, SIKOrientation{h, h, 0, 0}, 2, 4);
    const CIKBlocker& b = g_ikBlockers[0];
    EXPECT_NEAR(b.normal.y, 1.0f, 1e-6f);
    // An upright rectangle has no extent along Y, so min Y and max Y are both 0 although its size
    // is 4.
    EXPECT_NEAR(b.bounds[1], 0.0f, 1e-6f);
    EXPECT_NEAR(b.bounds[3], 0.0f, 1e-6f);
}

// Leaves out w, which is no part of a direction.
float Dot(const physkit::Vector4& a, const physkit::Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(IKBlockersTest, AimBonesTurnsTheLegTowardsTheTarget) {
    // Hip at (0, 0, 1), knee one unit below it (along the hip's -Y), foot one unit further, toe beyond it.
    physkit::Skeleton leg;
    leg.bones = {{"hip", -1, false}, {"knee", 0, false}, {"foot", 1, false}, {"toe", 2, false}};
    leg.referencePose.resize(4);
    leg.referencePose[0].translation = {0, 0, 1, 0};
    // The hip's scale applies to the bones below it: the knee's local offset of 0.5 becomes 1 unit
    // in the model and the foot's 0.3 becomes 0.6.
    leg.referencePose[0].scale = {2, 2, 2, 0};
    leg.referencePose[1].translation = {0, -0.5f, 0, 0};
    leg.referencePose[2].translation = {0.3f, 0, 0, 0};
    leg.referencePose[3].translation = {0.1f, 0, 0, 0};
    physkit::Pose pose(leg);
    // Read before IKAimBones changes the pose, to compare with afterwards.
    const physkit::QsTransform toeLocal = pose.GetBoneLocal(3);
    const physkit::QsTransform footLocal = pose.GetBoneLocal(2);

    const Vec4 target{1, 1, 0, 0};
    // A unit vector, since 0.36 + 0.64 = 1. The knee's X axis is expected to be exactly its
    // opposite.
    const Vec4 ground{0, 0.6f, 0.8f, 0};
    IKAimBones(pose, target, ground, 0, 1);

    const physkit::QsTransform hip = pose.GetBoneModel(0);
    EXPECT_NEAR(hip.translation.z, 1.0f, 1e-6f);
    EXPECT_NEAR(hip.scale.x, 2.0f, 1e-6f);
    const physkit::QsTransform knee = pose.GetBoneModel(1);
    const physkit::Vector4 toKnee{knee.translation.x - hip.translation.x, knee.translation.y - hip.translation.y,
                                  knee.translation.z - hip.translation.z, 0};
    // From the hip at (0, 0, 1) to the target at (1, 1, 0).
    const physkit::Vector4 toTarget{1, 1, -1, 0};
    // Dividing by both lengths leaves the direction alone, so 1 means parallel. The length is
    // checked apart: the leg turns but must not stretch, and stays 0.5 * 2 = 1.
    const float cosine = Dot(toKnee, toTarget) / std::sqrt(Dot(toKnee, toKnee) * Dot(toTarget, toTarget));
    EXPECT_NEAR(cosine, 1.0f, 1e-5f) << "the knee lies from the hip towards the target";
    EXPECT_NEAR(std::sqrt(Dot(toKnee, toKnee)), 1.0f, 1e-5f);
    const physkit::Vector4 kneeX = physkit::RotateVector(knee.rotation, {1, 0, 0, 0});
    // The opposite of the ground vector (0, 0.6, 0.8).
    EXPECT_NEAR(kneeX.y, -0.6f, 1e-5f);
    EXPECT_NEAR(kneeX.z, -0.8f, 1e-5f);
    EXPECT_NEAR(knee.scale.x, 2.0f, 1e-6f);
    // The descendants kept their local transforms and follow.
    EXPECT_NEAR(pose.GetBoneLocal(2).translation.x, footLocal.translation.x, 1e-5f);
    EXPECT_NEAR(pose.GetBoneLocal(3).translation.x, toeLocal.translation.x, 1e-5f);
    const physkit::QsTransform foot = pose.GetBoneModel(2);
    const physkit::Vector4 kneeToFoot{foot.translation.x - knee.translation.x, foot.translation.y - knee.translation.y,
                                      foot.translation.z - knee.translation.z, 0};
    // The result 0.6 is the whole scaled length of this bone, so nothing of it is left for another
    // direction.
    EXPECT_NEAR(Dot(kneeToFoot, kneeX), 0.3f * 2.0f, 1e-4f) << "the foot hangs along the knee's new X axis";
}

}  // namespace IKBlockersTestLocal
