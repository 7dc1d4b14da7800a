// physkit animation model: translation locks, bone lookup and sampling of uncompressed tracks.
#include "platform/physkit/PhysKitAnimation.h"

#include <cmath>

namespace physkit {

// With exceptRoots, bones without a parent and the direct children of bone 0 are spared. Flags are
// only set, so locks made earlier stay. SampleAndCombine gives locked bones their reference
// translation.
void Skeleton::LockTranslations(bool exceptRoots) {
    for (Bone& bone : bones) {
        if (!(exceptRoots && (bone.parent == -1 || bone.parent == 0))) {
            bone.lockTranslation = true;
        }
    }
}

int Skeleton::FindBone(const char* boneName) const {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == boneName) {
            return int(i);
        }
    }
    return -1;
}

// A weight of 0 gives a and 1 gives b; translation x from 2 to 6 at 0.25 gives 3.
QsTransform InterpolateTransforms(const QsTransform& a, const QsTransform& b, float weight) {
    const float keep = 1.0f - weight;
    QsTransform out;
    out.translation = {a.translation.x * keep + b.translation.x * weight,
                       a.translation.y * keep + b.translation.y * weight,
                       a.translation.z * keep + b.translation.z * weight, 0.0f};
    out.scale = {a.scale.x * keep + b.scale.x * weight, a.scale.y * keep + b.scale.y * weight,
                 a.scale.z * keep + b.scale.z * weight, 0.0f};
    const Quaternion& p = a.rotation;
    Quaternion q = b.rotation;
    // The shorter way round: q and -q are one rotation.
    if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f) {
        q = {-q.x, -q.y, -q.z, -q.w};
    }
    Quaternion r{p.x * keep + q.x * weight, p.y * keep + q.y * weight, p.z * keep + q.z * weight,
                 p.w * keep + q.w * weight};
    // A straight blend of two unit quaternions comes out shorter than 1 unless they are equal, so
    // it is scaled back to unit length. A zero length falls back to the identity.
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (length > 0.0f) {
        r = {r.x / length, r.y / length, r.z / length, r.w / length};
    } else {
        r = Quaternion{};
    }
    out.rotation = r;
    return out;
}

// Frames are spread evenly from 0 to the duration. With 5 frames over 2 seconds, time 0.75 is
// position 1.5: frames 1 and 2 at weight 0.5.
void Animation::FramesAt(float time, uint32_t& first, uint32_t& second, float& weight) const {
    first = second = 0;
    weight = 0.0f;
    if (frameCount < 2 || !(duration > 0.0f)) {
        return;
    }
    // Written as a negation so that NaN also becomes 0 before the conversion to an integer below.
    if (!(time > 0.0f)) {
        time = 0.0f;
    }
    if (time > duration) {
        time = duration;
    }
    const float position = time / duration * float(frameCount - 1);
    first = uint32_t(position);
    // At the end both indices name the last frame, so callers never read past it.
    if (first >= frameCount - 1) {
        first = frameCount - 1;
        second = first;
        return;
    }
    second = first + 1;
    weight = position - float(first);
}

void Animation::SampleTracks(float time, QsTransform* out, float* floatsOut) const {
    // Without frames there is nothing to index, and the outputs keep what they held.
    if (frameCount == 0) {
        return;
    }
    uint32_t first, second;
    float weight;
    FramesAt(time, first, second, weight);
    if (out) {
        for (uint32_t t = 0; t < transformTrackCount; ++t) {
            // Stored frame by frame: with 3 tracks, track 1 of frame 2 is at 2 x 3 + 1 = 7.
            out[t] = InterpolateTransforms(transforms[first * transformTrackCount + t],
                                           transforms[second * transformTrackCount + t], weight);
        }
    }
    if (floatsOut) {
        for (uint32_t t = 0; t < floatTrackCount; ++t) {
            floatsOut[t] =
                floats[first * floatTrackCount + t] * (1.0f - weight) + floats[second * floatTrackCount + t] * weight;
        }
    }
}

QsTransform Animation::SampleExtractedMotion(float time) const {
    // FramesAt gives indices below frameCount, so the motion list must have exactly one entry per
    // frame; otherwise there is no motion.
    if (extractedMotion.empty() || extractedMotion.size() != frameCount) {
        return QsTransform{};
    }
    uint32_t first, second;
    float weight;
    FramesAt(time, first, second, weight);
    return InterpolateTransforms(extractedMotion[first], extractedMotion[second], weight);
}

}  // namespace physkit
