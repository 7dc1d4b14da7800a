// CPlayerMoveBehavior: the movement of the creature the player controls.
#pragma once

#include "ai/behaviours/CreatureMoveBehavior.h"
#include "core/String.h"
#include "physics/PhysicsCharacterPlayer.h"

// The controls turn the view (yaw and a pitch clamped short of straight up or down) and become a smoothed
// local velocity (x strafe, y forward, in units of the movement speed); the update hands it to the body as a
// world velocity. A scripted look-at can take the view angles over for a while and blend back. dt is the game
// frame time, so nothing accelerates while the game is paused.
class CPlayerMoveBehavior : public CCreatureMoveBehavior {
public:
    // The scripted look-at: the entity (0 none) or its attachment, blended in and out.
    struct SLookAt {
        int32_t targetId = 0;
        String attachment;
        // Per second: positive blends in, negative blends out.
        float blendRate = 0.0f;
        float blendFactor = 0.0f;
        float startYaw = 0.0f;
        float startPitch = 0.0f;
    };

    static constexpr float kMaxPitch = 1.553343f;  // 89 degrees

    explicit CPlayerMoveBehavior(CAgent* owner)
        : CCreatureMoveBehavior(owner, BEHAVIOR_PLAYER_CREATURE), bodyOwner(this) {}

    void Update() override;
    void OnOrientationChanged() override;
    // COLLISION_IS_CREATURE, 0x2, COLLISION_IS_VISIBLE, COLLISIONS_EFFECTED_BY_EXPLOSIONS, COLLISION_IS_WALKER.
    uint32_t GetDefaultCollisionFlags() const override { return 0x1113; }
    bool ApplyInput(const CPlayerControls& controls) override;
    void SetJumpStrength(float strength) override;
    void SetGravityMultiplier(float multiplier) override;
    void LookAt(int32_t entityId, const char* attachment, float blendTime) override;
    void StopLookAt(float blendTime) override;
    void SetAimPitch(float pitch) override;
    CPhysicsCharacter* CreatePhysicsCharacter() override;

    // The move velocity of the frame the player lands (world space): the landing speed beyond the movement
    // speed is left to the body as a carried impulse.
    Vec3 GetLandingVelocity();

    CPlayerPhysicsCharacter* PlayerBody() const { return static_cast<CPlayerPhysicsCharacter*>(body); }

    float pitchAccumulator = 0.0f;
    float yawAccumulator = 0.0f;
    // Summed without limit; nothing reads it yet.
    float thirdAccumulator = 0.0f;
    int32_t airborne = 0;
    bool jumpRequested = false;
    // A jump needs the key released on the ground first.
    bool jumpLatch = false;
    Vec2 groundVelocity = {0.0f, 0.0f};
    Vec2 localVelocity = {0.0f, 0.0f};
    float landingTime = 0.0f;
    float jumpStrength = 0.0f;
    SLookAt lookAt;

private:
    void BlendLookAt(float dt);
    // The local velocity turned by the agent's rotation and scaled by the movement speed.
    Vec3 LocalToWorldVelocity() const;

    // The player's body asks its owner for the landing velocity too; it reaches the behaviour through this.
    struct SBodyOwner : CPlayerPhysicsCharacter::COwner {
        explicit SBodyOwner(CPlayerMoveBehavior* behavior) : self(behavior) {}
        CPhysicsCharacter::SAgentRecord* GetAgentRecord() override { return self->GetAgentRecord(); }
        void Unused() override { self->Unused(); }
        void OnLanded(float speed) override { self->OnLanded(speed); }
        void OnStartedFalling() override { self->OnStartedFalling(); }
        Vec3 GetLandingVelocity() override { return self->GetLandingVelocity(); }
        CPlayerMoveBehavior* self;
    };
    SBodyOwner bodyOwner;
};
