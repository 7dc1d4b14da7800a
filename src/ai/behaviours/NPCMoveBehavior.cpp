// The NPC behaviour: its per-frame steering and interpolation, movement tasks, stops and the script steering
// functions.
#include "ai/behaviours/NPCMoveBehavior.h"

#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentRotation.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "physics/PhysicsCharacterNPC.h"

SNPCMoveHooks g_npcMoveHooks;

CNPCMoveBehavior* AsNPC(CMovementBehavior* behavior)
{
    return behavior && behavior->IsNPC() ? static_cast<CNPCMoveBehavior*>(behavior) : nullptr;
}

CNPCMoveBehavior::CNPCMoveBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_CREATURE), steering(owner)
{
    if (owner) {
        steering.radius = owner->radius;
        steering.ignoreKey = uint32_t(owner->id);
    }
}

// --- Per frame ---

void CNPCMoveBehavior::Update()
{
    UpdateVisibilityScan();
    if (!agent)
        return;
    const float dt = GetPhysicsServices().gameDelta();
    if (lock.locked) {
        lock.Track(agent, dt);
        steering.SetLookTarget(lock.targetPosition);
        const Vec3 eye = agent->GetCenterOfMass();
        const float dx = lock.targetPosition.x - eye.x, dy = lock.targetPosition.y - eye.y;
        const float dz = lock.targetPosition.z - eye.z;
        aimPitch = (dx == 0.0f && dy == 0.0f) ? 0.0f : -std::atan2(dz, std::sqrt(dx * dx + dy * dy));
    }
    switch (mode) {
    case MODE_STEERING: UpdateSteering(dt); break;
    case MODE_INTERPOLATION: UpdateInterpolation(dt); break;
    default:
        // Root motion with the mesh's checks moves a creature under animation control.
        controlState = Vec3{0.0f, 0.0f, 0.0f};
        SetBodyVelocity(Vec3{0.0f, 0.0f, 0.0f});
        break;
    }
}

void CNPCMoveBehavior::UpdateSteering(float dt)
{
    steering.Update(yaw, controlState);
    agent->rotation = YawQuat(yaw);
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    if (controlState.x != 0.0f || controlState.y != 0.0f || controlState.z != 0.0f) {
        const Vec3 dir = RotateToWorld(agent->rotation, controlState);
        const bool rootMotion = agent->entity && g_npcMoveHooks.hasRootMotion && g_npcMoveHooks.rootMotionVelocity &&
                                g_npcMoveHooks.hasRootMotion(agent->entity);
        if (!rootMotion) {
            velocity = Vec3{dir.x * movementSpeed, dir.y * movementSpeed, dir.z * movementSpeed};
        } else if (dt > 0.0f) {
            // A paused frame (dt 0) has no root motion to read: the creature stands.
            const Vec3 m = g_npcMoveHooks.rootMotionVelocity(agent->entity, dt);
            const float speed = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
            const bool hasDirection = std::fabs(dir.x) > 1e-7f || std::fabs(dir.y) > 1e-7f || std::fabs(dir.z) > 1e-7f;
            if (speed > 0.0f && hasDirection) {
                const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
                const float k = length > 1e-7f ? speed / length : speed;
                velocity = Vec3{dir.x * k, dir.y * k, dir.z * k};
            }
        }
    }
    SetBodyVelocity(velocity);
}

void CNPCMoveBehavior::UpdateInterpolation(float dt)
{
    const float k = interpolationTimeLeft <= 0.0f ? 1.0f : std::fmin(1.0f, dt / interpolationTimeLeft);
    interpolationTimeLeft -= dt;
    yaw = WrapAngle(yaw + WrapAngle(interpolationYaw - yaw) * k);
    agent->rotation = YawQuat(yaw);
    const Vec3 p = agent->position;
    agent->position = Vec3{p.x + (interpolationTarget.x - p.x) * k, p.y + (interpolationTarget.y - p.y) * k,
                           p.z + (interpolationTarget.z - p.z) * k};
    if (body)
        body->SetPosition(agent->position);
    agent->ApplyTransformToEntity(1);
    if (interpolationTimeLeft <= 0.0f) {
        steering.currentYaw = yaw;
        EndInterpolation();
    }
}

void CNPCMoveBehavior::EndInterpolation()
{
    CCreatureMoveBehavior::Pin(false, 4);
    mode = MODE_STEERING;
    TaskResume(STOP_INTERPOLATION);
}

void CNPCMoveBehavior::SetBodyVelocity(const Vec3& velocity)
{
    if (body)
        static_cast<CNPCPhysicsCharacter*>(body)->Step(velocity);
}

// --- Changes from outside ---

void CNPCMoveBehavior::OnOrientationChanged()
{
    if (!agent)
        return;
    yaw = YawOfQuat(agent->rotation);
    steering.currentYaw = yaw;
}

void CNPCMoveBehavior::OnRadiusChanged()
{
    if (agent)
        steering.radius = agent->radius;
}

void CNPCMoveBehavior::Pin(bool pin, uint32_t flags)
{
    if (pin)
        TaskStop(STOP_PINNED);
    else
        TaskResume(STOP_PINNED);
    CCreatureMoveBehavior::Pin(pin, flags);
}

void CNPCMoveBehavior::AnimationControl(bool on, int32_t flags)
{
    if (mode == MODE_INTERPOLATION)
        EndInterpolation();
    if (on) {
        animationControlFlags = flags;
        mode = MODE_ANIMATION;
        controlState = Vec3{0.0f, 0.0f, 0.0f};
        TaskStop(STOP_ANIMATION_CONTROL);
    } else {
        mode = MODE_STEERING;
        TaskResume(STOP_ANIMATION_CONTROL);
    }
}

// --- Tasks ---

bool CNPCMoveBehavior::GroundStart()
{
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    const Vec3 p = agent ? agent->position : Vec3{0.0f, 0.0f, 0.0f};
    float height = 0.0f;
    if (!agent || !mesh || !mesh->GetHeightAt(p.x, p.y, -FLT_MAX, p.z + 1.0f, height)) {
        steering.OnPathFailed();
        return false;
    }
    steering.start = Vec3{p.x, p.y, height};
    return true;
}

int32_t CNPCMoveBehavior::PlanFromHere(bool inexact, float inexactRadius)
{
    steering.planFlags = 0;
    if (inexact) {
        steering.planFlags = PathLib::PLAN_ALLOW_GOAL_ADJUST;
        if (inexactRadius > 0.0f) {
            steering.planFlags |= PathLib::PLAN_LIMIT_GOAL_ADJUST;
            steering.maxGoalAdjust = inexactRadius;
        }
    }
    steering.ReleaseLinkReservations();
    if (!steering.PlanPath()) {
        steering.OnPathFailed();
        return 0;
    }
    steering.OnPathStarted();
    steering.SmoothPath();
    steering.pathIndex = 0;
    // The new path is followed from its start, not toward a target kept from the last one.
    steering.nextReplanTime = 0.0f;
    return (steering.planFlags & PathLib::PLAN_GOAL_ADJUSTED) ? 2 : 1;
}

int32_t CNPCMoveBehavior::TaskMove(const Vec3& target, int32_t moveFlags, float moveParameter, float inexactRadius)
{
    blocked = false;
    steering.moveFlags = uint32_t(moveFlags);
    steering.OnPlanningStarted();
    int32_t result = 0;
    if (GroundStart()) {
        steering.goal = target;
        steering.arriveDistance = moveParameter;
        result = PlanFromHere((moveFlags & MOVE_ALLOW_INEXECT) != 0, inexactRadius);
    }
    if (moveFlags & MOVE_LINE_TEST)
        steering.planFlags |= PathLib::PLAN_ARRIVE_NEEDS_LINE;
    return result;
}

int32_t CNPCMoveBehavior::TaskCorrectPath(const Vec3& target)
{
    if (!GroundStart())
        return 0;
    steering.goal = target;
    if (!steering.UpdateGoal()) {
        steering.planFlags &= ~uint32_t(PathLib::PLAN_GOAL_ADJUSTED | PathLib::PLAN_ARRIVE_NEEDS_LINE |
                                        PathLib::PLAN_KEEP_PATH_ON_GOAL_MOVE | PathLib::PLAN_CUSTOM_LINK_PENDING);
        steering.OnPlanningStarted();
        steering.ReleaseLinkReservations();
        if (!steering.PlanPath()) {
            steering.OnPathFailed();
            return 0;
        }
        steering.OnPathStarted();
        steering.SmoothPath();
        steering.pathIndex = 0;
        steering.nextReplanTime = 0.0f;
    }
    return (steering.planFlags & PathLib::PLAN_GOAL_ADJUSTED) ? 2 : 1;
}

void CNPCMoveBehavior::TaskStop(int32_t reason)
{
    if (stopReasons == 0) {
        steering.steeringFlags |= STEERING_STOPPED;
        controlState = Vec3{0.0f, 0.0f, 0.0f};
    }
    stopReasons |= reason;
}

void CNPCMoveBehavior::TaskResume(int32_t reason)
{
    stopReasons &= ~reason;
    if (stopReasons == 0)
        steering.steeringFlags &= ~uint32_t(STEERING_STOPPED);
}

void CNPCMoveBehavior::TaskIdle()
{
    controlState = Vec3{0.0f, 0.0f, 0.0f};
    steering.moveFlags = 0;
    steering.state = PathLib::PATH_STATE_IDLE;
    steering.steeringFlags &= ~uint32_t(STEERING_STOPPED);
}

void CNPCMoveBehavior::LockOrientationToObject(CAgent* target)
{
    if (target)
        lock.LockToObject(target->id);
}

void CNPCMoveBehavior::UnlockOrientation()
{
    lock.Unlock();
    aimPitch = 0.0f;
    steering.steeringFlags &= ~uint32_t(STEERING_LOCKED);
}

void CNPCMoveBehavior::InterpolatePosition(float x, float y, float z, float targetYaw, float time)
{
    mode = MODE_INTERPOLATION;
    CCreatureMoveBehavior::Pin(true, 4);
    interpolationTarget = Vec3{x, y, z};
    interpolationYaw = targetYaw;
    interpolationTimeLeft = time;
    TaskStop(STOP_INTERPOLATION);
    blocked = false;
}

// --- Creature operations ---

void CNPCMoveBehavior::GetSteeringForce(Vec3& out) const
{
    out = Vec3{steering.lastResult.direction.x, steering.lastResult.direction.y, 0.0f};
}

void CNPCMoveBehavior::SetCollisionGroup(uint32_t group) { steering.SetSizeClass(group); }

void CNPCMoveBehavior::EnableTurningAnimations(bool a, bool b, bool c)
{
    uint32_t& flags = steering.steeringFlags;
    flags &= ~uint32_t(STEERING_TURN_ANIMATIONS);
    flags |= (a ? STEERING_QUARTER_TURNS : 0u) | (b ? STEERING_HALF_TURNS : 0u) | (c ? STEERING_BLENDED_TURNS : 0u);
}

bool CNPCMoveBehavior::IsTurning() const
{
    if (std::fabs(WrapAngle(steering.desiredYaw - steering.currentYaw)) > 0.1f)
        return true;
    return mode == MODE_ANIMATION && (animationControlFlags & ANIMCONTROL_CONTROL_TURN);
}

// --- Script steering functions ---

bool TaskSteer(CAgent* agent, const ScriptObject& function, int32_t flags)
{
    CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr;
    if (!npc)
        return false;
    npc->steering.StartScriptSteering(function);
    npc->steering.moveFlags = uint32_t(flags);
    return true;
}

void TaskNoSteer(CAgent* agent)
{
    if (CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr)
        npc->steering.StopScriptSteering();
}

bool IsLocationSafe(CAgent* agent, float x, float y, float z)
{
    const CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr;
    const float radius = npc ? npc->steering.radius : 0.0f;
    const uint32_t flags = npc ? npc->steering.meshFlags : 0u;
    const uint32_t key = agent ? uint32_t(agent->id) : 0u;
    return PathLib::CPathfindManager::IsAccessible(Vec3{x, y, z}, radius, flags, key);
}
