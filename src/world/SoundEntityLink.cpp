// Installs the sound engine's entity hooks (sound/SoundEntityHooks.h): sound instances follow world entities.
#include "sound/SoundEntityHooks.h"
#include "world/entities/Entity.h"
#include "world/World.h"

namespace SoundEntityLinkLocal {

// Plain functions pass the sound code's entity requests on to the world and its entities, and a
// static object's constructor stores them as function pointers in the hook table. Find turns an id
// into a pointer, null without a world or for an id that names nothing. The functions taking a
// pointer use it unchecked, so Find's answer has to be tested before it is passed on.
CEntity* Find(int32_t entityId) { return g_world ? g_world->GetEntity(entityId) : nullptr; }
int32_t TransformId(CEntity* entity) { return entity->GetTransformId(); }
// Reads g_world without a test, as RemoveEntity and BodyVelocity do: these three need a living
// world.
void UnparentTransform(int32_t transformId) { g_world->UnparentTransform(transformId); }
void RemoveFromWorld(CEntity* entity) { entity->RemoveFromWorld(); }
void RemoveEntity(CEntity* entity) { g_world->RemoveEntity(entity); }
bool IsInWorld(CEntity* entity) { return entity->IsInWorld(); }
Vec3 WorldPosition(CEntity* entity) { return entity->GetWorldPosition(); }
Vec4 WorldOrientation(CEntity* entity) { return entity->GetWorldOrientation(); }
void MarkCarriesSound(CEntity* entity) { entity->m_flags |= CEntity::FLAG_CARRIES_SOUND; }
bool BodyVelocity(int32_t transformId, Vec3& velocity) {
    return g_world->GetDynamicBodyVelocity(transformId, velocity);
}

struct CInstaller {
    CInstaller() {
        SSoundEntityHooks& hooks = g_soundEntityHooks;
        hooks.find = Find;
        hooks.transformId = TransformId;
        hooks.unparentTransform = UnparentTransform;
        hooks.removeFromWorld = RemoveFromWorld;
        hooks.removeEntity = RemoveEntity;
        hooks.isInWorld = IsInWorld;
        hooks.worldPosition = WorldPosition;
        hooks.worldOrientation = WorldOrientation;
        hooks.markCarriesSound = MarkCarriesSound;
        hooks.bodyVelocity = BodyVelocity;
    }
};
// Constructed during static initialisation, so the hooks get filled without a call from elsewhere.
CInstaller g_installer;

}  // namespace SoundEntityLinkLocal
