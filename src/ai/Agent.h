// Agents and their movement behaviours, as far as the player's input drives them.
#pragma once

#include <cstdint>

#include "core/Vec.h"

// An agent is a world object with an id, an entity to draw (may be null) and a movement behaviour. The
// player controls one agent at a time: its behaviour reads the input manager once per frame. The world
// owns its agents and finds them by id. Main thread only.

class CEntity;
class CInputManager;

class CMovementBehavior {
public:
    // Type bits of a behaviour.
    static constexpr uint32_t kTypeCreature = 1;

    virtual ~CMovementBehavior();

    // The player movement behaviour takes this frame's look output, movement vector and action states
    // from the input manager; other behaviours ignore it and return false.
    virtual bool ApplyInput(CInputManager* input);
    // Creature behaviours drop their pending movement; others do nothing.
    virtual void ClearMoveRequest();
    // The per-frame step before and after the physics step (the world's tick calls them).
    virtual void Update();
    virtual void PostUpdate();
    // Adds (true) or removes (false) freeze flags on the behaviour's physics character.
    virtual void SetFrozen(bool frozen, uint16_t flags);

    uint32_t typeBits = 0;
};

class CCreatureMoveBehavior : public CMovementBehavior {
public:
    CCreatureMoveBehavior() { typeBits = kTypeCreature; }

    void ClearMoveRequest() override;
    void SetFrozen(bool frozen, uint16_t flags) override;

    Vec3 pendingMove = {0.0f, 0.0f, 0.0f};
    uint16_t freezeFlags = 0;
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
};

// Moves the agent and its entity to the position and orientation (w, x, y, z) and hands the orientation to its
// movement behaviour (what path animators do to the agents they carry).
void AgentMoveTo(CAgent* agent, const Vec3& position, const Vec4& orientation);
