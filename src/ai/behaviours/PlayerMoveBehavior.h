// CPlayerMoveBehavior: the movement of the creature the player controls.
#pragma once

#include "ai/behaviours/CreatureMoveBehavior.h"
#include "physics/PhysicsCharacterPlayer.h"

// So far the creature base with the player's code, default flags and body; the controls and the player's own
// movement come with the player's movement.
class CPlayerMoveBehavior : public CCreatureMoveBehavior {
public:
    explicit CPlayerMoveBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_PLAYER_CREATURE), bodyOwner(this)
    {
    }

    // COLLISION_IS_CREATURE, 0x2, COLLISION_IS_VISIBLE, COLLISIONS_EFFECTED_BY_EXPLOSIONS, COLLISION_IS_WALKER.
    uint32_t GetDefaultCollisionFlags() const override { return 0x1113; }
    CPhysicsCharacter* CreatePhysicsCharacter() override;

private:
    // The player's body asks its owner for the landing velocity too; it reaches the behaviour through this.
    struct SBodyOwner : CPlayerPhysicsCharacter::COwner {
        explicit SBodyOwner(CPlayerMoveBehavior* behavior) : self(behavior) {}
        CPhysicsCharacter::SAgentRecord* GetAgentRecord() override { return self->GetAgentRecord(); }
        void Unused() override { self->Unused(); }
        void OnLanded(float speed) override { self->OnLanded(speed); }
        void OnStartedFalling() override { self->OnStartedFalling(); }
        CPlayerMoveBehavior* self;
    };
    SBodyOwner bodyOwner;
};
