// The bodies the NPC and flyer behaviours make: their character kind with the stored mass and force.
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "physics/PhysicsCharacterNPC.h"

CPhysicsCharacter* CNPCMoveBehavior::CreatePhysicsCharacter() {
    auto* character = new CNPCPhysicsCharacter(mass, this);
    character->CreateCharacterBody(maxForce);
    return character;
}

CPhysicsCharacter* CFlyerMovementBehavior::CreatePhysicsCharacter() {
    auto* character = new CFlyerPhysicsCharacter(mass, this);
    character->CreateCharacterBody(maxForce);
    return character;
}
