// CFlyerMovementBehavior: the movement of an airborne enemy.
#pragma once

#include "ai/behaviours/CreatureMoveBehavior.h"

// So far the creature base with the flyer's code, default flags and body; flight, zones and routes come with
// the flyer's movement.
class CFlyerMovementBehavior : public CCreatureMoveBehavior {
public:
    explicit CFlyerMovementBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_FLYER) {}

    // COLLISION_IS_CREATURE, COLLISION_IS_NPC, COLLISION_IS_VISIBLE, COLLISION_USE_VISIBILITY,
    // COLLISIONS_EFFECTED_BY_EXPLOSIONS.
    uint32_t GetDefaultCollisionFlags() const override { return 309; }
    CPhysicsCharacter* CreatePhysicsCharacter() override;
};
