// SPhysicsEntityHooks: what the physics layer asks about the entities and agents its bodies belong to.
#pragma once

// Bodies point back to their entity (CPhysicsEntityInfo::entity), and contact reports name the entity's agent.
// Entities and agents are the world's, above this layer, so they are opaque here and the world installs these
// at static initialisation (world/PhysicsEntityLink.cpp). While nothing is installed no entity has an agent.

#include <cstdint>

class CAgent;
class CEntity;

struct SPhysicsEntityHooks {
    // The entity's id (never null).
    int32_t (*entityId)(const CEntity* entity) = nullptr;
    // The id of the agent that controls the entity (never null), -1 for none.
    int32_t (*entityAgent)(const CEntity* entity) = nullptr;
    // The world's agent of an id, or null.
    CAgent* (*findAgent)(int32_t objectId) = nullptr;
};

extern SPhysicsEntityHooks g_physicsEntityHooks;

// The entity's id; 0 without an entity.
int32_t PhysicsEntityId(const CEntity* entity);
// The entity's agent id; -1 without an entity or an agent.
int32_t PhysicsEntityAgent(const CEntity* entity);
