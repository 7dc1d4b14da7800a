// CFlyerMovementBehavior: the movement of an airborne enemy - tasks, zone tracking and steering.
#pragma once

#include <cstdint>

#include "ai/FlyerZoneGraph.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/FlyerSteering.h"
#include "ai/behaviours/OrientationLock.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"

class CAreaTrigger;
class CFlyerZone;
class CTrigger;

enum EFlyerTask : int32_t {
    FLYER_TASK_NONE = 0,
    FLYER_TASK_IDLE = 1,
    FLYER_TASK_STEER_TO = 2,
    FLYER_TASK_FLY_AROUND_TARGET = 3,
    FLYER_TASK_RETURN_TO_ZONE = 4,
    FLYER_TASK_INTERPOLATE_POSITION = 5,
    FLYER_TASK_FOLLOW_ZONE_PATH = 6,
    FLYER_TASK_FOLLOW_ANIMPATH = 7,
    FLYER_TASK_SCRIPT_CONTROL = 8,
};

// Task flag bits: the task runs outside the zones; it holds a resource released at the next task; no
// environment check.
constexpr uint32_t kFlyerTaskOutsideZones = 0x1;
constexpr uint32_t kFlyerTaskHoldsResource = 0x2;
constexpr uint32_t kFlyerTaskNoEnvironmentCheck = 0x8;

// The planned path of FollowZonePath.
struct FlyerZonePath {
    CFlyerZone* goal = nullptr;
    float nextPlanTime = 0.0f;
    float nextCheckTime = 0.0f;
    // The current point; -1 after a failed plan.
    int32_t index = 0;
    Vec3 steerPoint = {0.0f, 0.0f, 0.0f};
    bool reached = false;
    CFlyerPathPoints points;
};

// A flyer lives in the flyer zones of one named group and keeps track of the zone it is in; it has no
// navigation mesh. Scripts give it one task at a time; every frame the active task adds steering contributions
// to a weighted sum, which becomes the control vector; the control vector drives the velocity, the velocity yaw,
// pitch and roll, and the result goes to its physics character. Scripts hear "AgentEvent" when a flight ends or
// is blocked and when the body is found inside the level ("FlyerHitEnviroment"). Main thread.
class CFlyerMovementBehavior : public CCreatureMoveBehavior {
public:
    // One record per task kind, reset when the task changes kind.
    struct SIdle {
        float height = -1.0f;
        float speed = 1.0f;
        float wanderUntil = 0.0f;
        float nextCheck = 0.0f;
        Vec3 wander = {0.0f, 0.0f, 0.0f};
    };
    struct SSteerTo {
        Vec3 target = {0.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        float lookAhead = 0.0f;
    };
    struct SFlyAround {
        int32_t targetId = 0;
        float radius = 0.0f;
        float height = 5.0f;
        float nextReplan = 0.0f;
        float orbitSpeed = 0.2f;
        uint32_t flags = 0;
        float nextDirectionCheck = 0.0f;
        bool pathInUse = false;
    };
    struct SInterpolate {
        Vec3 target = {0.0f, 0.0f, 0.0f};
        float targetYaw = 0.0f;
        float remaining = 0.0f;
        bool interpolating = false;
    };
    struct SFollowAnimpath {
        float progress = 0.0f;
        Vec3 offset = {0.0f, 0.0f, 0.0f};
        Vec4 rotation = {1.0f, 0.0f, 0.0f, 0.0f};
        int32_t pathId = 0;
        bool applyRotation = false;
        bool attached = false;
    };

    explicit CFlyerMovementBehavior(CAgent* owner);
    // Leaves its zone (also without a DetachPhysic) and frees the path.
    ~CFlyerMovementBehavior() override;

    // --- Base operations ---
    void Update() override;
    void PostPhysicsUpdate() override;
    void DetachPhysic(CWorld* world) override;
    void OnOrientationChanged() override;
    // COLLISION_IS_CREATURE, COLLISION_IS_NPC, COLLISION_IS_VISIBLE, COLLISION_USE_VISIBILITY,
    // COLLISIONS_EFFECTED_BY_EXPLOSIONS.
    uint32_t GetDefaultCollisionFlags() const override { return 309; }
    void AnimationControl(bool on, int32_t flags) override { animationControl = on ? uint32_t(flags) | 0x10u : 0u; }
    bool IsUnderAnimationControl() const override { return animationControl != 0; }
    void TaskStop(int32_t bits) override;
    void TaskResume(int32_t bits) override;
    void LockOrientationToPosition(float x, float y, float z) override;
    void LockOrientationToObject(CAgent* target) override;
    void SetLockOrientationShift(float x, float y, float z) override { lock.shift = Vec3{x, y, z}; }
    void SetDefaultLockOrientationShift(float x, float y, float z) override { lock.defaultShift = Vec3{x, y, z}; }
    void UnlockOrientation() override;
    void GetLockedTarget(Vec3& out) const override { out = lock.targetPosition; }
    bool IsOrientationLocked() const override { return lock.locked; }
    // The body's impulse velocity plus the output velocity.
    void GetVelocity(Vec3& out) const override;
    void InterpolatePosition(float x, float y, float z, float yaw, float time) override;
    bool IsInterpolatingPosition() const override;
    void GetSteeringForce(Vec3& out) const override { out = flight.steering.direction; }
    bool IsTurning() const override { return flight.turnRate > 0.05f || flight.turnRate < -0.05f; }
    void SetTurningRate(float rate) override { flight.turningRate = rate; }
    void SetTargetingRate(float rate) override { lock.targetingRate = rate; }
    void SetMoveApproximationStaticConst(float value) override { lock.moveApproximationStaticConst = value; }
    void SetMoveApproximationDistanceConst(float value) override { lock.moveApproximationDistanceConst = value; }
    void SetAimPitch(float pitch) override {
        aimPitch = pitch;
        flight.pitch = pitch;
    }
    CPhysicsCharacter* CreatePhysicsCharacter() override;

    // --- Script methods (CBehaviorFlyer) ---
    void AssignTask_Idle(float speed, float height);
    void AssignTask_Dodge();
    void AssignTask_SteerTo(float x, float y, float z, float speed, float lookAhead);
    void CorrectTask_SteerTo(float x, float y, float z);
    void AssignTask_FlyAroundTarget(int32_t targetId, float radius, float height, float orbitSpeed);
    void AssignTask_FollowAnimpath(float x, float y, float z, float qw, float qx, float qy, float qz, int32_t pathId,
                                   bool applyRotation, float startProgress);
    // Plans to the first zone the script function (zone id) -> bool accepts.
    bool AssignTask_PlotPathProcedural(const SCRawObject& function);
    bool AssignTask_PlotPath(ZoneAstar::CAstar::CAcceptor& acceptor);
    void AssignTask_ScriptControl(const SCRawObject& function);
    // The scripts' faces of the two above: any script value is passed on.
    bool ScriptAssignTask_PlotPathProcedural(ScriptObject function) { return AssignTask_PlotPathProcedural(function); }
    void ScriptAssignTask_ScriptControl(ScriptObject function) { AssignTask_ScriptControl(function); }
    // A negative maximum means speed multiplier x cruise speed.
    void LimitVelocity(float maximum);
    // The group the flyer may use; it leaves its zone (and finds it again at the next update).
    void SetZoneId(const char* group);
    // The group's name as set (a copy sharing the text).
    String GetZoneId() const { return zoneGroup; }
    // The trigger of the current zone; null with none.
    CTrigger* GetCurrentZone() const;
    // The same as the area trigger the scripts see (every zone is one); null with none.
    CAreaTrigger* ScriptGetCurrentZone() const;
    // 1 outside FollowAnimpath.
    float GetFollowAnimpathProgress() const;
    void SetSpeedMultiplier(float value) { flight.speedMultiplier = value; }
    void SetManeuverability(float value) { flight.maneuverability = value; }
    void OverrideMaxPitch(float value) { flight.maxPitch = value; }
    void SetPreferedFriendsSeparation(float weight, float near, float far);
    float GetCurrentTurningRate() const { return flight.turnRate; }

    // --- Tasks and zones ---
    // The kind's record and flags from their defaults; the old task's resource goes. Nothing for the same kind.
    void SetTask(EFlyerTask kind);
    // The active task from the assigned one: none while disabled, back to the zones when outside them (unless the
    // task runs outside), else the task.
    void RestoreTask();
    void ActivateTask(EFlyerTask kind);
    void LeaveZone();
    void EnterZone(CFlyerZone* zone);
    CFlyerZone* FindCurrentZone() const;

    EFlyerTask activeTask = FLYER_TASK_NONE;
    EFlyerTask assignedTask = FLYER_TASK_NONE;
    int32_t zoneId = -1;
    String zoneGroup;
    bool outsideZones = true;
    uint32_t disableBits = 0;
    uint32_t taskFlags = 0;
    uint32_t animationControl = 0;
    // Position, control, velocity, angles and steering; yaw, pitch, control and speeds mirror the creature's.
    SFlyerState flight;
    SIdle idle;
    SSteerTo steerTo;
    SFlyAround flyAround;
    SInterpolate interpolate;
    SFollowAnimpath animpath;
    ScriptObject scriptFunction;
    COrientationLock lock;
    FlyerZonePath zonePath;

    // --- Task steps (FlyerTasks.cpp) ---
    void StepIdle();
    void StepSteerTo();
    void StepFlyAroundTarget();
    void ReplanFlyAround();
    bool FindTargetPosition(int32_t agentId, Vec3& out) const;
    void StepReturnToZone();
    void StepInterpolatePosition(float dt);
    // False at the end of the path.
    bool StepFollowZonePath();
    bool AdvanceZonePath();
    void StartFollowAnimpath();
    void StepFollowAnimpath(float dt);
    void StepScriptControl();
    bool PlotPathToZone(CFlyerZone* from, CFlyerZone* to);
    bool PlotPathWithAcceptor(CFlyerZone* from, ZoneAstar::CAstar::CAcceptor& acceptor);

private:
    // Set when an event handler took the agent or this behaviour away: the update stops.
    bool agentLost = false;
    // "AgentEvent"; false when a handler took the agent away (stop at once).
    bool RaiseEvent(int32_t code, const char* text = nullptr);
    void ReleaseTaskResource();
    // Copies the creature's fields into the flight record and back.
    void LoadFlight();
    void StoreFlight();
    // Writes the rotation from yaw, pitch and roll to the agent.
    void ApplyOrientation();
    bool CheckEnvironment();
};
