// CNPCMoveBehavior: the movement of a human enemy - steering, position interpolation, the orientation lock and
// the movement tasks the scripts give it.
#pragma once

#include "ai/SteeringAgent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/OrientationLock.h"

// A map object of the world's grid as debris avoidance sees it.
struct SDebrisObject {
    Vec3 boundsMin;
    Vec3 boundsMax;
    // A valid static-mesh entity with a physics object: only those push.
    bool pushes;
    // Its rigid body's mass and centre of mass.
    float mass;
    Vec3 centreOfMass;
};
using DebrisVisitor = void (*)(void* context, const SDebrisObject& object);

// What the NPC needs of its entity's animation and of the world's map objects; the world installs it. While a
// member is null the entity has no root motion (the NPC walks at its movement speed) and there is no debris.
struct SNPCMoveHooks {
    // Every map object of the grid cells that cover the box in x and y (clamped to the grid), each once.
    void (*forEachMapObject)(const Vec3& boxMin, const Vec3& boxMax, DebrisVisitor visit, void* context) = nullptr;
    // Whether the entity is a skinned mesh with an animation instance.
    bool (*hasRootMotion)(CEntityBase* entity) = nullptr;
    // The root motion's velocity over dt (only asked for dt > 0).
    Vec3 (*rootMotionVelocity)(CEntityBase* entity, float dt) = nullptr;
    // The same with the root's rotation over dt (w, x, y, z).
    void (*rootMotionDelta)(CEntityBase* entity, float dt, Vec3& velocity, Vec4& rotation) = nullptr;
    // Whether the entity's place was seen by the last view; an NPC only jumps ahead where nobody looks.
    bool (*isEntityVisible)(CEntityBase* entity) = nullptr;
};
extern SNPCMoveHooks g_npcMoveHooks;

// Stop reasons: the scripts' (AI 1, AI_ACTIVITY 4, AI_POSE 8) and the behaviour's own (2 animation control, 16
// interpolation, 32 pinned). The steering agent stays stopped while any is set.
enum ENPCStopReason : int32_t {
    STOP_AI = 1,
    STOP_ANIMATION_CONTROL = 2,
    STOP_AI_ACTIVITY = 4,
    STOP_AI_POSE = 8,
    STOP_INTERPOLATION = 16,
    STOP_PINNED = 32,
};

// The scripts' EAnimationControlFlags.
enum EAnimationControlFlags : int32_t {
    ANIMCONTROL_ALLOW_TURN = 1,
    ANIMCONTROL_CONTROL_Z = 2,
    ANIMCONTROL_CONTROL_TURN = 4,
    ANIMCONTROL_REPORT_COLLISIONS = 8,
};

// Modes: 0 steering (the steering agent gives yaw and local velocity), 1 animation control (root motion moves
// the creature), 2 interpolation (a timed glide to a point and heading). Main thread only.
class CNPCMoveBehavior : public CCreatureMoveBehavior {
public:
    enum EMode : int32_t { MODE_STEERING = 0, MODE_ANIMATION = 1, MODE_INTERPOLATION = 2 };

    explicit CNPCMoveBehavior(CAgent* owner);
    // The steering agent (and its link reservations) goes before the creature base.
    ~CNPCMoveBehavior() override = default;

    // --- Movement behaviour operations ---
    void Update() override;
    // After the body's step: blocked movement is reported (CREATURE_BLOCK_MOVEMENT, PHYSICS_BLOCK_MOVEMENT,
    // STEERING_OUT_OF_NAVMESH) at its rates, and an NPC stuck out of sight jumps ahead along its path.
    void PostPhysicsUpdate() override;
    void OnOrientationChanged() override;
    void OnRadiusChanged() override;
    void Pin(bool pin, uint32_t flags) override;
    // COLLISION_IS_CREATURE, COLLISION_IS_NPC, COLLISION_IS_VISIBLE, COLLISION_USE_VISIBILITY,
    // COLLISIONS_EFFECTED_BY_EXPLOSIONS, COLLISION_IS_WALKER.
    uint32_t GetDefaultCollisionFlags() const override { return 0x1135; }
    void AnimationControl(bool on, int32_t flags) override;
    bool IsUnderAnimationControl() const override { return (mode & MODE_ANIMATION) != 0; }
    int32_t TaskMove(const Vec3& target, int32_t moveFlags, float moveParameter, float inexactRadius) override;
    int32_t TaskCorrectPath(const Vec3& target) override;
    void TaskStop(int32_t reason) override;
    void TaskResume(int32_t reason) override;
    void TaskIdle() override;
    void LockOrientationToPosition(float x, float y, float z) override { lock.LockToPosition(x, y, z); }
    void LockOrientationToObject(CAgent* target) override;
    void SetLockOrientationShift(float x, float y, float z) override { lock.shift = Vec3{x, y, z}; }
    void SetDefaultLockOrientationShift(float x, float y, float z) override { lock.defaultShift = Vec3{x, y, z}; }
    void UnlockOrientation() override;
    void GetLockedTarget(Vec3& out) const override { out = lock.targetPosition; }
    bool IsOrientationLocked() const override { return lock.locked; }
    void InterpolatePosition(float x, float y, float z, float targetYaw, float time) override;
    bool IsInterpolatingPosition() const override { return mode == MODE_INTERPOLATION; }

    // --- Creature operations ---
    void ApproximateMovement(bool on) override { lock.approximateMovement = on; }
    CSteeringAgent* GetSteeringAgent() override { return &steering; }
    void GetSteeringForce(Vec3& out) const override;
    void SetCollisionGroup(uint32_t group) override;
    int32_t GetCollisionTestDefaultFlags() const override { return int32_t(steering.meshFlags); }
    // A creature stands in the way and a free place lies ahead on the path (1.5 to 100 in steps of 0.5).
    bool CanPerformCreatureEvasion() const override;
    void EnableTurningAnimations(bool a, bool b, bool c) override;
    bool IsTurning() const override;
    void SetTurningRate(float rate) override { steering.constants[TURNING_RATE] = rate; }
    void SetTargetingRate(float rate) override { lock.targetingRate = rate; }
    void SetMoveApproximationStaticConst(float value) override { lock.moveApproximationStaticConst = value; }
    void SetMoveApproximationDistanceConst(float value) override { lock.moveApproximationDistanceConst = value; }
    CPhysicsCharacter* CreatePhysicsCharacter() override;

    int32_t mode = MODE_STEERING;
    Vec3 interpolationTarget = {0.0f, 0.0f, 0.0f};
    float interpolationYaw = 0.0f;
    float interpolationTimeLeft = 0.0f;
    int32_t stopReasons = 0;
    Vec3 blockedPosition = {0.0f, 0.0f, 0.0f};
    bool blocked = false;
    float blockedRearmTime = 0.0f;
    float blockedSince = 0.0f;
    float nextBlockedReport = 0.0f;
    int32_t animationControlFlags = 0;
    COrientationLock lock;
    CSteeringAgent steering;

private:
    // Plans from the agent's grounded position to the goal already stored: 0 failed, 1 or 2 planned.
    int32_t PlanFromHere(bool inexact, float inexactRadius);
    // Plans from the grounded start to the goal and follows the new path from its beginning; false when no
    // path was found (the failure is reported).
    bool PlanAndStartPath();
    // The start grounded on the mesh into the steering agent; false (after the failure notice) without mesh.
    bool GroundStart();
    void UpdateSteering(float dt);
    void UpdateAnimationControl(float dt);
    // The root motion velocity of an animation-controlled creature kept on the mesh.
    Vec3 AnimationVelocity(const Vec3& motion, float dt);
    // A turned and shortened displacement from p that stays walkable: 10 to 60 degrees both ways.
    bool FindDeflection(const Vec3& p, const Vec2& displacement, Vec2& out) const;
    // Out of sight while following a path: the agent moves to the first point ahead where the body fits.
    bool Unstick();
    void UpdateInterpolation(float dt);
    void EndInterpolation();
    // The body's wanted velocity for this frame.
    void SetBodyVelocity(const Vec3& velocity);
};

// The NPC behaviour of the agent's behaviour, null for any other (flyers included).
CNPCMoveBehavior* AsNPC(CMovementBehavior* behavior);

// The scripts' CAgent.TaskSteer: starts the NPC's script steering with the function and the move flags; false
// for any other behaviour.
bool TaskSteer(CAgent* agent, const ScriptObject& function, int32_t flags);
void TaskNoSteer(CAgent* agent);
// Whether the point is accessible for the NPC's radius and flags (radius 0 and flags 0 for other agents); the
// flags' creature check leaves no creature out, the asking agent included.
bool IsLocationSafe(CAgent* agent, float x, float y, float z);
