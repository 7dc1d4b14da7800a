// CNPCPhysicsCharacter and CFlyerPhysicsCharacter: the per-frame controllers of walking and flying creatures.
#pragma once

// Their movement behaviours call Step once per frame before the physics step with the wanted velocity. The
// NPC adds gravity, ground and platform motion and decaying hit impulses, and tells its owner when it starts
// to fall and when it lands; the flyer only adds its impulse, which fades by the damping. Main thread.

#include "physics/PhysicsCharacter.h"

// Creatures stand on the level, its dynamic parts and obstacles.
constexpr uint32_t kNPCGroundRayMask = 0x10018;

class CNPCPhysicsCharacter : public CPhysicsCharacter {
public:
    CNPCPhysicsCharacter(float massFactor, COwner* owner) : CPhysicsCharacter(massFactor, owner) {}

    // The support test, answered from the last one for 0.2 s of game time.
    bool IsOnGround() override;
    void AddImpulse(const Vec3& impulse, bool set, uint8_t priority) override;
    float GetMass() const override { return 10.0f * massFactor; }
    void Step(const Vec3& wanted);

    float lastSupportCheck = 0.0f;
    // Set while root motion moves the creature up and down: the body takes the vertical velocity it is given.
    uint8_t animationControlled = 0;
    bool alwaysOnGround = false;
    bool falling = false;
};

class CFlyerPhysicsCharacter : public CPhysicsCharacter {
public:
    // A flyer has no gravity: without a step its body stays where it is.
    CFlyerPhysicsCharacter(float massFactor, COwner* owner) : CPhysicsCharacter(massFactor, owner) {
        bodyGravityFactor = 0.0f;
    }

    bool IsOnGround() override { return false; }
    // Adds to all three components of the impulse (the third is verticalVelocity), at most 16 long.
    void AddImpulse(const Vec3& impulse, bool set, uint8_t priority) override;
    float GetMass() const override { return 10.0f * massFactor; }
    void Step(const Vec3& wanted);
};
