// physkit animation runtime: control stepping, wraps and ease, extracted motion, and blending into a pose.
#include "platform/physkit/PhysKitAnimatedSkeleton.h"

#include <algorithm>
#include <cmath>

namespace physkit {

namespace AnimatedSkeletonLocal {

float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// The negated test also catches a NaN length, so a zero or NaN quaternion becomes the identity
// instead of spreading through the pose.
Quaternion Normalised(const Quaternion& q) {
    const float length = std::sqrt(Dot(q, q));
    if (!(length > 0.0f)) {
        return Quaternion{};
    }
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Running weighted sums of transforms: translation and scale plain, rotation in the first one's hemisphere.
struct TransformSum {
    Vector4 translation;
    Vector4 scale;
    // Starts at all zeros, because the type's default w of 1 would pull every sum toward the
    // identity.
    Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
    // The hemisphere reference for later rotations; meaningful only once hasFirst is set.
    Quaternion first;
    float total = 0.0f;
    bool hasFirst = false;

    void Add(const QsTransform& t, float w) {
        Quaternion q = t.rotation;
        if (!hasFirst) {
            first = q;
            hasFirst = true;
        } else if (Dot(first, q) < 0.0f) {
            // q and -q are the same rotation, but summed with opposite signs they would cancel.
            // Flipping the sign keeps nearly equal rotations adding up.
            q = {-q.x, -q.y, -q.z, -q.w};
        }
        translation.x += t.translation.x * w;
        translation.y += t.translation.y * w;
        translation.z += t.translation.z * w;
        scale.x += t.scale.x * w;
        scale.y += t.scale.y * w;
        scale.z += t.scale.z * w;
        rotation = {rotation.x + q.x * w, rotation.y + q.y * w, rotation.z + q.z * w, rotation.w + q.w * w};
        total += w;
    }
    // Needs a total above zero, which callers check first. Weights 1 and 3 on x values 0 and 4 sum
    // to 12 over a total of 4, giving 3.
    QsTransform Mean() const {
        QsTransform out;
        const float inv = 1.0f / total;
        out.translation = {translation.x * inv, translation.y * inv, translation.z * inv, 0.0f};
        out.scale = {scale.x * inv, scale.y * inv, scale.z * inv, 0.0f};
        out.rotation = Normalised(rotation);
        return out;
    }
};

}  // namespace AnimatedSkeletonLocal

// The ease target copies m_ease, which works because m_ease is declared before it in the class.
// With both equal, Update changes no ease until EaseIn or EaseOut is called. The binding is kept
// as a plain pointer and must stay valid while the control uses it.
AnimationControl::AnimationControl(const AnimationBinding* binding, bool easedIn, uint32_t maxLoops)
    : m_binding(binding), m_maxLoops(maxLoops), m_ease(easedIn ? 1.0f : 0.0f), m_easeTarget(m_ease) {
    const Animation* animation = GetAnimation();
    // Tracks start at full weight. The list is sized only here, so a control without an animation
    // has no tracks and ignores every track weight written to it.
    m_trackWeights.assign(animation ? animation->transformTrackCount : 0, 255);
}

float AnimationControl::GetDuration() const {
    const Animation* animation = GetAnimation();
    return animation ? animation->duration : 0.0f;
}

// Clearing the flag lets Advance move the time again. The local time itself stays where it was
// held, so after a forward hold the next forward step wraps at once unless SetLocalTime moves it
// first.
void AnimationControl::SetLoopsDone(int loops) {
    m_loopsDone = loops;
    m_finished = false;
}

uint8_t AnimationControl::GetTrackWeight(int track) const {
    return track >= 0 && size_t(track) < m_trackWeights.size() ? m_trackWeights[size_t(track)] : 0;
}

void AnimationControl::SetTrackWeight(int track, uint8_t weight) {
    if (track >= 0 && size_t(track) < m_trackWeights.size()) {
        m_trackWeights[size_t(track)] = weight;
    }
}

// Only the goal and rate are set here; Update moves the weight linearly. From 0, a speed of 2
// reaches full weight after half a second.
void AnimationControl::EaseIn(float speed) {
    m_easeTarget = 1.0f;
    m_easeSpeed = speed;
}

void AnimationControl::EaseOut(float speed) {
    m_easeTarget = 0.0f;
    m_easeSpeed = speed;
}

void AnimationControl::AddListener(AnimationControlListener* listener) { m_listeners.push_back(listener); }

void AnimationControl::RemoveListener(AnimationControlListener* listener) {
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i] == listener) {
            m_listeners[i] = m_listeners.back();
            m_listeners.pop_back();
            return;
        }
    }
}

void AnimationControl::Advance(float dt, float& time, int& wraps, bool& holds) const {
    time = m_localTime;
    wraps = 0;
    holds = false;
    // A held control reports no wraps, so its listeners are not told again on later steps.
    if (m_finished && m_maxLoops > 0) {
        holds = true;
        return;
    }
    const float duration = GetDuration();
    if (!(duration > 0.0f)) {
        time = 0.0f;
        return;
    }
    const float delta = dt * m_speed;
    const float t = m_localTime + delta;
    const int limit = int(m_maxLoops);
    // Landing exactly on the end wraps only when moving forwards. A control resting on the end
    // with speed 0 would otherwise wrap on every step.
    if (t > duration || (t == duration && delta > 0.0f)) {
        // With duration 2, local time 1.5 and a delta of 3, t is 4.5: two wraps, and the time
        // becomes 0.5.
        int n = std::max(1, int(std::floor(t / duration)));
        if (limit > 0 && m_loopsDone + n >= limit) {
            // Only the wraps still allowed are reported. With limit 3, 2 loops done and n of 2, n
            // is cut to 1 and the time stops at the end. If the count is already at or past the
            // limit, one wrap is still reported.
            n = std::max(1, limit - m_loopsDone);
            time = duration;
            holds = true;
        } else {
            time = t - float(n) * duration;
        }
        wraps = n;
    } else if (t < 0.0f) {
        // With duration 2, a t of -0.5 gives one wrap and time 1.5; a t of -2.5 gives two wraps
        // and again 1.5. Reaching exactly 0 is not a wrap.
        int n = int(std::floor(-t / duration)) + 1;
        // Playing backwards lowers the loop count, so the limit is met at its negative. With limit
        // 3 and -2 loops done, one more wrap makes -3 and holds at 0.
        if (limit > 0 && n - m_loopsDone >= limit) {
            n = std::max(1, limit + m_loopsDone);
            time = 0.0f;
            holds = true;
        } else {
            time = t + float(n) * duration;
        }
        wraps = -n;
    } else {
        time = t;
    }
}

void AnimationControl::GetFutureTime(float dt, float& time, int& loops) const {
    int wraps;
    bool holds;
    Advance(dt, time, wraps, holds);
    loops = m_loopsDone + wraps;
}

void AnimationControl::Update(float dt) {
    // Easing comes before the held check, so a control stopped at its loop limit can still fade in
    // or out.
    if (dt > 0.0f && m_ease != m_easeTarget) {
        const float step = m_easeSpeed * dt;
        // Clamped at the target: from 0.9 toward 1 with a step of 0.2 the weight ends at exactly
        // 1, which lets the comparison above stop the easing.
        m_ease = m_ease < m_easeTarget ? std::min(m_easeTarget, m_ease + step) : std::max(m_easeTarget, m_ease - step);
    }
    if (m_finished && m_maxLoops > 0) {
        return;
    }
    float time;
    int wraps;
    bool holds;
    Advance(dt, time, wraps, holds);
    // The new time, hold flag and loop count are all stored before listeners are called. They see
    // the state after the step, and a SetLoopsDone from a listener is not overwritten.
    m_localTime = time;
    m_finished = holds;
    if (wraps == 0) {
        return;
    }
    m_loopsDone += wraps;
    // Listeners may edit the list while they are told.
    const std::vector<AnimationControlListener*> told = m_listeners;
    // A listener may drop the last outside reference to this control; this one keeps it alive
    // until the loop is over.
    AddReference();
    // Runs over the copy: a listener added meanwhile waits for the next wrap, and one removed
    // meanwhile is still called, so it must not be destroyed before this loop ends.
    for (AnimationControlListener* listener : told) {
        if (wraps > 0) {
            listener->LoopOverflow(*this, dt, uint32_t(wraps));
        } else {
            listener->LoopUnderflow(*this, dt, uint32_t(-wraps));
        }
    }
    RemoveReference();
}

QsTransform AnimationControl::GetExtractedMotionDelta(float dt) const {
    const Animation* animation = GetAnimation();
    if (!animation || animation->extractedMotion.empty() || !(animation->duration > 0.0f)) {
        return QsTransform{};
    }
    float end;
    int wraps;
    bool holds;
    Advance(dt, end, wraps, holds);
    const float duration = animation->duration;
    auto motion = [animation](float t) { return animation->SampleExtractedMotion(t); };
    // The motion from a to b is taken relative to a, so that successive pieces can be chained by
    // multiplication.
    auto between = [&motion](float a, float b) { return MultiplyTransforms(InvertTransform(motion(a)), motion(b)); };
    if (wraps == 0) {
        return between(m_localTime, end);
    }
    const bool forwards = wraps > 0;
    const int count = forwards ? wraps : -wraps;
    const float edge = forwards ? duration : 0.0f;
    const float restart = forwards ? 0.0f : duration;
    // A wrapping step is built from pieces. With duration 2, from 1.5 through two wraps to 0.5,
    // they are 1.5 to 2, one whole loop 0 to 2, then 0 to 0.5. Joining start and end directly
    // would lose the motion of the loops.
    QsTransform delta = between(m_localTime, edge);
    const QsTransform loop = between(restart, edge);
    for (int i = 1; i < count; ++i) {
        delta = MultiplyTransforms(delta, loop);
    }
    // A control that holds stops at the edge, so there is no piece after the last wrap.
    if (!holds) {
        delta = MultiplyTransforms(delta, between(restart, end));
    }
    return delta;
}

AnimatedSkeleton::AnimatedSkeleton(const Skeleton& skeleton) : m_skeleton(&skeleton) {}

// Releases one reference per entry, matching the one AddAnimationControl took.
AnimatedSkeleton::~AnimatedSkeleton() {
    for (AnimationControl* control : m_controls) {
        control->RemoveReference();
    }
}

void AnimatedSkeleton::AddAnimationControl(AnimationControl* control) {
    if (!control) {
        return;
    }
    control->AddReference();
    m_controls.push_back(control);
}

void AnimatedSkeleton::RemoveAnimationControl(AnimationControl* control) {
    const auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it == m_controls.end()) {
        return;
    }
    // The entry goes first, since the release may delete the control and the list must not keep a
    // dead pointer.
    m_controls.erase(it);
    control->RemoveReference();
}

AnimationControl* AnimatedSkeleton::GetAnimationControl(int index) const {
    return index >= 0 && size_t(index) < m_controls.size() ? m_controls[size_t(index)] : nullptr;
}

void AnimatedSkeleton::StepDeltaTime(float dt) {
    // A snapshot with references: wrap listeners may add or remove controls while we step. Its list is the
    // thread's, borrowed for the step (a step from inside one finds it taken and makes its own).
    static thread_local std::vector<AnimationControl*> s_stepping;
    std::vector<AnimationControl*> stepping;
    stepping.swap(s_stepping);
    stepping.clear();
    stepping.reserve(m_controls.size());
    for (AnimationControl* control : m_controls) {
        if (std::find(stepping.begin(), stepping.end(), control) == stepping.end()) {
            control->AddReference();
            stepping.push_back(control);
        }
    }
    for (AnimationControl* control : stepping) {
        control->Update(dt);
    }
    // Released only after every update, so a control that a listener removed during the step is
    // still valid when its turn comes.
    for (AnimationControl* control : stepping) {
        control->RemoveReference();
    }
    // Emptied before it goes back, so the thread's list keeps its capacity but no stale pointers.
    stepping.clear();
    s_stepping.swap(stepping);
}

void AnimatedSkeleton::SampleAndCombine(Pose& pose) {
    using AnimatedSkeletonLocal::TransformSum;
    // The smaller count bounds every bone index below, for a pose with fewer bones than the
    // skeleton or the reverse.
    const size_t boneCount = std::min(m_skeleton->bones.size(), size_t(pose.GetBoneCount()));
    const size_t slotCount = pose.FloatSlots().size();
    // The sums' list is the thread's, borrowed for the call: every animated body samples every frame.
    static thread_local std::vector<TransformSum> s_sums;
    std::vector<TransformSum> sums;
    sums.swap(s_sums);
    sums.assign(boneCount, TransformSum());
    m_blendFloats.assign(slotCount, 0.0f);
    m_floatTotals.assign(slotCount, 0.0f);

    for (AnimationControl* control : m_controls) {
        const AnimationBinding* binding = control->GetBinding();
        const Animation* animation = control->GetAnimation();
        const float controlWeight = control->GetMasterWeight() * control->GetEaseWeight();
        // Also skips negative and NaN weights, which would spoil the totals used as divisors.
        if (!animation || !(controlWeight > 0.0f)) {
            continue;
        }
        m_sampled.resize(animation->transformTrackCount);
        m_sampledFloats.resize(animation->floatTrackCount);
        animation->SampleTracks(control->GetLocalTime(), m_sampled.data(), m_sampledFloats.data());
        for (size_t track = 0; track < m_sampled.size(); ++track) {
            // An empty map means track i drives bone i. In a map shorter than the track list, the
            // remaining tracks get -1 and are skipped.
            const int bone =
                binding->transformTrackToBone.empty()
                    ? int(track)
                    : (track < binding->transformTrackToBone.size() ? binding->transformTrackToBone[track] : -1);
            if (bone < 0 || size_t(bone) >= boneCount) {
                continue;
            }
            // A control weight of 0.5 and a track weight of 51 give 0.5 x 51 / 255 = 0.1.
            const float w = controlWeight * float(control->GetTrackWeight(int(track))) / 255.0f;
            if (w > 0.0f) {
                sums[size_t(bone)].Add(m_sampled[track], w);
            }
        }
        for (size_t track = 0; track < m_sampledFloats.size(); ++track) {
            const int slot = binding->floatTrackToSlot.empty()
                                 ? int(track)
                                 : (track < binding->floatTrackToSlot.size() ? binding->floatTrackToSlot[track] : -1);
            if (slot < 0 || size_t(slot) >= slotCount) {
                continue;
            }
            m_blendFloats[size_t(slot)] += m_sampledFloats[track] * controlWeight;
            m_floatTotals[size_t(slot)] += controlWeight;
        }
    }

    std::vector<QsTransform>& locals = pose.AccessUnsyncedLocalPose();
    for (size_t bone = 0; bone < boneCount; ++bone) {
        // Dividing by the total makes weights relative: a single control at weight 0.2 still gives
        // its full pose, not a fifth of it mixed with the reference.
        if (sums[bone].total > 0.0f) {
            locals[bone] = sums[bone].Mean();
        } else {
            locals[bone] = bone < m_skeleton->referencePose.size() ? m_skeleton->referencePose[bone] : QsTransform{};
        }
        // Replaces only the blended translation; rotation and scale keep the blend.
        if (m_skeleton->bones[bone].lockTranslation && bone < m_skeleton->referencePose.size()) {
            locals[bone].translation = m_skeleton->referencePose[bone].translation;
        }
    }
    std::vector<float>& floats = pose.FloatSlots();
    for (size_t slot = 0; slot < slotCount; ++slot) {
        if (m_floatTotals[slot] > 0.0f) {
            floats[slot] = m_blendFloats[slot] / m_floatTotals[slot];
        } else {
            floats[slot] = slot < m_skeleton->referenceFloats.size() ? m_skeleton->referenceFloats[slot] : 0.0f;
        }
    }
    s_sums.swap(sums);
}

// Works from the controls' present local times, so ask for a step's motion before StepDeltaTime
// takes that step.
QsTransform AnimatedSkeleton::GetDeltaReferenceFrame(float dt) const {
    AnimatedSkeletonLocal::TransformSum sum;
    for (const AnimationControl* control : m_controls) {
        const float w = control->GetMasterWeight() * control->GetEaseWeight() * control->GetExtractedMotionWeight();
        if (w > 0.0f) {
            sum.Add(control->GetExtractedMotionDelta(dt), w);
        }
    }
    return sum.total > 0.0f ? sum.Mean() : QsTransform{};
}

}  // namespace physkit
