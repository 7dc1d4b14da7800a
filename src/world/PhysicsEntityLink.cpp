// Installs the physics layer's entity hooks (physics/PhysicsEntityHooks.h): contacts name the entities' agents.
#include "physics/PhysicsEntityHooks.h"
#include "world/entities/Entity.h"
#include "world/World.h"

namespace PhysicsEntityLinkLocal {

int32_t EntityId(const CEntity* entity) { return entity->GetId(); }
int32_t EntityAgent(const CEntity* entity) { return entity->GetAgent(); }
CAgent* FindAgent(int32_t objectId) { return g_world ? g_world->FindAgent(objectId) : nullptr; }

struct CInstaller {
    CInstaller() {
        g_physicsEntityHooks.entityId = EntityId;
        g_physicsEntityHooks.entityAgent = EntityAgent;
        g_physicsEntityHooks.findAgent = FindAgent;
    }
};
CInstaller g_installer;

}  // namespace PhysicsEntityLinkLocal
