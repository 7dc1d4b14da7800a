// CCreatureMoveBehavior: the base of the player, NPC and flyer behaviours - the character body, queued shapes,
// yaw and aim pitch, speeds, fall reports and the periodic visibility scan.
#pragma once

#include "ai/MovementBehavior.h"
#include "ai/Triggerable.h"
#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "physics/PhysicsCharacter.h"

class CSteeringAgent;

// The body is made by the class's CreatePhysicsCharacter at the first AttachPhysic; until then shape requests
// and pins are kept and applied there. Without a body every body operation is skipped and queries answer zero
// or false. Script events go out through the physics layer's "AgentEvent" call, always after the behaviour's
// own state is settled, and the behaviour stops when a handler took its agent away.
class CCreatureMoveBehavior : public CMovementBehavior, public CTriggerable, public CPhysicsCharacter::COwner {
public:
    // A shape request waiting for the body: kind 0 a capsule, 1 a cylinder.
    struct SShapeRequest {
        int32_t kind;
        uint32_t layerMask;
        float radius;
        float lower;
        float upper;
    };
    using CIdList = TDynArray<int32_t, TaggedAllocator<MEMTAG_DYNARRAY>>;

    // Who sees whom. Agent B is a candidate for observer A when B's visibility mask AND A's observe mask is
    // non-zero.
    struct SVisibility {
        float hearingRange = 0.0f;
        float visibilityRange = 0.0f;
        // The ids seen at the last scan, ascending.
        CIdList seen;
        float scanInterval = 1.0f;
        float nextScanTime = 0.0f;
        uint32_t visibilityMask = 0;
        uint32_t observeMask = 0;
    };

    CCreatureMoveBehavior(CAgent* owner, uint32_t typeCode);
    ~CCreatureMoveBehavior() override;

    // --- Base operations ---
    void Update() override;
    void PostPhysicsUpdate() override;
    void AttachPhysic(CWorld* world) override;
    void DetachPhysic(CWorld* world) override;
    void OnSpawn() override;
    void OnPositionChanged() override;
    void SetMaxForce(float force) override { maxForce = force; }
    void SetMass(float newMass) override;
    void Pin(bool pin, uint32_t flags) override;
    void GetYawOrientation(Vec4& out) const override;
    void GetPitchOrientation(Vec4& out) const override;
    void TaskIdle() override { controlState = Vec3{0.0f, 0.0f, 0.0f}; }
    void ApplyForce(const Vec3& force, bool replace, int32_t forceType) override;
    void GetVelocity(Vec3& out) const override;
    CTriggerable* GetTriggerable() override { return this; }
    void CreateCapsule(int32_t layerMask, float radius, float lower, float upper) override;
    void CreateCylinder(int32_t layerMask, float radius, float lower, float upper) override;
    void ClearCollisionShape() override;

    // --- Creature operations (defaults; the classes above override what they use) ---
    virtual void ApproximateMovement(bool on) { (void)on; }
    virtual CSteeringAgent* GetSteeringAgent() { return nullptr; }
    virtual void GetSteeringForce(Vec3& out) const { out = Vec3{0.0f, 0.0f, 0.0f}; }
    virtual void SetJumpStrength(float strength) { (void)strength; }
    virtual void SetCollisionGroup(uint32_t group) { (void)group; }
    virtual int32_t GetCollisionTestDefaultFlags() const { return 0; }
    virtual bool CanPerformCreatureEvasion() const { return false; }
    virtual void EnableTurningAnimations(bool a, bool b, bool c) {
        (void)a;
        (void)b;
        (void)c;
    }
    virtual void SetGravityMultiplier(float multiplier) { (void)multiplier; }
    virtual bool IsTurning() const { return false; }
    virtual void SetTurningRate(float rate) { (void)rate; }
    virtual void SetTargetingRate(float rate) { (void)rate; }
    virtual void SetMoveApproximationStaticConst(float value) { (void)value; }
    virtual void SetMoveApproximationDistanceConst(float value) { (void)value; }
    virtual void LookAt(int32_t entityId, const char* attachment, float blendTime) {
        (void)entityId;
        (void)attachment;
        (void)blendTime;
    }
    virtual void StopLookAt(float blendTime) { (void)blendTime; }
    virtual void SetAimPitch(float pitch) { aimPitch = pitch; }
    // The class's body (not yet in the world); null for none.
    virtual CPhysicsCharacter* CreatePhysicsCharacter() { return nullptr; }

    // --- The body's owner ---
    CPhysicsCharacter::SAgentRecord* GetAgentRecord() override;
    // Never called by the body: reports the body's velocity as VELOCITY_HIGH.
    void Unused() override;
    void OnLanded(float speed) override;
    void OnStartedFalling() override;

    // --- Script methods ---
    void SetMovementSpeed(float speed, float acceleration);
    void SetGhostMode(bool on);
    Vec3 ScriptGetSteeringForce() const;
    float GetVisibilityRange() const { return visibility.visibilityRange; }
    // The look-at of the entity's attachment, and its end, over the blend time.
    void EnableLookAt(int32_t entityId, const char* attachment, float blendTime) {
        LookAt(entityId, attachment, blendTime);
    }
    void DisableLookAt(float blendTime) { StopLookAt(blendTime); }
    void SetVisibilityMask(uint32_t mask) { visibility.visibilityMask = mask; }
    void SetVisibilityObserveMask(uint32_t mask) { visibility.observeMask = mask; }
    // Scans at the next update.
    void UpdateVisibility() { visibility.nextScanTime = 0.0f; }
    // Forgets what was seen: the next scan spots everything again, nothing vanishes.
    void ResetVisibility() { visibility.seen.Resize(0); }
    void SetVisibilityRange(float visibilityRange, float hearingRange);
    void SetUnlimitedVisibility(bool on);
    bool OnGround() const { return body && body->IsOnGround(); }
    // The scripts' readings (CBehaviorCreature): yaw and aim pitch in radians, the control state, the hearing
    // range, and whether the water keeps the character's body afloat.
    float GetYawOrientation() const { return yaw; }
    float GetAimPitch() const { return aimPitch; }
    Vec3 GetControlState() const { return controlState; }
    float GetHearingRange() const { return visibility.hearingRange; }
    bool InWater() const;

    // --- The agents manager's creature list ---
    // Observers with unlimited visibility: the newcomer goes into the seen list when this one looks for it and
    // it is not there yet; true when it went in (the caller raises AGENT_SPOTTED).
    bool NoticeCreature(const CAgent* newcomer);
    // True when the id was seen (the caller raises AGENT_VANISHED).
    bool ForgetCreature(int32_t agentId);
    // The periodic scan's work (now, whatever the time).
    void ScanVisibility();

    CPhysicsCharacter* body = nullptr;
    TDynArray<SShapeRequest, TaggedAllocator<MEMTAG_DYNARRAY>> pendingShapes;
    // Pins made before the body exists; the body gets them at attach.
    uint16_t pendingFreezeFlags = 0;
    SVisibility visibility;
    bool unlimitedVisibility = false;
    float yaw = 0.0f;
    float aimPitch = 0.0f;
    Vec3 controlState = {0.0f, 0.0f, 0.0f};
    float movementSpeed = 1.0f;
    float accelerationMultiplier = 1.0f;
    float mass = 1.0f;
    float maxForce = 10000.0f;
    bool addedToAgentsList = false;
    bool spawned = false;

protected:
    // The visibility scan when it is due (the player and NPC updates start with it).
    void UpdateVisibilityScan();
    CPhysicsCharacter::SAgentRecord agentRecord = {0, nullptr};
};

// The creature behaviour of the agent, null for any other.
CCreatureMoveBehavior* AsCreature(CMovementBehavior* behavior);
