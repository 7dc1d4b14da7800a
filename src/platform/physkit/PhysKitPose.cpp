// physkit::Pose: transform algebra, the two spaces' bookkeeping, sampling into a pose and simple mapping.
#include "platform/physkit/PhysKitPose.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace physkit {

// Composes scaled transforms and keeps poses in which each bone's local and model transforms are
// derived from one another on demand. Writes to a single bone go through PrepareDescendants, which
// settles the descendants' local transforms while the old model transforms still hold, and then
// draw a new version stamp. Sampling and translation locks write in local space, and mapping
// writes in model space.
Quaternion MultiplyQuaternions(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector4 RotateVector(const Quaternion& q, const Vector4& v) {
    // v + 2w(q x v) + 2 q x (q x v)
    const float cx = q.y * v.z - q.z * v.y, cy = q.z * v.x - q.x * v.z, cz = q.x * v.y - q.y * v.x;
    const float dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    return {v.x + 2.0f * (q.w * cx + dx), v.y + 2.0f * (q.w * cy + dy), v.z + 2.0f * (q.w * cz + dz), 0.0f};
}

// Applies b first, then a's scale, rotation and translation in that order. Without rotation, a
// scale of 2 at x = 1 and b at x = 3 give x = 1 + 2 * 3 = 7.
QsTransform MultiplyTransforms(const QsTransform& a, const QsTransform& b) {
    QsTransform out;
    const Vector4 scaled{a.scale.x * b.translation.x, a.scale.y * b.translation.y, a.scale.z * b.translation.z, 0};
    const Vector4 turned = RotateVector(a.rotation, scaled);
    out.translation = {a.translation.x + turned.x, a.translation.y + turned.y, a.translation.z + turned.z, 0.0f};
    out.rotation = MultiplyQuaternions(a.rotation, b.rotation);
    out.scale = {a.scale.x * b.scale.x, a.scale.y * b.scale.y, a.scale.z * b.scale.z, 0.0f};
    return out;
}

QsTransform InvertTransform(const QsTransform& t) {
    QsTransform out;
    // Negating the vector part inverts a rotation only at unit length.
    out.rotation = {-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    // A zero scale has no inverse; 0 keeps the result finite instead of spreading infinities
    // through the pose.
    out.scale = {t.scale.x != 0.0f ? 1.0f / t.scale.x : 0.0f, t.scale.y != 0.0f ? 1.0f / t.scale.y : 0.0f,
                 t.scale.z != 0.0f ? 1.0f / t.scale.z : 0.0f, 0.0f};
    const Vector4 back = RotateVector(out.rotation, {-t.translation.x, -t.translation.y, -t.translation.z, 0.0f});
    // Turned back first, then unscaled: a scale of 2 at x = 4 inverts to a scale of 0.5 at x = -2.
    out.translation = {back.x * out.scale.x, back.y * out.scale.y, back.z * out.scale.z, 0.0f};
    return out;
}

namespace {
std::atomic<uint64_t> g_poseVersions{0};
}  // namespace

// The added 1 makes the first stamp 1, apart from the initial 0. Relaxed order is enough because
// the stamps need only be unique and publish no other data.
void Pose::Touch() { m_version = g_poseVersions.fetch_add(1, std::memory_order_relaxed) + 1; }

Pose::Pose(const Skeleton& skeleton) : m_skeleton(&skeleton) { SetToReferencePose(); }

void Pose::SetToReferencePose() {
    const size_t count = m_skeleton->bones.size();
    m_local.assign(count, QsTransform{});
    // Bones beyond the end of the reference pose keep the default transform.
    for (size_t i = 0; i < count && i < m_skeleton->referencePose.size(); ++i) {
        m_local[i] = m_skeleton->referencePose[i];
    }
    m_model.assign(count, QsTransform{});
    m_localDirty.assign(count, 0);
    m_modelDirty.assign(count, 1);
    m_floats = m_skeleton->referenceFloats;
    m_below.assign(count, 0);
    // One past the last bone whose parent chain reaches the bone through later bones only.
    m_subtreeEnd.assign(count, 0);
    // Going backwards, a bone's end is final before it is passed to its parent. Parents -1, 0, 1,
    // 0 give ends 4, 3, 3, 4.
    for (size_t j = count; j-- > 0;) {
        m_subtreeEnd[j] = std::max(m_subtreeEnd[j], j + 1);
        const int parent = m_skeleton->bones[j].parent;
        if (parent >= 0 && size_t(parent) < j) {
            m_subtreeEnd[size_t(parent)] = std::max(m_subtreeEnd[size_t(parent)], m_subtreeEnd[j]);
        }
    }
    Touch();
}

std::vector<QsTransform>& Pose::AccessUnsyncedLocalPose() {
    Touch();
    // Local transforms count as current from here on, even those that were out of date, so the
    // caller must overwrite them or earlier model-space writes are lost.
    m_localDirty.assign(m_local.size(), 0);
    m_modelDirty.assign(m_local.size(), 1);
    return m_local;
}

const QsTransform& Pose::GetBoneModel(int bone) {
    const size_t i = size_t(bone);
    if (m_modelDirty[i]) {
        const int parent = m_skeleton->bones[i].parent;
        // The two flags of a bone are never both set, so the local transform is current here. The
        // recursion ends at the nearest ancestor with a current model transform, or at a root.
        m_model[i] = parent < 0 ? m_local[i] : MultiplyTransforms(GetBoneModel(parent), m_local[i]);
        m_modelDirty[i] = 0;
    }
    return m_model[i];
}

const QsTransform& Pose::GetBoneLocal(int bone) {
    const size_t i = size_t(bone);
    if (m_localDirty[i]) {
        const int parent = m_skeleton->bones[i].parent;
        // Undoes the parent: without rotation or scale, a parent at x = 5 and a bone at x = 7 give
        // a local x of 2.
        m_local[i] = parent < 0 ? m_model[i] : MultiplyTransforms(InvertTransform(GetBoneModel(parent)), m_model[i]);
        m_localDirty[i] = 0;
    }
    return m_local[i];
}

// Descendants keep their local transforms: make those current before the bone changes, then let their
// model transforms go.
void Pose::PrepareDescendants(int bone) {
    // Descendants come after their parents and before the bone's subtree end; only that stretch is looked at.
    const size_t end = m_subtreeEnd[size_t(bone)];
    std::vector<char>& below = m_below;
    std::fill(below.begin() + bone, below.begin() + std::ptrdiff_t(end), 0);
    below[size_t(bone)] = 1;
    for (size_t j = size_t(bone) + 1; j < end; ++j) {
        const int parent = m_skeleton->bones[j].parent;
        // Marks before the bone are left from earlier calls, so the index test must come first.
        // Rising order ensures that the parent's mark is already decided.
        if (parent >= bone && below[size_t(parent)]) {
            below[j] = 1;
            GetBoneLocal(int(j));
        }
    }
    // Needs its own pass: GetBoneLocal above may refresh a parent's model transform and clear its
    // flag, which would leave a value from before the write marked as current.
    for (size_t j = size_t(bone) + 1; j < end; ++j) {
        if (below[j]) {
            m_modelDirty[j] = 1;
        }
    }
}

QsTransform& Pose::AccessBoneLocal(int bone) {
    GetBoneLocal(bone);
    PrepareDescendants(bone);
    Touch();
    // Set after PrepareDescendants, which may bring this same model transform up to date for the
    // children. The flags and stamp are settled now, so a reference kept past later reads can
    // change the bone unnoticed.
    m_modelDirty[size_t(bone)] = 1;
    return m_local[size_t(bone)];
}

QsTransform& Pose::AccessBoneModel(int bone) {
    GetBoneModel(bone);
    PrepareDescendants(bone);
    Touch();
    m_localDirty[size_t(bone)] = 1;
    return m_model[size_t(bone)];
}

void Pose::SetBoneModel(int bone, const QsTransform& t) {
    // Must run before the new value is stored, as the children's local transforms are worked out
    // against the old one.
    PrepareDescendants(bone);
    Touch();
    const size_t i = size_t(bone);
    m_localDirty[i] = 1;
    m_model[i] = t;
    m_modelDirty[i] = 0;
}

const std::vector<QsTransform>& Pose::GetSyncedModelPose() {
    for (int i = 0; i < GetBoneCount(); ++i) {
        GetBoneModel(i);
    }
    return m_model;
}

void Pose::ApplyTranslationLocks() {
    for (int i = 0; i < GetBoneCount(); ++i) {
        if (m_skeleton->bones[size_t(i)].lockTranslation && size_t(i) < m_skeleton->referencePose.size()) {
            // Written through AccessBoneLocal so that the bones below move along with the
            // corrected one.
            AccessBoneLocal(i).translation = m_skeleton->referencePose[size_t(i)].translation;
        }
    }
}

void Pose::SampleAnimation(const AnimationBinding& binding, float time) {
    const Animation* animation = binding.animation;
    if (!animation) {
        return;
    }
    std::vector<QsTransform> tracks(animation->transformTrackCount);
    std::vector<float> floats(animation->floatTrackCount);
    animation->SampleTracks(time, tracks.data(), floats.data());
    // Stops at the shorter of tracks and binding; if two tracks name the same bone, the later one
    // wins.
    for (size_t t = 0; t < tracks.size() && t < binding.transformTrackToBone.size(); ++t) {
        const int bone = binding.transformTrackToBone[t];
        if (bone < 0 || bone >= GetBoneCount()) {
            continue;
        }
        QsTransform& local = AccessBoneLocal(bone);
        local = tracks[t];
        if (m_skeleton->bones[size_t(bone)].lockTranslation && size_t(bone) < m_skeleton->referencePose.size()) {
            local.translation = m_skeleton->referencePose[size_t(bone)].translation;
        }
    }
    for (size_t t = 0; t < floats.size() && t < binding.floatTrackToSlot.size(); ++t) {
        const int slot = binding.floatTrackToSlot[t];
        if (slot >= 0 && size_t(slot) < m_floats.size()) {
            m_floats[size_t(slot)] = floats[t];
        }
    }
}

void MapPose(const SkeletonMapper& mapper, Pose& poseA, Pose& poseB) {
    for (const SimpleMapping& mapping : mapper.simpleMappings) {
        if (mapping.boneA < 0 || mapping.boneA >= poseA.GetBoneCount() || mapping.boneB < 0 ||
            mapping.boneB >= poseB.GetBoneCount()) {
            continue;
        }
        // Mappings should list parents before children: writing a parent later carries an already
        // mapped child along with it, away from its mapped place.
        poseB.SetBoneModel(mapping.boneB,
                           MultiplyTransforms(poseA.GetBoneModel(mapping.boneA), mapping.aFromBTransform));
    }
}

}  // namespace physkit
