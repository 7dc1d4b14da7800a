// Installs the rain's world hooks (render/RainSystem.h): the level mesh bounds, the map rays, the camera and
// the rain effect entities.
#include "physics/PhysicsWorld.h"
#include "render/RainSystem.h"
#include "world/World.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityCamera.h"
#include "world/entities/EntityStaticMesh.h"

namespace RainWorldLinkLocal {

// Answers the rain system's questions about the world and moves or hides its effect entities,
// through a hook table filled during static initialization. Without a world the queries return
// false and leave their outputs untouched, and the setters do nothing. The map bounds are those of
// the first static mesh in the level's entity list; later ones are not merged in.
bool MapMeshBounds(Vec3& min, Vec3& max) {
    if (!g_world) {
        return false;
    }
    for (CEntity* entity : g_world->m_levelEntities) {
        if (entity && entity->IsKind(ENTITY_STATIC_MESH)) {
            static_cast<CEntityStaticMesh*>(entity)->GetWorldBounds(min, max);
            return true;
        }
    }
    return false;
}

// Only fixed geometry shelters: the level and static meshes, not what may move away.
bool HighestFixedHit(const Vec3& from, const Vec3& to, uint32_t layerMask, float& z) {
    if (!g_world) {
        return false;
    }
    TDynArray<CPhysicsContactInfo, TaggedAllocator<MEMTAG_DYNARRAY>> hits;
    hits.Reserve(100);
    CPhysicsWorld::CastRayAll(Vec4{from.x, from.y, from.z, 0.0f}, &g_world->m_physics, layerMask, hits, false,
                              Vec4{to.x, to.y, to.z, 0.0f});
    bool found = false;
    for (const CPhysicsContactInfo& hit : hits) {
        const CEntity* entity = static_cast<const CEntity*>(hit.info.entity);
        // The ray may report several hits, so movable things are skipped one by one here and do
        // not hide the fixed geometry beneath them.
        if (!hit.Hit || !entity || !entity->IsKind(ENTITY_STATIC_MESH)) {
            continue;
        }
        // Hits are compared by height, not by distance along the ray: fixed hits at z 3 and 7 give
        // 7. The caller's z is not read before the first hit has set it, so it needs no starting
        // value.
        if (!found || hit.HitPos.z > z) {
            z = hit.HitPos.z;
            found = true;
        }
    }
    return found;
}

bool CameraPosition(Vec3& position) {
    CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    if (!camera) {
        return false;
    }
    position = camera->GetWorldPosition();
    return true;
}

// The entity must not be null; its transform id is read before anything is checked.
void SetLocalPosition(CEntity* entity, const Vec3& position) {
    const int32_t id = entity->GetTransformId();
    if (!g_world || id == TRANSFORM_INVALID_ID) {
        return;
    }
    // The setter takes position and rotation together, so the current local rotation is read back
    // and passed along to keep it.
    entity->SetLocalTransform(position, g_world->m_hierarchy.GetRecord(id).localRotation);
}

// Reaches direct children only: an emitter deeper in the hierarchy keeps its state. The entity
// itself is not changed.
void SetChildEmittersHidden(CEntity* entity, bool hidden) {
    const int32_t id = entity->GetTransformId();
    if (!g_world || id == TRANSFORM_INVALID_ID) {
        return;
    }
    const CTransformHierarchy& hierarchy = g_world->m_hierarchy;
    for (int32_t child = hierarchy.GetLinks(id).firstChild; child != TRANSFORM_INVALID_ID;
         child = hierarchy.GetLinks(child).nextSibling) {
        CEntity* emitter = static_cast<CEntity*>(hierarchy.GetEntity(child));
        if (emitter && emitter->IsKind(ENTITY_PARTICLE_EMITTER)) {
            emitter->SetVisible(!hidden);
        }
    }
}

struct CInstaller {
    CInstaller() {
        SRainWorldHooks& hooks = GetRainWorldHooks();
        hooks.mapMeshBounds = MapMeshBounds;
        hooks.highestFixedHit = HighestFixedHit;
        hooks.cameraPosition = CameraPosition;
        hooks.setLocalPosition = SetLocalPosition;
        hooks.setChildEmittersHidden = SetChildEmittersHidden;
    }
};
// Holds no data. Constructing it is what fills the table, so it must stay although nothing refers
// to it.
CInstaller g_installer;

}  // namespace RainWorldLinkLocal
