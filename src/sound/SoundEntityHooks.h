// SSoundEntityHooks: how a sound instance follows and gives back the entity it is attached to.
#pragma once

// The sound engine sits below the world that owns entities, so it sees them only as opaque pointers and asks
// the world through this table, which the world installs at static initialisation (world/SoundEntityLink.cpp).
// While nothing is installed no entity is found, so instances keep their own position.

#include <cstdint>

#include "core/Vec.h"

class CEntity;

struct SSoundEntityHooks {
    // The live entity of an id (never 0), or null.
    CEntity* (*find)(int32_t entityId) = nullptr;
    // The entity's transform id; -1 when it has none.
    int32_t (*transformId)(CEntity* entity) = nullptr;
    // Detaches a transform from its parent, keeping its world placement.
    void (*unparentTransform)(int32_t transformId) = nullptr;
    void (*removeFromWorld)(CEntity* entity) = nullptr;
    // Frees the entity's id; the entity is deleted at the end of the frame.
    void (*removeEntity)(CEntity* entity) = nullptr;
    bool (*isInWorld)(CEntity* entity) = nullptr;
    Vec3 (*worldPosition)(CEntity* entity) = nullptr;
    // The world rotation, quaternion x, y, z, w.
    Vec4 (*worldOrientation)(CEntity* entity) = nullptr;
    // Marks the entity as carrying a sound.
    void (*markCarriesSound)(CEntity* entity) = nullptr;
    // The velocity of the dynamic body driving a transform; false when none does.
    bool (*bodyVelocity)(int32_t transformId, Vec3& velocity) = nullptr;
};

extern SSoundEntityHooks g_soundEntityHooks;
