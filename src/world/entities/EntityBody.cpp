// CEntity's answers about its animated body, as the AI and the animation ask them through the entity base.
#include "anim/AnimatedSkeleton.h"
#include "core/TransformHierarchy.h"
#include "entity/EntityWorld.h"
#include "platform/physkit/PhysKitPose.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

void CEntity::SetBehaviourTransform(const Vec3& position, const Vec4& rotation, bool direct) {
    // A behaviour's per-frame write to a skinned mesh goes straight into its hierarchy node.
    const int32_t node = GetTransformId();
    if (direct && IsKind(ENTITY_SKINNED_MESH) && g_worldHierarchy && node >= 0 && node < g_worldHierarchy->GetCount()) {
        g_worldHierarchy->SetLocalTransform(node, position, rotation);
        return;
    }
    SetLocalTransform(position, rotation);
}

bool CEntity::GetRagdollBounds(Vec3& min, Vec3& max) const {
    // Only a skinned mesh with a ragdoll has one: the box of its bodies' centres of mass.
    if (!IsKind(ENTITY_SKINNED_MESH)) return false;
    const CSkinnedMeshRagdoll* ragdoll = static_cast<const CEntitySkinnedMesh*>(this)->m_ragdoll;
    if (!ragdoll || !ragdoll->IsValid()) return false;
    const BoundingBox box = ragdoll->GetBoneBounds(0);
    min = box.min;
    max = box.max;
    return true;
}

bool CEntity::GetRootBoneRotation(Vec4& xyzw) const {
    CAnimAnimatedSkeleton* skeleton = GetAnimatedSkeleton();
    physkit::Pose* pose = skeleton ? skeleton->GetPose() : nullptr;
    if (!pose || pose->GetBoneCount() < 1) return false;
    const physkit::Quaternion& q = pose->GetBoneModel(0).rotation;
    xyzw = Vec4{q.x, q.y, q.z, q.w};
    return true;
}

bool CEntity::GetAttachmentWorldPosition(const String& name, Vec3& position) {
    if (name.IsEmpty()) return CEntityBase::GetAttachmentWorldPosition(name, position);
    // Only skinned meshes and proxies (through their model's animation) have attachments.
    if (!IsKind(ENTITY_SKINNED_MESH) && !IsKind(ENTITY_PROXY)) return false;
    const int32_t transformId = GetAttachmentTransformId(name);
    if (transformId < 0 || !g_worldHierarchy || transformId >= g_worldHierarchy->GetCount()) return false;
    g_worldHierarchy->UpdateTransform(transformId);
    const float* world = g_worldHierarchy->GetRecord(transformId).world;
    position = Vec3{world[12], world[13], world[14]};
    return true;
}

CAnimAnimatedSkeleton* CEntity::GetAnimatedSkeleton() const {
    if (!IsKind(ENTITY_SKINNED_MESH)) return nullptr;
    return static_cast<const CEntitySkinnedMesh*>(this)->m_animatedSkeleton;
}
