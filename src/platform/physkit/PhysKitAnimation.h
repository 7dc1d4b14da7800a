// physkit animation model: skeletons, sampled animations, their bindings, bone attachments and the container.
#pragma once

// Skeletons list their bones parent first (a parent's index is below its bone's; -1 for a root). Animations
// are uncompressed: every track is sampled at a fixed rate, frame f at time f x duration / (frameCount - 1).
// A binding says which bone each transform track drives (-1: none) and which float slot each float track
// feeds; a partial binding leaves the other bones alone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physkit/PhysKitScene.h"

namespace physkit {

struct Bone {
    std::string name;
    int16_t parent = -1;
    bool lockTranslation = false;  // a locked bone keeps its reference translation whatever is sampled
};

class Skeleton {
public:
    // Locks the translation of every bone; with exceptRoots, bones whose parent is -1 or 0 are left as they are.
    void LockTranslations(bool exceptRoots);
    // The index of the bone named so (case sensitive), or -1.
    int FindBone(const char* boneName) const;

    std::string name;
    std::vector<Bone> bones;
    std::vector<QsTransform> referencePose;  // one per bone, in the parent's space
    std::vector<std::string> floatSlots;
    std::vector<float> referenceFloats;  // one per float slot
};

class Animation {
public:
    // Samples every transform track at the time (clamped to [0, duration]): translation and scale linear,
    // rotations by normalised lerp after the hemisphere test. out holds transformTrackCount entries.
    void SampleTracks(float time, QsTransform* out, float* floatsOut) const;
    // The extracted (root) motion at the time; identity without any.
    QsTransform SampleExtractedMotion(float time) const;

    float duration = 0.0f;
    uint32_t frameCount = 0;
    uint32_t transformTrackCount = 0;
    uint32_t floatTrackCount = 0;
    std::vector<QsTransform> transforms;       // frame-major: frame x transformTrackCount + track
    std::vector<float> floats;                 // frame-major: frame x floatTrackCount + track
    std::vector<QsTransform> extractedMotion;  // empty, or one per frame

private:
    // The two frames around the time and the weight of the second.
    void FramesAt(float time, uint32_t& first, uint32_t& second, float& weight) const;
};

// Blends of two transforms: translation and scale linear, rotation by normalised lerp (hemisphere tested).
QsTransform InterpolateTransforms(const QsTransform& a, const QsTransform& b, float weight);

struct AnimationBinding {
    Animation* animation = nullptr;
    std::string skeletonName;
    std::vector<int16_t> transformTrackToBone;  // -1: the track drives no bone
    std::vector<int16_t> floatTrackToSlot;
};

struct BoneAttachment {
    std::string name;
    int16_t bone = -1;
    Matrix4 boneFromAttachment;
};

class AnimationContainer : public PackfileObject {
public:
    AnimationContainer() : PackfileObject(OBJECT_ANIMATION_CONTAINER) {}

    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<Animation>> animations;
    std::vector<std::unique_ptr<AnimationBinding>> bindings;
    std::vector<std::unique_ptr<BoneAttachment>> attachments;
    std::vector<std::unique_ptr<MeshBinding>> skins;
};

}  // namespace physkit
