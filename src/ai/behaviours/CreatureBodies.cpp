// The bodies the player, NPC and flyer behaviours make: their character kind with the stored mass and force.
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "ai/behaviours/PlayerMoveBehavior.h"
#include "physics/PhysicsCharacterNPC.h"

CPhysicsCharacter* CPlayerMoveBehavior::CreatePhysicsCharacter()
{
    auto* character = new CPlayerPhysicsCharacter(mass, &bodyOwner);
    character->CreateCharacterBody(maxForce);
    character->maxSpeed = movementSpeed;
    return character;
}

CPhysicsCharacter* CNPCMoveBehavior::CreatePhysicsCharacter()
{
    auto* character = new CNPCPhysicsCharacter(mass, this);
    character->CreateCharacterBody(maxForce);
    return character;
}

CPhysicsCharacter* CFlyerMovementBehavior::CreatePhysicsCharacter()
{
    auto* character = new CFlyerPhysicsCharacter(mass, this);
    character->CreateCharacterBody(maxForce);
    return character;
}
