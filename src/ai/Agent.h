// Agents: the world's moving objects, as far as the AI reads and writes them.
#pragma once

#include <cstdint>

#include "ai/MovementBehavior.h"
#include "core/Vec.h"

// An agent is a world object with an id, an entity to draw (may be null) and a movement behaviour. The
// player controls one agent at a time: its behaviour reads the input manager once per frame. The world
// owns its agents and finds them by id. Main thread only.

class CEntity;
class CWorld;

// Collision flag bits of an agent (what zones and proximity queries test).
enum EAgentCollisionFlags : uint32_t {
    COLLISION_IS_CREATURE = 1,
    COLLISION_IS_PLAYER = 2,
    COLLISION_IS_NPC = 4,
    COLLISION_IN_PROXIMITY_LIST = 8,  // set while the agent is in the agents manager's proximity list
    COLLISION_IS_VISIBLE = 16,
    COLLISION_USE_VISIBILITY = 32,  // the creature's periodic visibility scan runs
    COLLISION_IS_USABLE = 0x40,
    COLLISION_IS_PICKABLE = 0x80,
    COLLISIONS_EFFECTED_BY_EXPLOSIONS = 0x100,
    COLLISION_PARENTED = 0x200,
    COLLISION_GHOST = 0x400,
    COLLISION_IS_WALKER = 0x1000,
    COLLISION_UNLINKED = 0x2000,  // the agent no longer writes its entity's transform
};

// Any of these bits puts an agent into the proximity list.
constexpr uint32_t kProximityListFlags = 0x10C7;
// The bits a behaviour change replaces by the new behaviour's defaults.
constexpr uint32_t kBehaviorOwnedFlags = 0x1135;

class CAgent {
public:
    CAgent() = default;
    // An agent with a behaviour of the code (none for an unknown code): its per-frame flag and collision flags
    // are the behaviour's answers.
    CAgent(int32_t agentId, uint32_t behaviorCode);
    // Deletes a behaviour the agent made itself and leaves the proximity list.
    ~CAgent();
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    // Replaces the behaviour by one of the code (nothing for the current code or an unknown one): the old one
    // is detached from the world and retired, the new one attached; returns whether it changed.
    bool ChangeBehavior(uint32_t newCode, CWorld* world);
    // Stores the flags; joins or leaves the proximity list when any of kProximityListFlags becomes set or clear.
    void SetCollisionFlags(uint32_t flags);
    // The entity's position, else the agent's.
    Vec3 GetCenterOfMass() const;
    // Writes the agent's position raised by its height offset, and its rotation, to its entity (not while
    // unlinked); an agent in the proximity list that moved then updates its trigger contacts.
    void ApplyTransformToEntity(int32_t flags);
    // Nothing of the static level between both positions raised by 1.5.
    static bool TestVisibility(const CAgent* observer, const CAgent* target);

    int32_t id = 0;
    CEntity* entity = nullptr;
    CMovementBehavior* movement = nullptr;
    float heightOffset = 0.0f;  // the foot IK lowers or raises the drawn body by this
    // Set while the behaviour wants its Update every frame (the world's per-frame agents).
    bool updatedEveryFrame = false;
    // How often a transform write was asked for (the foot IK's tests count them).
    int32_t m_standInTransformApplies = 0;

    Vec3 position = {0.0f, 0.0f, 0.0f};
    Vec4 rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    float radius = 0.5f;
    float height = 1.8f;
    // The collision cylinder's bottom is the position's z raised by this.
    float collisionVerticalOffset = 0.0f;
    uint32_t collisionFlags = 0;
    // Where the agent stood when the proximity list last saw it; the list is sorted by its x.
    Vec3 recordedPosition = {0.0f, 0.0f, 0.0f};

private:
    // Set when the constructor made the behaviour: only then does the agent delete it.
    bool ownsMovement = false;
};

// Moves the agent and its entity to the position and orientation (w, x, y, z) and hands the orientation to its
// movement behaviour (what path animators do to the agents they carry).
void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation);
