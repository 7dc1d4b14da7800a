// The physics proxy entity: world membership, placement and the owner's attachments.
#include "world/entities/EntityProxy.h"

#include "anim/AnimatedSkeleton.h"
#include "world/World.h"
#include "world/entities/EntityStaticMesh.h"
#include "world/physics/PhysicsSystemSkeleton.h"

namespace EntityProxyLocal {

// Transform nodes of proxies made without a world, unique while the program runs.
int32_t NextDetachedTransformId() {
    static int32_t next = -1;
    return ++next;
}

}  // namespace EntityProxyLocal

CEntityProxy::CEntityProxy(IPhysicsSkeletonSource* ownerSource) : CEntity(ENTITY_PROXY), owner(ownerSource) {
    if (m_id == ENTITY_INVALID_ID) {
        m_id = NextStandInEntityId();  // no world: the physics layer still tells its pieces apart by id
    }
}

int32_t CEntityProxy::GetAttachmentTransformId(const String& name) {
    if (attachmentLock != 0 || !owner) {
        return TRANSFORM_INVALID_ID;
    }
    CAnimAnimatedSkeleton* skeleton = owner->GetAnimatedSkeleton();
    return skeleton ? skeleton->GetAttachmentTransformId(name) : TRANSFORM_INVALID_ID;
}

void CEntityProxy::SetLocalTransform(const Vec3& position, const Vec4& rotation) {
    worldPosition = position;
    worldRotation = rotation;
    CEntity::SetLocalTransform(position, rotation);
}

void CEntityProxy::AddToWorld() {
    if (g_world) {
        CEntity::AddToWorld(g_world);
        CEntity::SetLocalTransform(worldPosition, worldRotation);
        return;
    }
    m_detachedInWorld = true;
    if (m_transformId < 0) {
        m_transformId = EntityProxyLocal::NextDetachedTransformId();
    }
}

void CEntityProxy::RemoveFromWorld() {
    if (g_world) {
        CEntity::RemoveFromWorld(g_world);
    }
    m_detachedInWorld = false;
}

bool CEntityProxy::InWorld() const { return g_world ? IsInWorld() : m_detachedInWorld; }
