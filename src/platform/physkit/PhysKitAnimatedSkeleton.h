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

    const AnimationBinding* GetBinding() const { return m_binding; }
    const Animation* GetAnimation() const { return m_binding ? m_binding->animation : nullptr; }
    float GetDuration() const;

    float GetLocalTime() const { return m_localTime; }
    void SetLocalTime(float t) { m_localTime = t; }
    float GetPlaybackSpeed() const { return m_speed; }
    void SetPlaybackSpeed(float speed) { m_speed = speed; }
    float GetMasterWeight() const { return m_masterWeight; }
    void SetMasterWeight(float weight) { m_masterWeight = weight; }
    float GetExtractedMotionWeight() const { return m_motionWeight; }
    void SetExtractedMotionWeight(float weight) { m_motionWeight = weight; }
    // Signed: wraps past the end add, wraps past the start subtract. Setting it lifts a held one-shot.
    int GetLoopsDone() const { return m_loopsDone; }
    void SetLoopsDone(int loops);
    uint32_t GetMaxLoops() const { return m_maxLoops; }

    // One per transform track of the binding; out-of-range tracks read 0 and ignore writes.
    uint8_t GetTrackWeight(int track) const;
    void SetTrackWeight(int track, uint8_t weight);
    int GetTrackWeightCount() const { return int(m_trackWeights.size()); }

    // Start easing toward fully in (1) or out (0) at the given rate per second.
    void EaseIn(float speed);
    void EaseOut(float speed);
    float GetEaseWeight() const { return m_ease; }

    void AddListener(AnimationControlListener* listener);
    // Removes the first entry of the listener; the last entry takes its place.
    void RemoveListener(AnimationControlListener* listener);
    int GetListenerCount() const { return int(m_listeners.size()); }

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

    const AnimationBinding* m_binding;
    float m_localTime = 0.0f;
    float m_speed = 1.0f;
    float m_masterWeight = 1.0f;
    float m_motionWeight = 1.0f;
    int m_loopsDone = 0;
    uint32_t m_maxLoops;
    bool m_finished = false;
    float m_ease;
    float m_easeTarget;
    float m_easeSpeed = 0.0f;
    std::vector<uint8_t> m_trackWeights;
    std::vector<AnimationControlListener*> m_listeners;
};

class AnimatedSkeleton : public ReferencedObject {
public:
    // The skeleton must outlive this object.
    explicit AnimatedSkeleton(const Skeleton& skeleton);

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    // Takes a reference; a control added twice is held (and blended) twice.
    void AddAnimationControl(AnimationControl* control);
    // Drops one entry of the control and its reference; nothing when it is not held.
    void RemoveAnimationControl(AnimationControl* control);
    int GetAnimationControlCount() const { return int(m_controls.size()); }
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

    const Skeleton* m_skeleton;
    std::vector<AnimationControl*> m_controls;
    // Scratch for blending, kept to avoid allocating every frame.
    std::vector<QsTransform> m_sampled;
    std::vector<float> m_sampledFloats;
    std::vector<float> m_floatTotals;
    std::vector<float> m_blendFloats;
};

}  // namespace physkit
