// Poses: the two spaces' bookkeeping, sampling of tracks, translation locks and simple mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/physkit/PhysKitPose.h"

namespace PhysKitPoseTestLocal {

using namespace physkit;

// A chain root -> mid -> tip, each one unit along X from its parent, plus a second root.
Skeleton Chain() {
    Skeleton s;
    s.bones = {{"root", -1, false}, {"mid", 0, false}, {"tip", 1, false}, {"free", -1, false}};
    // Only mid and tip get an offset, so in model space the bones stand at x 0, 1 and 2, and
    // "free" stays at the origin.
    s.referencePose.resize(4);
    s.referencePose[1].translation = {1, 0, 0, 0};
    s.referencePose[2].translation = {1, 0, 0, 0};
    s.floatSlots = {"blink"};
    s.referenceFloats = {0.5f};
    return s;
}

// A quaternion stores the half angle: a quarter turn gives z and w of about 0.707 each.
Quaternion AboutZ(float angle) { return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)}; }

TEST(PhysKitPoseTest, ModelReadsComputeThroughAncestorsAndWritesKeepDescendantsLocal) {
    const Skeleton skeleton = Chain();
    Pose pose(skeleton);
    EXPECT_NEAR(pose.GetBoneModel(2).translation.x, 2.0f, 1e-6f);
    EXPECT_EQ(pose.FloatSlots()[0], 0.5f);

    // A local write: the tip follows.
    pose.AccessBoneLocal(0).rotation = AboutZ(float(M_PI) / 2.0f);
    // A local write leaves the locals correct and makes the model transforms below it stale, until
    // a read computes them again.
    EXPECT_TRUE(pose.IsModelOutOfDate(2));
    EXPECT_FALSE(pose.IsLocalOutOfDate(2));
    // The root's quarter turn about Z carries the tip from (2, 0) to (0, 2).
    EXPECT_NEAR(pose.GetBoneModel(2).translation.y, 2.0f, 1e-5f);

    // A model write on mid: its local goes out of date, the tip keeps its local and follows.
    QsTransform& mid = pose.AccessBoneModel(1);
    // Only the translation is replaced. Mid keeps the quarter turn it got from the root, and the
    // numbers below depend on that.
    mid.translation = {5, 5, 5, 0};
    EXPECT_TRUE(pose.IsLocalOutOfDate(1));
    EXPECT_TRUE(pose.IsModelOutOfDate(2));
    EXPECT_NEAR(pose.GetBoneLocal(2).translation.x, 1.0f, 1e-6f);
    const QsTransform& tip = pose.GetBoneModel(2);
    // The tip's local offset (1, 0, 0), turned by mid's quarter turn, is (0, 1, 0). Added to (5,
    // 5, 5) it gives (5, 6, 5).
    EXPECT_NEAR(tip.translation.x, 5.0f, 1e-5f);
    EXPECT_NEAR(tip.translation.y, 6.0f, 1e-5f);
    // And mid's local comes back from the model write.
    const QsTransform midLocal = pose.GetBoneLocal(1);
    // The local is mid's model transform seen from the root. Undoing the root's quarter turn takes
    // (5, 5) to (5, -5).
    EXPECT_NEAR(midLocal.translation.x, 5.0f, 1e-5f);
    EXPECT_NEAR(midLocal.translation.y, -5.0f, 1e-5f);
    EXPECT_NEAR(pose.GetBoneModel(3).translation.x, 0.0f, 1e-6f) << "other roots are untouched";
}

TEST(PhysKitPoseTest, WritesReachOnlyTheBonesOwnDescendantsWhenBranchesInterleave) {
    // root(0) with branches a(1) -> a1(3) and b(2) -> b1(4): the branches' bones alternate.
    Skeleton skeleton;
    // Bones 1 and 3 form one branch, 2 and 4 the other, so a bone's descendants are not one
    // unbroken run of indices. Marking everything after the written bone would be wrong here.
    skeleton.bones = {{"root", -1, false}, {"a", 0, false}, {"b", 0, false}, {"a1", 1, false}, {"b1", 2, false}};
    skeleton.referencePose.resize(5);
    for (QsTransform& t : skeleton.referencePose) {
        t.translation = {1, 0, 0, 0};
    }
    Pose pose(skeleton);
    // The followers are the bones whose model transform must go stale. The written bone is not
    // among them, since its model transform is the one just set.
    struct Case {
        int written;
        std::vector<int> followers;
    };
    // Bone 2 after bone 1: what bone 1's write marked must not leak into bone 2's.
    for (const Case& c : {Case{1, {3}}, Case{2, {4}}, Case{0, {1, 2, 3, 4}}, Case{4, {}}}) {
        // Brings every model transform up to date first, so the flags seen below come from this
        // write alone.
        pose.GetSyncedModelPose();
        pose.AccessBoneModel(c.written).translation = {0, 7, 0, 0};
        for (int bone = 0; bone < 5; ++bone) {
            const bool follows = std::find(c.followers.begin(), c.followers.end(), bone) != c.followers.end();
            EXPECT_EQ(pose.IsModelOutOfDate(bone), follows) << "written " << c.written << " bone " << bone;
        }
    }
}

TEST(PhysKitPoseTest, VersionMovesWithEveryWriteAndNeverWithReads) {
    const Skeleton skeleton = Chain();
    Pose pose(skeleton);
    Pose other(skeleton);
    // Both poses come from the same skeleton and hold the same values, yet the numbers differ, so
    // a version also tells which pose it belongs to.
    EXPECT_NE(pose.GetVersion(), other.GetVersion()) << "two poses never share a version";

    uint64_t last = pose.GetVersion();
    // Reads that compute a space leave it alone.
    pose.GetBoneModel(2);
    pose.GetSyncedModelPose();
    pose.GetBoneLocal(1);
    EXPECT_EQ(pose.GetVersion(), last);

    // The Access calls count as writes by themselves: the first three entries change nothing
    // through what they get back, and the version must still move.
    const std::function<void(Pose&)> writes[] = {
        [](Pose& p) { p.AccessBoneLocal(1); },
        [](Pose& p) { p.AccessBoneModel(2); },
        [](Pose& p) { p.AccessUnsyncedLocalPose(); },
        [](Pose& p) { p.SetToReferencePose(); },
    };
    for (size_t i = 0; i < std::size(writes); ++i) {
        writes[i](pose);
        EXPECT_NE(pose.GetVersion(), last) << "write " << i;
        // Separate counters per pose could meet: if one pose started at 1 and the other at 2, a
        // single write to the first would make them equal.
        EXPECT_NE(pose.GetVersion(), other.GetVersion()) << "write " << i;
        last = pose.GetVersion();
    }
}

TEST(PhysKitPoseTest, SamplingInterpolatesClampsAndHonoursLocks) {
    Skeleton skeleton = Chain();
    skeleton.bones[2].lockTranslation = true;
    Animation animation;
    animation.duration = 1.0f;
    // Three frames over one second lie half a second apart.
    animation.frameCount = 3;
    animation.transformTrackCount = 2;
    animation.floatTrackCount = 1;
    animation.transforms.resize(6);
    // Transforms are stored frame by frame, so track t of frame f is at f * 2 + t. Track 0 moves
    // one unit and turns half a radian per frame; track 1 holds y at 9.
    for (int f = 0; f < 3; ++f) {
        animation.transforms[size_t(f * 2)].translation = {float(f), 0, 0, 0};
        animation.transforms[size_t(f * 2)].rotation = AboutZ(float(f) * 0.5f);
        animation.transforms[size_t(f * 2 + 1)].translation = {0, 9, 0, 0};
    }
    // The last rotation stored on the far hemisphere: interpolation must still take the short way.
    Quaternion& last = animation.transforms[4].rotation;
    // A quaternion and its negative are the same rotation, so the pose at this frame does not
    // change, only the sign that interpolation meets.
    last = {-last.x, -last.y, -last.z, -last.w};
    animation.floats = {0.0f, 1.0f, 3.0f};
    animation.extractedMotion.resize(3);
    animation.extractedMotion[2].translation = {4, 0, 0, 0};
    AnimationBinding binding;
    binding.animation = &animation;
    binding.transformTrackToBone = {1, 2};  // partial: the root is not bound
    binding.floatTrackToSlot = {0};

    Pose pose(skeleton);
    // Time 0.75 of 1.0 over two intervals is frame 1.5, halfway between frames 1 and 2. That gives
    // x 1.5, angle 0.75, float (1 + 3) / 2 = 2 and extracted motion (0 + 4) / 2 = 2.
    pose.SampleAnimation(binding, 0.75f);
    EXPECT_NEAR(pose.GetBoneLocal(1).translation.x, 1.5f, 1e-6f);
    const Quaternion q = pose.GetBoneLocal(1).rotation;
    EXPECT_NEAR(2.0f * std::atan2(q.z, q.w), 0.75f, 1e-2f);
    // The track says 9, but bone 2 is locked, so it keeps the 0 of the reference pose.
    EXPECT_NEAR(pose.GetBoneLocal(2).translation.y, 0.0f, 1e-6f) << "locked: the reference translation";
    EXPECT_NEAR(pose.FloatSlots()[0], 2.0f, 1e-6f);
    EXPECT_NEAR(animation.SampleExtractedMotion(0.75f).translation.x, 2.0f, 1e-6f);

    for (float outside : {-1.0f, 7.0f}) {
        pose.SampleAnimation(binding, outside);
        // Times outside the animation stop at the first or last frame and do not wrap around. The
        // compare is exact because the stored value should come back unblended.
        EXPECT_EQ(pose.GetBoneLocal(1).translation.x, outside < 0 ? 0.0f : 2.0f);
    }
}

TEST(PhysKitPoseTest, SimpleMapperMovesMappedBonesOnly) {
    const Skeleton a = Chain();
    const Skeleton b = Chain();
    SkeletonMapper mapper;
    // The mapper's fields are not const but both skeletons are, so nothing may write through these
    // pointers.
    mapper.skeletonA = const_cast<Skeleton*>(&a);
    mapper.skeletonB = const_cast<Skeleton*>(&b);
    SimpleMapping mapping;
    mapping.boneA = 0;
    mapping.boneB = 0;
    mapping.aFromBTransform.translation = {0, 0, 1, 0};
    mapper.simpleMappings.push_back(mapping);
    Pose poseA(a);
    Pose poseB(b);
    poseA.AccessBoneLocal(0).translation = {3, 0, 0, 0};
    // Pose A is the source and pose B the target. B's root becomes A's root (3, 0, 0) with the
    // mapping's offset (0, 0, 1) applied, which is (3, 0, 1).
    MapPose(mapper, poseA, poseB);
    EXPECT_NEAR(poseB.GetBoneModel(0).translation.x, 3.0f, 1e-6f);
    EXPECT_NEAR(poseB.GetBoneModel(0).translation.z, 1.0f, 1e-6f);
    EXPECT_NEAR(poseB.GetBoneLocal(1).translation.x, 1.0f, 1e-6f) << "unmapped bones keep their local transforms";
    // Mid and tip follow the moved root with their own offsets: 3 + 1 + 1 = 5.
    EXPECT_NEAR(poseB.GetBoneModel(2).translation.x, 5.0f, 1e-6f);
}

}  // namespace PhysKitPoseTestLocal
