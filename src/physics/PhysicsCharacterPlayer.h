// CPlayerPhysicsCharacter: the player's character body and its per-frame controller.
#pragma once

// The player's movement behaviour calls Step once per frame before the physics step with the wanted velocity
// from the input, a direction of its own and the jump request. The controller adds gravity, jumps, moving
// platforms, air control, impulses and speed limits, reports heavy landings, and keeps a position
// interpolated inside the current physics step for the camera. Main thread.

#include "core/Vec.h"
#include "physics/PhysicsCharacter.h"

class CPlayerPhysicsCharacter : public CPhysicsCharacter {
public:
    // The player's movement behaviour: the character's owner, with the landing adjustment.
    class COwner : public CPhysicsCharacter::COwner {
    public:
        // The movement velocity (world space) to use on the frame the player lands; it may give the
        // character an active impulse for the part of the landing speed beyond the behaviour's own speed.
        virtual Vec3 GetLandingVelocity() { return Vec3{0.0f, 0.0f, 0.0f}; }
    };

    CPlayerPhysicsCharacter(float massFactor, COwner* owner)
        : CPhysicsCharacter(massFactor, owner), playerOwner(owner) {}

    void PostStep() override;
    // The interpolated position with "p_interpolate_player_pos" 1, else the body's.
    Vec3 GetPosition() const override;
    void SetPosition(const Vec3& position) override;
    void AddImpulse(const Vec3& impulse, bool set, uint8_t priority) override;
    float GetMass() const override { return massFactor; }
    // wanted: horizontal input velocity; up: the wanted vertical velocity.
    virtual void Step(const Vec2& wanted, float up, const Vec3& direction, bool jump);

    void SetImpulse(float x, float y);

    COwner* playerOwner;
    float jumpSpeed = 0.0f;
    Vec3 steerReference = {0.0f, 0.0f, 0.0f};
    float gravityScale = 1.0f;
    float jumpTime = -1.0f;
    Vec3 physicsPosition = {0.0f, 0.0f, 0.0f};
    Vec3 previousPosition = {0.0f, 0.0f, 0.0f};
    Vec3 interpolatedPosition = {0.0f, 0.0f, 0.0f};
    float fallSpeed = 0.0f;
};
