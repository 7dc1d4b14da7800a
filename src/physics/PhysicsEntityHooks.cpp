// The entity hooks' table and the agent shorthand.
#include "physics/PhysicsEntityHooks.h"

SPhysicsEntityHooks g_physicsEntityHooks;

int32_t PhysicsEntityId(const CEntity* entity) {
    return entity && g_physicsEntityHooks.entityId ? g_physicsEntityHooks.entityId(entity) : 0;
}

int32_t PhysicsEntityAgent(const CEntity* entity) {
    return entity && g_physicsEntityHooks.entityAgent ? g_physicsEntityHooks.entityAgent(entity) : -1;
}
