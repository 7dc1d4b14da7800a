// CNPCMoveBehavior: the movement of a human enemy.
#pragma once

#include "ai/behaviours/CreatureMoveBehavior.h"

// So far the creature base with the NPC's code, default flags and body; steering and tasks come with the NPC's
// movement.
class CNPCMoveBehavior : public CCreatureMoveBehavior {
public:
    explicit CNPCMoveBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_CREATURE) {}

    // COLLISION_IS_CREATURE, COLLISION_IS_NPC, COLLISION_IS_VISIBLE, COLLISION_USE_VISIBILITY,
    // COLLISIONS_EFFECTED_BY_EXPLOSIONS, COLLISION_IS_WALKER.
    uint32_t GetDefaultCollisionFlags() const override { return 0x1135; }
    CPhysicsCharacter* CreatePhysicsCharacter() override;
};
