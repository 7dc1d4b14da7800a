// Agents: the world's moving objects, as far as the AI reads and writes them.
#pragma once

#include <cstdint>

#include "ai/MovementBehavior.h"
#include "core/Vec.h"

// An agent is a world object with an id, an entity to draw (may be null) and a movement behaviour. The
// player controls one agent at a time: its behaviour reads the input manager once per frame. The world
// owns its agents and finds them by id. Main thread only.

class CEntity;

// Collision flag bits of an agent (what zones and proximity queries test).
enum EAgentCollisionFlags : uint32_t {
    COLLISION_IS_CREATURE = 1,
    COLLISION_IS_PLAYER = 2,
    COLLISION_IN_PROXIMITY_LIST = 8,  // set while the agent is in the agents manager's proximity list
    COLLISION_IS_VISIBLE = 16,
};

class CAgent {
public:
    // Writes the agent's position raised by its height offset, and its rotation, to its entity.
    void ApplyTransformToEntity(int32_t flags);

    int32_t id = 0;
    CEntity* entity = nullptr;
    CMovementBehavior* movement = nullptr;
    float heightOffset = 0.0f;  // the foot IK lowers or raises the drawn body by this
    // Set while the behaviour wants its Update every frame (the world's per-frame agents).
    bool updatedEveryFrame = false;
    // Stand-in until agents move their entities: how often the transform was applied.
    int32_t m_standInTransformApplies = 0;

    // What zones and proximity queries read until the world's agents carry them themselves.
    Vec3 position = {0.0f, 0.0f, 0.0f};
    float radius = 0.5f;
    float height = 1.8f;
    // The collision cylinder's bottom is the position's z raised by this.
    float collisionVerticalOffset = 0.0f;
    uint32_t collisionFlags = 0;
    // Where the agent stood when the proximity list last saw it; the list is sorted by its x.
    Vec3 recordedPosition = {0.0f, 0.0f, 0.0f};
};

// Moves the agent and its entity to the position and orientation (w, x, y, z) and hands the orientation to its
// movement behaviour (what path animators do to the agents they carry).
void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation);
