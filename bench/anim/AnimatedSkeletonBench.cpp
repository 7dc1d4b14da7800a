// Animated skeleton benchmark: sample-and-blend passes of three clips over 60 bones, one under a bone mask.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/physkit/PhysKitAnimatedSkeleton.h"

namespace AnimatedSkeletonBenchLocal {

// Builds three synthetic clips in memory and plays them together on one skeleton, timing a step of
// the clock followed by a full sample and blend into a pose. Walk and run share the lower bones by
// master weight, while aim has the upper bones to itself through track weights. The controls point
// into the clips, so the clips must outlive the animated skeleton.
constexpr int kBones = 60;

struct Clip {
    physkit::Animation animation;
    physkit::AnimationBinding binding;
    explicit Clip(float phase) {
        animation.duration = 1.0f;
        animation.frameCount = 31;
        animation.transformTrackCount = kBones;
        for (uint32_t f = 0; f < animation.frameCount; ++f) {
            // Transforms are stored frame by frame, so bone b of frame f is at f * 60 + b. The 31
            // frames span 30 intervals of 1/30 second.
            for (int b = 0; b < kBones; ++b) {
                physkit::QsTransform t;
                const float a = 0.05f * float(f) + phase + 0.01f * float(b);
                t.translation = {0.1f, std::sin(a), 0.0f, 0.0f};
                // A unit quaternion for a turn of a about z, hence the half angles.
                t.rotation = {0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f)};
                animation.transforms.push_back(t);
            }
        }
        // The binding points at this object's own animation, so a copied Clip would still refer to
        // the original's.
        binding.animation = &animation;
        for (int b = 0; b < kBones; ++b) {
            binding.transformTrackToBone.push_back(int16_t(b));
        }
    }
};

void BM_SampleAndBlendThreeClips(benchmark::State& state) {
    physkit::Skeleton skeleton;
    for (int b = 0; b < kBones; ++b) {
        // Each bone's parent is the one before it, and bone 0 gets -1 as the root, giving a single
        // chain 60 deep.
        skeleton.bones.push_back(physkit::Bone{"b" + std::to_string(b), int16_t(b - 1), false});
    }
    skeleton.referencePose.resize(kBones);
    physkit::Pose pose(skeleton);
    Clip walk(0.0f), run(1.0f), aim(2.0f);
    auto* animated = new physkit::AnimatedSkeleton(skeleton);
    physkit::AnimationControl* controls[3] = {new physkit::AnimationControl(&walk.binding, true, 0),
                                              new physkit::AnimationControl(&run.binding, true, 0),
                                              new physkit::AnimationControl(&aim.binding, true, 0)};
    controls[0]->SetMasterWeight(0.7f);
    controls[1]->SetMasterWeight(0.3f);
    // The aim clip drives the upper half only, as an override mask leaves it; the base clips the rest.
    for (int b = 0; b < kBones; ++b) {
        const bool upper = b >= kBones / 2;
        controls[2]->SetTrackWeight(b, upper ? 255 : 0);
        controls[0]->SetTrackWeight(b, upper ? 0 : 255);
        controls[1]->SetTrackWeight(b, upper ? 0 : 255);
    }
    for (auto* control : controls) {
        animated->AddAnimationControl(control);
        // Drops the creator's reference only after the control has been added to the skeleton.
        control->RemoveReference();
    }
    for (auto _ : state) {
        animated->StepDeltaTime(1.0f / 60.0f);
        animated->SampleAndCombine(pose);
        // Reading the model pose inside the loop keeps any syncing it needs in the measured time.
        benchmark::DoNotOptimize(pose.GetSyncedModelPose().data());
    }
    state.SetItemsProcessed(state.iterations());
    animated->RemoveReference();
}
BENCHMARK(BM_SampleAndBlendThreeClips);

}  // namespace AnimatedSkeletonBenchLocal
