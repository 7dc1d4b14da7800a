// physkit animation runtime: control stepping, wraps and ease, extracted motion, and blending into a pose.
#include "platform/physkit/PhysKitAnimatedSkeleton.h"

#include <algorithm>
#include <cmath>

namespace physkit {

namespace AnimatedSkeletonLocal {

float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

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
    Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
    Quaternion first;
    float total = 0.0f;
    bool hasFirst = false;

    void Add(const QsTransform& t, float w) {
        Quaternion q = t.rotation;
        if (!hasFirst) {
            first = q;
            hasFirst = true;
        } else if (Dot(first, q) < 0.0f) {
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

AnimationControl::AnimationControl(const AnimationBinding* binding, bool easedIn, uint32_t maxLoops)
    : binding_(binding), maxLoops_(maxLoops), ease_(easedIn ? 1.0f : 0.0f), easeTarget_(ease_) {
    const Animation* animation = GetAnimation();
    trackWeights_.assign(animation ? animation->transformTrackCount : 0, 255);
}

float AnimationControl::GetDuration() const {
    const Animation* animation = GetAnimation();
    return animation ? animation->duration : 0.0f;
}

void AnimationControl::SetLoopsDone(int loops) {
    loopsDone_ = loops;
    finished_ = false;
}

uint8_t AnimationControl::GetTrackWeight(int track) const {
    return track >= 0 && size_t(track) < trackWeights_.size() ? trackWeights_[size_t(track)] : 0;
}

void AnimationControl::SetTrackWeight(int track, uint8_t weight) {
    if (track >= 0 && size_t(track) < trackWeights_.size()) {
        trackWeights_[size_t(track)] = weight;
    }
}

void AnimationControl::EaseIn(float speed) {
    easeTarget_ = 1.0f;
    easeSpeed_ = speed;
}

void AnimationControl::EaseOut(float speed) {
    easeTarget_ = 0.0f;
    easeSpeed_ = speed;
}

void AnimationControl::AddListener(AnimationControlListener* listener) { listeners_.push_back(listener); }

void AnimationControl::RemoveListener(AnimationControlListener* listener) {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i] == listener) {
            listeners_[i] = listeners_.back();
            listeners_.pop_back();
            return;
        }
    }
}

void AnimationControl::Advance(float dt, float& time, int& wraps, bool& holds) const {
    time = localTime_;
    wraps = 0;
    holds = false;
    if (finished_ && maxLoops_ > 0) {
        holds = true;
        return;
    }
    const float duration = GetDuration();
    if (!(duration > 0.0f)) {
        time = 0.0f;
        return;
    }
    const float delta = dt * speed_;
    const float t = localTime_ + delta;
    const int limit = int(maxLoops_);
    if (t > duration || (t == duration && delta > 0.0f)) {
        int n = std::max(1, int(std::floor(t / duration)));
        if (limit > 0 && loopsDone_ + n >= limit) {
            n = std::max(1, limit - loopsDone_);
            time = duration;
            holds = true;
        } else {
            time = t - float(n) * duration;
        }
        wraps = n;
    } else if (t < 0.0f) {
        int n = int(std::floor(-t / duration)) + 1;
        if (limit > 0 && n - loopsDone_ >= limit) {
            n = std::max(1, limit + loopsDone_);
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
    loops = loopsDone_ + wraps;
}

void AnimationControl::Update(float dt) {
    if (dt > 0.0f && ease_ != easeTarget_) {
        const float step = easeSpeed_ * dt;
        ease_ = ease_ < easeTarget_ ? std::min(easeTarget_, ease_ + step) : std::max(easeTarget_, ease_ - step);
    }
    if (finished_ && maxLoops_ > 0) {
        return;
    }
    float time;
    int wraps;
    bool holds;
    Advance(dt, time, wraps, holds);
    localTime_ = time;
    finished_ = holds;
    if (wraps == 0) {
        return;
    }
    loopsDone_ += wraps;
    // Listeners may edit the list while they are told.
    const std::vector<AnimationControlListener*> told = listeners_;
    AddReference();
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
    auto between = [&motion](float a, float b) { return MultiplyTransforms(InvertTransform(motion(a)), motion(b)); };
    if (wraps == 0) {
        return between(localTime_, end);
    }
    const bool forwards = wraps > 0;
    const int count = forwards ? wraps : -wraps;
    const float edge = forwards ? duration : 0.0f;
    const float restart = forwards ? 0.0f : duration;
    QsTransform delta = between(localTime_, edge);
    const QsTransform loop = between(restart, edge);
    for (int i = 1; i < count; ++i) {
        delta = MultiplyTransforms(delta, loop);
    }
    if (!holds) {
        delta = MultiplyTransforms(delta, between(restart, end));
    }
    return delta;
}

AnimatedSkeleton::AnimatedSkeleton(const Skeleton& skeleton) : skeleton_(&skeleton) {}

AnimatedSkeleton::~AnimatedSkeleton() {
    for (AnimationControl* control : controls_) {
        control->RemoveReference();
    }
}

void AnimatedSkeleton::AddAnimationControl(AnimationControl* control) {
    if (!control) {
        return;
    }
    control->AddReference();
    controls_.push_back(control);
}

void AnimatedSkeleton::RemoveAnimationControl(AnimationControl* control) {
    const auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end()) {
        return;
    }
    controls_.erase(it);
    control->RemoveReference();
}

AnimationControl* AnimatedSkeleton::GetAnimationControl(int index) const {
    return index >= 0 && size_t(index) < controls_.size() ? controls_[size_t(index)] : nullptr;
}

void AnimatedSkeleton::StepDeltaTime(float dt) {
    // A snapshot with references: wrap listeners may add or remove controls while we step.
    std::vector<AnimationControl*> stepping;
    stepping.reserve(controls_.size());
    for (AnimationControl* control : controls_) {
        if (std::find(stepping.begin(), stepping.end(), control) == stepping.end()) {
            control->AddReference();
            stepping.push_back(control);
        }
    }
    for (AnimationControl* control : stepping) {
        control->Update(dt);
    }
    for (AnimationControl* control : stepping) {
        control->RemoveReference();
    }
}

void AnimatedSkeleton::SampleAndCombine(Pose& pose) {
    using AnimatedSkeletonLocal::TransformSum;
    const size_t boneCount = std::min(skeleton_->bones.size(), size_t(pose.GetBoneCount()));
    const size_t slotCount = pose.FloatSlots().size();
    std::vector<TransformSum> sums(boneCount);
    blendFloats_.assign(slotCount, 0.0f);
    floatTotals_.assign(slotCount, 0.0f);

    for (AnimationControl* control : controls_) {
        const AnimationBinding* binding = control->GetBinding();
        const Animation* animation = control->GetAnimation();
        const float controlWeight = control->GetMasterWeight() * control->GetEaseWeight();
        if (!animation || !(controlWeight > 0.0f)) {
            continue;
        }
        sampled_.resize(animation->transformTrackCount);
        sampledFloats_.resize(animation->floatTrackCount);
        animation->SampleTracks(control->GetLocalTime(), sampled_.data(), sampledFloats_.data());
        for (size_t track = 0; track < sampled_.size(); ++track) {
            const int bone =
                binding->transformTrackToBone.empty()
                    ? int(track)
                    : (track < binding->transformTrackToBone.size() ? binding->transformTrackToBone[track] : -1);
            if (bone < 0 || size_t(bone) >= boneCount) {
                continue;
            }
            const float w = controlWeight * float(control->GetTrackWeight(int(track))) / 255.0f;
            if (w > 0.0f) {
                sums[size_t(bone)].Add(sampled_[track], w);
            }
        }
        for (size_t track = 0; track < sampledFloats_.size(); ++track) {
            const int slot = binding->floatTrackToSlot.empty()
                                 ? int(track)
                                 : (track < binding->floatTrackToSlot.size() ? binding->floatTrackToSlot[track] : -1);
            if (slot < 0 || size_t(slot) >= slotCount) {
                continue;
            }
            blendFloats_[size_t(slot)] += sampledFloats_[track] * controlWeight;
            floatTotals_[size_t(slot)] += controlWeight;
        }
    }

    std::vector<QsTransform>& locals = pose.AccessUnsyncedLocalPose();
    for (size_t bone = 0; bone < boneCount; ++bone) {
        if (sums[bone].total > 0.0f) {
            locals[bone] = sums[bone].Mean();
        } else {
            locals[bone] = bone < skeleton_->referencePose.size() ? skeleton_->referencePose[bone] : QsTransform{};
        }
        if (skeleton_->bones[bone].lockTranslation && bone < skeleton_->referencePose.size()) {
            locals[bone].translation = skeleton_->referencePose[bone].translation;
        }
    }
    std::vector<float>& floats = pose.FloatSlots();
    for (size_t slot = 0; slot < slotCount; ++slot) {
        if (floatTotals_[slot] > 0.0f) {
            floats[slot] = blendFloats_[slot] / floatTotals_[slot];
        } else {
            floats[slot] = slot < skeleton_->referenceFloats.size() ? skeleton_->referenceFloats[slot] : 0.0f;
        }
    }
}

QsTransform AnimatedSkeleton::GetDeltaReferenceFrame(float dt) const {
    AnimatedSkeletonLocal::TransformSum sum;
    for (const AnimationControl* control : controls_) {
        const float w = control->GetMasterWeight() * control->GetEaseWeight() * control->GetExtractedMotionWeight();
        if (w > 0.0f) {
            sum.Add(control->GetExtractedMotionDelta(dt), w);
        }
    }
    return sum.total > 0.0f ? sum.Mean() : QsTransform{};
}

}  // namespace physkit
