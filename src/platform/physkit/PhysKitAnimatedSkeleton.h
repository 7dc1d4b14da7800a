// physkit animation runtime: animation controls (time, speed, weights, ease, loops) and the animated skeleton.
#pragma once

// A control plays one binding: it keeps the local time, the playback speed, the master weight, per-track
// weights (0-255, one per transform track), an ease weight and the loops done. Stepping moves the time by
// dt x speed; passing the end (or the start, backwards) wraps and tells the listeners how many times. A
// control with a loop limit that reaches it reports the wrap and holds at its end (at 0 backwards) until its
// loop count is reset.
//
// The animated skeleton holds counted references to its controls (one added twice is held twice), steps
// them and blends them into a pose: per bone, weight = master x ease x track weight / 255 over every
// control whose binding drives the bone; translation and scale are the weighted mean, rotations are summed
// in the first one's hemisphere and normalised; a bone nobody drives takes its reference transform. Float
// slots blend alike with master x ease.

#include <cstdint>
#include <vector>

#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitPose.h"

namespace physkit {

class AnimationControl;

// Told of a control's wraps; not owned by the control.
class AnimationControlListener {
public:
    virtual ~AnimationControlListener() = default;
    // The time passed the end (forwards).
    virtual void LoopOverflow(AnimationControl& control, float deltaTime, uint32_t wraps) = 0;
    // The time passed the start (backwards).
    virtual void LoopUnderflow(AnimationControl& control, float deltaTime, uint32_t wraps) = 0;
};

// An instant ease: large enough that any positive step completes it.
constexpr float kInstantEaseSpeed = 3.40282e38f;

class AnimationControl : public ReferencedObject {
public:
    // maxLoops 0: unlimited. easedIn false: starts fully eased out (ease weight 0).
    AnimationControl(const AnimationBinding* binding, bool easedIn, uint32_t maxLoops);

    const AnimationBinding* GetBinding() const { return binding_; }
    const Animation* GetAnimation() const { return binding_ ? binding_->animation : nullptr; }
    float GetDuration() const;

    float GetLocalTime() const { return localTime_; }
    void SetLocalTime(float t) { localTime_ = t; }
    float GetPlaybackSpeed() const { return speed_; }
    void SetPlaybackSpeed(float speed) { speed_ = speed; }
    float GetMasterWeight() const { return masterWeight_; }
    void SetMasterWeight(float weight) { masterWeight_ = weight; }
    float GetExtractedMotionWeight() const { return motionWeight_; }
    void SetExtractedMotionWeight(float weight) { motionWeight_ = weight; }
    // Signed: wraps past the end add, wraps past the start subtract. Setting it lifts a held one-shot.
    int GetLoopsDone() const { return loopsDone_; }
    void SetLoopsDone(int loops);
    uint32_t GetMaxLoops() const { return maxLoops_; }

    // One per transform track of the binding; out-of-range tracks read 0 and ignore writes.
    uint8_t GetTrackWeight(int track) const;
    void SetTrackWeight(int track, uint8_t weight);
    int GetTrackWeightCount() const { return int(trackWeights_.size()); }

    // Start easing toward fully in (1) or out (0) at the given rate per second.
    void EaseIn(float speed);
    void EaseOut(float speed);
    float GetEaseWeight() const { return ease_; }

    void AddListener(AnimationControlListener* listener);
    // Removes the first entry of the listener; the last entry takes its place.
    void RemoveListener(AnimationControlListener* listener);
    int GetListenerCount() const { return int(listeners_.size()); }

    // Moves time and ease by dt and tells the listeners of wraps.
    void Update(float dt);
    // The local time and loops done a step of dt would give, without changing anything.
    void GetFutureTime(float dt, float& time, int& loops) const;
    // The extracted motion a step of dt from now carries, through wraps; identity without any.
    QsTransform GetExtractedMotionDelta(float dt) const;

protected:
    ~AnimationControl() override = default;

private:
    // Shared by stepping and querying: the new time, the signed wraps and whether the loop limit stops it.
    void Advance(float dt, float& time, int& wraps, bool& holds) const;

    const AnimationBinding* binding_;
    float localTime_ = 0.0f;
    float speed_ = 1.0f;
    float masterWeight_ = 1.0f;
    float motionWeight_ = 1.0f;
    int loopsDone_ = 0;
    uint32_t maxLoops_;
    bool finished_ = false;
    float ease_;
    float easeTarget_;
    float easeSpeed_ = 0.0f;
    std::vector<uint8_t> trackWeights_;
    std::vector<AnimationControlListener*> listeners_;
};

class AnimatedSkeleton : public ReferencedObject {
public:
    // The skeleton must outlive this object.
    explicit AnimatedSkeleton(const Skeleton& skeleton);

    const Skeleton& GetSkeleton() const { return *skeleton_; }
    // Takes a reference; a control added twice is held (and blended) twice.
    void AddAnimationControl(AnimationControl* control);
    // Drops one entry of the control and its reference; nothing when it is not held.
    void RemoveAnimationControl(AnimationControl* control);
    int GetAnimationControlCount() const { return int(controls_.size()); }
    AnimationControl* GetAnimationControl(int index) const;

    // Steps every held control once (a control held twice is stepped once).
    void StepDeltaTime(float dt);
    // Blends every control into the pose's local transforms and float slots.
    void SampleAndCombine(Pose& pose);
    // The weighted mean of the controls' extracted motion over a step of dt (weight: master x ease x
    // extracted-motion weight); identity when nothing carries weight.
    QsTransform GetDeltaReferenceFrame(float dt) const;

private:
    ~AnimatedSkeleton() override;

    const Skeleton* skeleton_;
    std::vector<AnimationControl*> controls_;
    // Scratch for blending, kept to avoid allocating every frame.
    std::vector<QsTransform> sampled_;
    std::vector<float> sampledFloats_;
    std::vector<float> floatTotals_;
    std::vector<float> blendFloats_;
};

}  // namespace physkit
