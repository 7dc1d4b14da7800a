// CSteeringAgent: an NPC's path-following agent - its notifications as script events, and the per-frame blend
// of steering behaviours into a heading and a desired local velocity.
#pragma once

#include <cstdint>

#include "ai/PathfindAgent.h"
#include "core/ScriptHandle.h"
#include "core/Vec.h"
#include "physics/PhysicsServices.h"
#include "script/host/ScriptObject.h"

// The steering constants (scripts' ESteeringConstants); index 11 has no script name.
enum ESteeringConstants : int32_t {
    SPEED_MULTIPLIER = 0,
    DECELERATION_DISTANCE = 1,
    TURNING_RATE = 2,
    BASE_STEERING_WEIGHT = 3,
    ACCELERATION = 4,
    AVOID_WALLS_DIST = 5,
    MAX_DESIRED_MOVESPEED = 6,
    IMPORTANCE_PATHFOLLOW = 7,
    IMPORTANCE_AVOIDWALLS = 8,
    IMPORTANCE_AVOIDAGENTS = 9,
    IMPORTANCE_AVOIDDEBRIS = 10,
    IMPORTANCE_SIDESTEP = 11,
    BLENDED_TURNS_MIN_ANGLE = 12,
    STEERING_CONSTANT_COUNT = 13,
};

// The scripts' EAgentMoveFlags of a movement task.
enum EAgentMoveFlags : uint32_t {
    MOVE_NO_RUN = 1,
    MOVE_NO_SMOOTH = 2,
    MOVE_DONT_USE_NAVMESH = 4,
    MOVE_ALLOW_INEXECT = 8,
    MOVE_LINE_TEST = 32,
};

enum ESteeringFlags : uint32_t {
    STEERING_STOPPED = 1,
    STEERING_LOCKED = 2,
    STEERING_QUARTER_TURNS = 4,
    STEERING_HALF_TURNS = 8,
    STEERING_BLENDED_TURNS = 16,
    STEERING_SCRIPT = 32,
    STEERING_NO_ANIMTURN_ON_MOVE = 64,
    STEERING_SIDESTEPS = 128,
    STEERING_TURN_ANIMATIONS = STEERING_QUARTER_TURNS | STEERING_HALF_TURNS | STEERING_BLENDED_TURNS,
};

// One frame's blend of the steering behaviours: weighted means of directions and of speed factors.
struct SSteeringBlend {
    enum EFlags : uint32_t { OFF_NAVMESH = 1, BETWEEN_WALLS = 2, DECELERATING = 4, TARGET_BEHIND = 8 };

    // A non-positive weight adds nothing; the first positive one takes its value unchanged.
    void AddDirection(const Vec2& d, float w);
    void AddSpeed(float s, float w);
    bool HasDirection() const;

    Vec2 direction{0.0f, 0.0f};
    float directionWeight = 0.0f;
    float speed = 1.0f;
    float speedWeight = 0.0f;
    uint32_t flags = 0;
};

// "AgentEvent"(agent id, code, argument) on the scripts' root table, answering whether the script's result is
// true (non-zero). The turn requests need the answer; tests install a recorder.
using SteeringAnswerEventFunction = bool (*)(int32_t agentId, int32_t code, const SPhysicsEventArg& argument);
extern SteeringAnswerEventFunction g_pfnSteeringAnswerEvent;
bool CallScriptAgentEventWithAnswer(int32_t agentId, int32_t code, const SPhysicsEventArg& argument);

// Yaw 0 faces +y; the yaw of a horizontal direction is pi/2 - atan2(y, x), wrapped into [-pi, pi].
float YawOfDirection(float x, float y);

// Embedded in the NPC behaviour; its owner is the behaviour's agent. The notifications raise the owner's
// "AgentEvent" after the state changed; the per-frame Update only reads the path state. Scripts reach it through
// its own handle (CBehaviorCreature.GetSteeringAgent), which goes with the behaviour's memory. Main thread only.
class CSteeringAgent : public PathLib::TPathfindAgent<CMoveAgent>, public CScriptHandleTarget {
public:
    explicit CSteeringAgent(CMoveAgent* agent);
    ~CSteeringAgent() override;

    // --- Notifications (raised as events of the owner) ---
    void Notify(uint32_t value) override;
    void OnPathFinished() override;
    void OnPathBlocked() override;
    void OnPathFailed() override;
    void OnStopped() override;
    void OnState5() override;
    void OnNoStartNode() override;

    // The per-frame step: the creature's yaw and its desired local velocity (x sideways, y forward).
    void Update(float& outYaw, Vec3& outVelocity);
    // The point `distance` ahead along the steering target and the rest of the path (x and y measured, z
    // interpolated); true with the last point when the path ends first.
    bool GetPathPointAhead(float distance, Vec3& out) const;
    // Following a path, not pushed, with another NPC (not pushed either) standing at the path point one radius
    // ahead.
    bool IsCreatureInTheWay() const;
    bool NeedsBlockedChecks() const {
        return state == PathLib::PATH_STATE_FOLLOWING || (lastResult.flags & SSteeringBlend::OFF_NAVMESH);
    }
    void SetLookTarget(const Vec3& point);
    void StartScriptSteering(const ScriptObject& function);
    void StopScriptSteering();
    // Turns the current yaw toward the target at the turning rate; true once it is reached.
    bool RotateToward(float target);
    // Asks the scripts for a turn animation toward the yaw; true when they took it.
    bool RequestTurn(float target);

    // --- Script methods ---
    // An index outside the table changes nothing.
    void SetConstant(int32_t index, float value);
    void SetPathWeight(float w) { weight = w; }
    // How far short of the target (x and y) a path gets, -1 when none does.
    float CheckTargetReachable(float x, float y, float z, float limit);
    float GetTurningState() const;
    void ResetMovement() { velocity = Vec2{0.0f, 0.0f}; }
    void DontUseAnimturnOnMove() { steeringFlags |= STEERING_NO_ANIMTURN_ON_MOVE; }
    void AllowSidesteps() { steeringFlags |= STEERING_SIDESTEPS; }
    float GetPathDistanceToTarget() const;

    float constants[STEERING_CONSTANT_COUNT];
    // How strongly this agent pushes other NPCs away.
    float avoidanceWeight = 1.0f;
    float currentYaw = 0.0f;
    float desiredYaw = 0.0f;
    Vec2 velocity{0.0f, 0.0f};
    SSteeringBlend lastResult;
    float lookYaw = 0.0f;
    uint32_t moveFlags = 0;
    uint32_t steeringFlags = 0;
    ScriptObject scriptFunction;
    // The script steering function's last answer.
    float scriptX = 0.0f;
    float scriptY = 0.0f;
    float scriptSpeed = 0.0f;
    float scriptImportance = 0.0f;
    float nextScriptQueryTime = 0.0f;
    float lastOffMeshTime = 0.0f;
    float offMeshSince = 0.0f;

    // --- The steering behaviours (SteeringBehaviors.cpp), each adding into the blend; Update runs them ---
    void FollowPath(SSteeringBlend& blend);
    void AvoidWalls(SSteeringBlend& blend);
    // The agent stands off the walkable area: head back onto it.
    void RecoverOffMesh(SSteeringBlend& blend);
    void AvoidAgents(SSteeringBlend& blend);
    void AvoidDebris(SSteeringBlend& blend);
    void SidestepBlocker(SSteeringBlend& blend);
    void SteerByScript(SSteeringBlend& blend);
    void CheckLookAhead(SSteeringBlend& blend);
    void GuardNavigation();

private:
    // The sidestep velocity for the blend's direction at the current yaw.
    Vec2 SidestepVelocity(const SSteeringBlend& blend, float speed) const;
    void RaiseEvent(int32_t code);
};
