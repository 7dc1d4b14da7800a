// Animation runtime: control time, wraps, loop limits and ease; blending controls into a pose; extracted motion.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physkit/PhysKitAnimatedSkeleton.h"

namespace PhysKitAnimatedSkeletonTestLocal {

using namespace physkit;

// Counts calls apart from wraps, because one step that wraps several times makes a single call
// carrying the number of wraps.
struct WrapLog : AnimationControlListener {
    int overflows = 0, underflows = 0;
    uint32_t lastWraps = 0;
    void LoopOverflow(AnimationControl&, float, uint32_t wraps) override {
        ++overflows;
        lastWraps = wraps;
    }
    void LoopUnderflow(AnimationControl&, float, uint32_t wraps) override {
        ++underflows;
        lastWraps = wraps;
    }
};

// A two-frame clip of one second: each track goes from (from, 0, 0) to (to, 0, 0); one float track 0 -> 10;
// extracted motion 0 -> 1 along X when asked.
struct Clip {
    // The binding points at this member and the controls point at the binding, so a Clip must stay
    // where it was built and outlive the controls that use it.
    Animation animation;
    AnimationBinding binding;
    Clip(std::vector<int16_t> bones, float from, float to, bool motion = false) {
        animation.duration = 1.0f;
        animation.frameCount = 2;
        animation.transformTrackCount = uint32_t(bones.size());
        animation.floatTrackCount = 1;
        // Samples are stored frame by frame: all tracks of frame 0, then all tracks of frame 1.
        for (int frame = 0; frame < 2; ++frame) {
            for (size_t t = 0; t < bones.size(); ++t) {
                QsTransform x;
                x.translation.x = frame == 0 ? from : to;
                animation.transforms.push_back(x);
            }
            animation.floats.push_back(frame == 0 ? 0.0f : 10.0f);
            if (motion) {
                QsTransform m;
                m.translation.x = float(frame);
                animation.extractedMotion.push_back(m);
            }
        }
        binding.animation = &animation;
        // Moved only here, after the loops above have finished reading its size.
        binding.transformTrackToBone = std::move(bones);
        binding.floatTrackToSlot = {0};
    }
};

Skeleton ThreeBones() {
    Skeleton s;
    s.bones = {{"root", -1, false}, {"spine", 0, false}, {"arm", 1, false}};
    s.referencePose.resize(3);
    // A height of 7 marks the reference pose. The clips leave y at 0, so a bone's y tells whether
    // it came from a clip or from the reference; 45 does the same for the float slot.
    for (auto& t : s.referencePose) {
        t.translation.y = 7.0f;
    }
    s.floatSlots = {"FOV"};
    s.referenceFloats = {45.0f};
    return s;
}

TEST(PhysKitAnimatedSkeletonTest, LoopingControlWrapsAndTellsListeners) {
    Clip clip({0}, 0, 1);
    // The last argument limits the loops, and 0 sets no limit. Controls are counted: this test
    // owns the first reference and gives it up with RemoveReference instead of delete.
    auto* control = new AnimationControl(&clip.binding, true, 0);
    WrapLog log;
    control->AddListener(&log);
    control->Update(0.75f);
    EXPECT_FLOAT_EQ(control->GetLocalTime(), 0.75f);
    control->Update(1.5f);  // 2.25: two wraps in one step
    EXPECT_NEAR(control->GetLocalTime(), 0.25f, 1e-5f);
    EXPECT_EQ(log.overflows, 1);
    EXPECT_EQ(log.lastWraps, 2u);
    EXPECT_EQ(control->GetLoopsDone(), 2);

    control->SetPlaybackSpeed(-1.0f);
    control->Update(0.5f);
    // 0.25 - 0.5 is -0.25, which wraps to 0.75. Wrapping backwards takes one off the loops done,
    // from 2 to 1.
    EXPECT_NEAR(control->GetLocalTime(), 0.75f, 1e-5f);
    EXPECT_EQ(log.underflows, 1);
    EXPECT_EQ(control->GetLoopsDone(), 1);

    // A listener removed is told nothing more; the future-time query changes nothing.
    control->RemoveListener(&log);
    float time;
    int loops;
    // Speed is still -1, so the query runs from 0.75 to -0.25 and reports loops going from 1 to 0,
    // while the control's own time stays put.
    control->GetFutureTime(1.0f, time, loops);
    EXPECT_EQ(loops, 0);
    EXPECT_NEAR(control->GetLocalTime(), 0.75f, 1e-5f);
    control->Update(1.0f);
    EXPECT_EQ(log.underflows, 1);
    control->RemoveReference();
}

TEST(PhysKitAnimatedSkeletonTest, OneShotReportsOneWrapAndHoldsUntilLoopsReset) {
    Clip clip({0}, 0, 1);
    auto* control = new AnimationControl(&clip.binding, true, 1);
    WrapLog log;
    control->AddListener(&log);
    // The step covers three clip lengths, but with a limit of 1 only one wrap is reported and the
    // time stops exactly at the end.
    control->Update(3.0f);
    EXPECT_EQ(control->GetLocalTime(), 1.0f);
    EXPECT_EQ(log.overflows, 1);
    EXPECT_EQ(log.lastWraps, 1u);
    control->Update(1.0f);
    EXPECT_EQ(log.overflows, 1) << "held at the end";
    EXPECT_EQ(control->GetLocalTime(), 1.0f);

    // Backwards it holds at 0.
    control->SetLoopsDone(0);
    control->SetPlaybackSpeed(-1.0f);
    control->Update(5.0f);
    EXPECT_EQ(control->GetLocalTime(), 0.0f);
    EXPECT_EQ(log.underflows, 1);
    control->Update(1.0f);
    EXPECT_EQ(log.underflows, 1);

    // One step back from the start of a fresh control goes negative in loops.
    auto* fresh = new AnimationControl(&clip.binding, true, 1);
    float time;
    int loops;
    // A negative step at normal speed also runs backwards, and the loop count may drop below 0
    // instead of stopping there.
    fresh->GetFutureTime(-0.1f, time, loops);
    EXPECT_LT(loops, 0);
    fresh->RemoveReference();
    control->RemoveReference();
}

TEST(PhysKitAnimatedSkeletonTest, InstantEaseCompletesOnlyOnAPositiveStep) {
    Clip clip({0}, 0, 1);
    // Built with false, the control starts at ease weight 0; the blending tests pass true and need
    // no EaseIn.
    auto* control = new AnimationControl(&clip.binding, false, 0);
    EXPECT_EQ(control->GetEaseWeight(), 0.0f);
    control->EaseIn(kInstantEaseSpeed);
    // A zero step must not finish the ease, even at the instant speed; the smallest real step
    // does, in both directions.
    control->Update(0.0f);
    EXPECT_EQ(control->GetEaseWeight(), 0.0f);
    control->Update(0.001f);
    EXPECT_EQ(control->GetEaseWeight(), 1.0f);
    control->EaseOut(kInstantEaseSpeed);
    control->Update(0.001f);
    EXPECT_EQ(control->GetEaseWeight(), 0.0f);
    control->RemoveReference();
}

TEST(PhysKitAnimatedSkeletonTest, BlendsByMasterEaseAndTrackWeights) {
    const Skeleton skeleton = ThreeBones();
    Pose pose(skeleton);
    Clip full({0, 1, 2}, 0, 0);
    Clip upper({-1, 2}, 4, 4);  // a partial binding: its first track drives nothing
    auto* animated = new AnimatedSkeleton(skeleton);
    auto* a = new AnimationControl(&full.binding, true, 0);
    auto* b = new AnimationControl(&upper.binding, true, 0);
    animated->AddAnimationControl(a);
    animated->AddAnimationControl(b);
    a->SetMasterWeight(1.0f);
    b->SetMasterWeight(3.0f);
    animated->SampleAndCombine(pose);
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(0).translation.x, 0.0f);
    // The arm gets 0 at weight 1 and 4 at weight 3: (0 * 1 + 4 * 3) / 4 = 3. Its y is 0, not 7, so
    // the reference pose is not mixed into a bone that has weight.
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(2).translation.x, 3.0f);
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(2).translation.y, 0.0f);

    // Track weights: arm at 0 for the upper clip leaves the full one alone on the arm.
    b->SetTrackWeight(1, 0);
    animated->SampleAndCombine(pose);
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(2).translation.x, 0.0f);

    // A bone nobody weights takes its reference transform.
    a->SetMasterWeight(0.0f);
    animated->SampleAndCombine(pose);
    EXPECT_FLOAT_EQ(pose.GetBoneLocal(1).translation.y, 7.0f);
    EXPECT_FLOAT_EQ(pose.FloatSlots()[0], 0.0f) << "the upper clip still feeds the slot";

    // Held twice: two entries, two references; removing drops one.
    animated->AddAnimationControl(a);
    EXPECT_EQ(animated->GetAnimationControlCount(), 3);
    // One reference belongs to the test and one to each of the two entries.
    EXPECT_EQ(a->GetReferenceCount(), 3);
    animated->RemoveAnimationControl(a);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    a->RemoveReference();
    b->RemoveReference();
    animated->RemoveReference();
}

TEST(PhysKitAnimatedSkeletonTest, FloatSlotsAndRotationsBlend) {
    const Skeleton skeleton = ThreeBones();
    Pose pose(skeleton);
    Clip one({0}, 0, 0);
    Clip two({0}, 0, 0);
    // The same quarter turn about Z, stored with opposite signs: the blend is that turn.
    const float s = std::sqrt(0.5f);
    // A quaternion and its negative are the same rotation, but added as they stand they cancel to
    // zero, so the blend has to bring them to one sign first. The check takes the absolute value
    // because either sign is a right answer.
    for (auto& t : one.animation.transforms) t.rotation = {0, 0, s, s};
    for (auto& t : two.animation.transforms) t.rotation = {0, 0, -s, -s};
    auto* animated = new AnimatedSkeleton(skeleton);
    auto* a = new AnimationControl(&one.binding, true, 0);
    auto* b = new AnimationControl(&two.binding, true, 0);
    animated->AddAnimationControl(a);
    animated->AddAnimationControl(b);
    // At its end this clip's float is 10 while the other is at 0, so equal weights give 5. With
    // both weights at 0 the slot goes back to its reference, 45.
    b->SetLocalTime(1.0f);
    animated->SampleAndCombine(pose);
    EXPECT_NEAR(std::fabs(pose.GetBoneLocal(0).rotation.z), s, 1e-5f);
    EXPECT_FLOAT_EQ(pose.FloatSlots()[0], 5.0f);
    a->SetMasterWeight(0.0f);
    b->SetMasterWeight(0.0f);
    animated->SampleAndCombine(pose);
    EXPECT_FLOAT_EQ(pose.FloatSlots()[0], 45.0f);
    a->RemoveReference();
    b->RemoveReference();
    animated->RemoveReference();
}

TEST(PhysKitAnimatedSkeletonTest, ExtractedMotionFollowsWrapsAndBlendsByWeight) {
    const Skeleton skeleton = ThreeBones();
    Clip walk({0}, 0, 0, true);
    Clip idle({0}, 0, 0, false);
    auto* animated = new AnimatedSkeleton(skeleton);
    auto* a = new AnimationControl(&walk.binding, true, 0);
    animated->AddAnimationControl(a);
    a->SetLocalTime(0.75f);
    // From 0.75 the step covers 0.25 to the end and 0.25 after the wrap, 0.5 in all. Subtracting
    // the two sampled positions without counting the wrap would give 0.25 - 0.75 = -0.5.
    EXPECT_NEAR(animated->GetDeltaReferenceFrame(0.5f).translation.x, 0.5f, 1e-5f);
    EXPECT_NEAR(animated->GetDeltaReferenceFrame(2.0f).translation.x, 2.0f, 1e-5f);

    auto* b = new AnimationControl(&idle.binding, true, 0);
    animated->AddAnimationControl(b);
    // The idle clip has no extracted motion but still counts with its weight, as zero movement:
    // (0.5 + 0) / 2 = 0.25.
    EXPECT_NEAR(animated->GetDeltaReferenceFrame(0.5f).translation.x, 0.25f, 1e-5f);
    // One control loses its motion weight and the other its master weight, so nothing is left to
    // divide by and the result must be no movement.
    a->SetExtractedMotionWeight(0.0f);
    b->SetMasterWeight(0.0f);
    EXPECT_FLOAT_EQ(animated->GetDeltaReferenceFrame(0.5f).translation.x, 0.0f);

    // Stepping moves the held controls once each, even when one is held twice.
    animated->AddAnimationControl(b);
    b->SetLocalTime(0.0f);
    animated->StepDeltaTime(0.25f);
    // The control is held twice here; stepping it per entry would give 0.5.
    EXPECT_FLOAT_EQ(b->GetLocalTime(), 0.25f);
    a->RemoveReference();
    b->RemoveReference();
    animated->RemoveReference();
}

}  // namespace PhysKitAnimatedSkeletonTestLocal
