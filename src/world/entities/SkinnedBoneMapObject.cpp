// The bone map object: position and box from the ragdoll body of its bone, registration in the world's grid.
#include "world/entities/SkinnedBoneMapObject.h"

#include "physics/PhysicsServices.h"
#include "world/World.h"
#include "world/entities/EntityMesh.h"
#include "world/physics/PhysicsRagdoll.h"

namespace SkinnedBoneMapObjectLocal {

// The ragdoll body's bone for an animation bone of the mesh; -1 without a ragdoll.
int RagdollBone(const CSkinnedMeshRagdoll* ragdoll, int32_t bone) {
    return (ragdoll && ragdoll->IsValid()) ? ragdoll->GetRagdollBoneForAnimBone(bone) : -1;
}

}  // namespace SkinnedBoneMapObjectLocal

CSkinnedBoneMapObject::CSkinnedBoneMapObject(CEntitySkinnedMesh* skinnedMesh, int32_t bone)
    : meshId(skinnedMesh ? skinnedMesh->GetId() : 0), mesh(skinnedMesh), boneIndex(bone) {
    checkInterval = kCheckInterval;
}

CSkinnedBoneMapObject::~CSkinnedBoneMapObject() { Unregister(); }

CSkinnedBoneMapObject* CSkinnedBoneMapObject::Create(CEntitySkinnedMesh* mesh, int32_t bone) {
    return mesh ? new CSkinnedBoneMapObject(mesh, bone) : nullptr;
}

CEntitySkinnedMesh* CSkinnedBoneMapObject::Mesh() const {
    // Entity ids are never reused: a different answer (or none) means the world deleted the mesh.
    if (g_world && g_world->GetEntity(meshId) != mesh) return nullptr;
    return mesh;
}

Vec3 CSkinnedBoneMapObject::GetPosition() const {
    const CEntitySkinnedMesh* skinned = Mesh();
    const CSkinnedMeshRagdoll* ragdoll = skinned ? skinned->m_ragdoll : nullptr;
    const int body = SkinnedBoneMapObjectLocal::RagdollBone(ragdoll, boneIndex);
    Vec3 position = registeredPosition;
    if (body >= 0) ragdoll->GetBonePosition(body, position);
    return position;
}

CEntity* CSkinnedBoneMapObject::GetEntity() const { return Mesh(); }

void CSkinnedBoneMapObject::GetBounds(Vec3& min, Vec3& max) const {
    const CEntitySkinnedMesh* skinned = Mesh();
    const CSkinnedMeshRagdoll* ragdoll = skinned ? skinned->m_ragdoll : nullptr;
    const int body = SkinnedBoneMapObjectLocal::RagdollBone(ragdoll, boneIndex);
    BoundingBox box;
    box.MakeEmpty();
    if (body >= 0) ragdoll->GetBoneBodyBounds(body, box);
    min = box.min;
    max = box.max;
}

void CSkinnedBoneMapObject::Register() {
    if (registered) return;
    registered = true;
    GetEntityMapObjectGrid().AddObject(this);
}

void CSkinnedBoneMapObject::Unregister() {
    if (!registered) return;
    registered = false;
    GetEntityMapObjectGrid().RemoveObject(this);
}

void CSkinnedBoneMapObject::Update() {
    const float now = GetPhysicsServices().gameTime();
    if (!(now > nextCheckTime)) return;
    GetEntityMapObjectGrid().UpdateObject(this);
    nextCheckTime = now + checkInterval;
}
