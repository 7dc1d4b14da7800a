// IEntityWorld: the world entities and agents live in, as the libraries below it see it.
#pragma once

// The world (world/World.h) implements it; setting the game's world pointer makes it the current one. While
// there is none, nothing is found and nothing is removed. Main thread only.

#include <cstdint>

#include "core/Vec.h"

class CAgentBase;
class CEntityBase;
class CTransformHierarchy;

class IEntityWorld {
public:
    // The game's world, or null.
    static IEntityWorld* Current() { return s_current; }
    static void SetCurrent(IEntityWorld* world) { s_current = world; }

    // The entity of the id, null for a freed or unknown id.
    virtual CEntityBase* FindEntityById(int32_t id) const = 0;
    virtual CAgentBase* FindAgentById(int32_t id) const = 0;
    // Frees the id and queues the entity for deletion; one still in the world leaves it first.
    virtual void RemoveEntityFromWorld(CEntityBase* entity) = 0;
    // Detaches the transform node from its parent, keeping its world placement.
    virtual void UnparentTransform(int32_t transformId) = 0;
    // The linear velocity of the dynamic body of the entity holding the transform; false for none.
    virtual bool GetDynamicBodyVelocity(int32_t transformId, Vec3& velocity) = 0;

protected:
    ~IEntityWorld() = default;

private:
    static inline IEntityWorld* s_current = nullptr;
};

// The hierarchy entities' transform ids and the skeletons' attachment nodes live in: the game's world's, set with
// it; null before there is one.
extern CTransformHierarchy* g_worldHierarchy;
