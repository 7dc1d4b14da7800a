// physkit::Pose: a skeleton's pose with local and model transforms per bone, float slots, sampling and mapping.
#pragma once

// Each bone has a local transform (in its parent's space) and a model transform (in the skeleton's space),
// each with an out-of-date flag; at least one of the two is always current. Reading a model transform
// computes it through the ancestors; reading a local one computes it from the parent's model transform.
// Writing either space keeps every descendant's local transform, so descendants follow the written bone
// (their model transforms go out of date). Sampling writes the bound bones' local transforms; a bone whose
// translation is locked takes its reference translation.

#include <cstdint>
#include <vector>

#include "platform/physkit/PhysKitAnimation.h"
#include "platform/physkit/PhysKitPhysicsData.h"

namespace physkit {

// a x b: b expressed in a's space brought to a's parent space.
QsTransform MultiplyTransforms(const QsTransform& a, const QsTransform& b);
QsTransform InvertTransform(const QsTransform& t);
Vector4 RotateVector(const Quaternion& q, const Vector4& v);
Quaternion MultiplyQuaternions(const Quaternion& a, const Quaternion& b);

class Pose {
public:
    // The skeleton's reference pose; the skeleton must outlive the pose.
    explicit Pose(const Skeleton& skeleton);

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    int GetBoneCount() const { return int(m_local.size()); }
    void SetToReferencePose();

    const QsTransform& GetBoneLocal(int bone);
    const QsTransform& GetBoneModel(int bone);
    // For writing in one space: the other space of the bone and the model transforms of its descendants go
    // out of date; the descendants' local transforms stay.
    QsTransform& AccessBoneLocal(int bone);
    QsTransform& AccessBoneModel(int bone);
    void SetBoneLocal(int bone, const QsTransform& t) { AccessBoneLocal(bone) = t; }
    // AccessBoneModel without bringing the bone's model transform up to date first: it is replaced whole.
    void SetBoneModel(int bone, const QsTransform& t);

    // Every model transform brought up to date.
    const std::vector<QsTransform>& GetSyncedModelPose();
    std::vector<float>& FloatSlots() { return m_floats; }
    // Every local transform for writing at once, without syncing first: all model transforms go out of date.
    std::vector<QsTransform>& AccessUnsyncedLocalPose();

    // The binding's tracks at the time: bound bones get the sampled local transforms (locked bones keep
    // their reference translation), bound slots the sampled floats. Tracks beyond the skeleton are ignored.
    void SampleAnimation(const AnimationBinding& binding, float time);
    // Locked bones take their reference translation.
    void ApplyTranslationLocks();

    // A stamp that changes with every write to the bone transforms (not with reads that bring a space up to
    // date, nor with the float slots); no two writes to any poses share a stamp.
    uint64_t GetVersion() const { return m_version; }

    bool IsLocalOutOfDate(int bone) const { return m_localDirty[size_t(bone)]; }
    bool IsModelOutOfDate(int bone) const { return m_modelDirty[size_t(bone)]; }

private:
    void PrepareDescendants(int bone);
    void Touch();

    const Skeleton* m_skeleton;
    std::vector<QsTransform> m_local;
    std::vector<QsTransform> m_model;
    std::vector<char> m_localDirty;
    std::vector<char> m_modelDirty;
    std::vector<float> m_floats;
    // PrepareDescendants' marks, kept between calls: the ragdoll and the feet write bones every frame.
    std::vector<char> m_below;
    // Per bone: one past the last of its descendants.
    std::vector<size_t> m_subtreeEnd;
    uint64_t m_version = 0;
};

// Maps pose A (the mapper's skeleton A) onto pose B: each simple mapping sets bone B's model transform to
// bone A's model transform x aFromBTransform; unmapped bones keep their local transforms.
void MapPose(const SkeletonMapper& mapper, Pose& poseA, Pose& poseB);

}  // namespace physkit
