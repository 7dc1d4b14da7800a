// CWorld: the world object, its camera and its transform hierarchy.
#pragma once

// The init thread creates the one world and stores it in g_world, with g_worldHierarchy pointing at its
// transform hierarchy; the shutdown deletes it.
//
// Only what the application shell's start-up calls exists so far: construction and the default camera,
// as placeholders.

#include <cstdint>
#include <vector>

#include "core/Vec.h"
#include "world/TransformHierarchy.h"

class CEntity;

class CAgent;

class CWorld {
public:
    // Creates the physics world, the transform hierarchy and the lists.
    CWorld();
    // Creates the camera entity, adds it to the world and places it at (30, 10, 5).
    void CreateDefaultCamera();
    // The agent with this id, or null.
    CAgent* FindAgent(int32_t id) const;
    // Takes the agent out of the world's agents; the physics system controller it owned loses its owner pair.
    void UnregisterAgent(int32_t id);
    // The entity with the id, or null for an id without one.
    CEntity* GetEntity(int32_t id);
    // Frees the entity's id slot and queues it for deletion.
    void RemoveEntity(CEntity* entity);
    // Detaches the transform node from its parent.
    void UnparentTransform(int32_t transformId);
    // The linear velocity of the dynamic physics body bound to the transform node; false when it has none.
    bool GetDynamicBodyVelocity(int32_t transformId, Vec3& velocity);

    CTransformHierarchy m_hierarchy;
    // Stand-ins for the world's entity and agent tables: what GetEntity and FindAgent search by id.
    std::vector<CEntity*> m_standInEntities;
    std::vector<CAgent*> m_standInAgents;

    // Set by the physics layer: the owner map forgets an unregistered agent.
    static inline void (*s_onAgentUnregistered)(int32_t agentId) = nullptr;
};

class CEntitySkinnedMesh;
// The skinned mesh of the id in the world, or null (no world, no entity, or another kind of entity).
CEntitySkinnedMesh* WorldFindSkinnedMesh(int32_t id);

extern CWorld* g_world;
extern CTransformHierarchy* g_worldHierarchy;
