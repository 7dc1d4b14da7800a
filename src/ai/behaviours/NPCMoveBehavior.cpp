// The NPC behaviour: its per-frame steering and interpolation, movement tasks, stops and the script steering
// functions.
#include "ai/behaviours/NPCMoveBehavior.h"

#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsManager.h"
#include "core/RandomGenerator.h"
#include "entity/EntityBase.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "physics/PhysicsCharacterNPC.h"

// Drives a walking creature in one of three modes: steering along a path, movement taken from its
// animation, or interpolation to a given place. Update picks the mode's function, which sets the
// yaw and then either steps the body with a velocity or places it. PostPhysicsUpdate afterwards
// watches for a blocked body and reports it by events. Tasks plan a path into steering, and stop
// reasons from pinning, animation and interpolation are kept as bits, so movement resumes only
// when the last one is lifted.
SNPCMoveHooks g_npcMoveHooks;

CNPCMoveBehavior* AsNPC(CMovementBehavior* behavior) {
    return behavior && behavior->IsNPC() ? static_cast<CNPCMoveBehavior*>(behavior) : nullptr;
}

// Without an owner, steering keeps its own radius and ignore key.
CNPCMoveBehavior::CNPCMoveBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_CREATURE), steering(owner) {
    if (owner) {
        steering.radius = owner->radius;
        steering.ignoreKey = uint32_t(owner->id);
    }
}

// --- Per frame ---

void CNPCMoveBehavior::Update() {
    UpdateVisibilityScan();
    // Retire clears agent, so a retired behaviour goes no further.
    if (!agent) return;
    const float dt = GetPhysicsServices().gameDelta();
    if (lock.locked) {
        // The lock is tracked before the mode runs, so steering turns toward this frame's target
        // position.
        lock.Track(agent, dt);
        steering.SetLookTarget(lock.targetPosition);
        // The aim starts at the body's placement, not its centre of mass (a ragdoll's root or a mesh's body).
        const Vec3 eye = agent->entity ? agent->entity->GetWorldPosition() : agent->position;
        const float dx = lock.targetPosition.x - eye.x, dy = lock.targetPosition.y - eye.y;
        const float dz = lock.targetPosition.z - eye.z;
        // Upward is negative: a target one unit away and one unit up gives about -0.785. A target
        // straight above or below gives 0, as there is no horizontal direction to measure from.
        aimPitch = (dx == 0.0f && dy == 0.0f) ? 0.0f : -std::atan2(dz, std::sqrt(dx * dx + dy * dy));
    }
    switch (mode) {
        case MODE_STEERING:
            UpdateSteering(dt);
            break;
        case MODE_INTERPOLATION:
            UpdateInterpolation(dt);
            break;
        default:
            UpdateAnimationControl(dt);
            break;
    }
}

// Steering writes both yaw and controlState, the latter in the creature's own frame. Without root
// motion its length scales movementSpeed; with root motion it gives only the direction and the
// animation gives the speed.
void CNPCMoveBehavior::UpdateSteering(float dt) {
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
                // Dividing by the length makes the result as fast as the root motion: a speed of 2
                // and a direction of length 0.5 give a factor of 4.
                const float k = length > 1e-7f ? speed / length : speed;
                velocity = Vec3{dir.x * k, dir.y * k, dir.z * k};
            }
        }
    }
    // Called with a zero velocity too, so that the body is told to stand.
    SetBodyVelocity(velocity);
}

void CNPCMoveBehavior::UpdateAnimationControl(float dt) {
    // Steering may turn the creature during an animation only while it is locked on a target and
    // the flag allows it.
    if (lock.locked && (animationControlFlags & ANIMCONTROL_ALLOW_TURN)) {
        steering.Update(yaw, controlState);
        agent->rotation = YawQuat(yaw);
    }
    Vec3 m{0.0f, 0.0f, 0.0f};
    const bool rootMotion =
        agent->entity && g_npcMoveHooks.hasRootMotion && g_npcMoveHooks.hasRootMotion(agent->entity);
    // A paused frame (dt 0) has no root motion to read.
    if (rootMotion && dt > 0.0f) {
        if ((animationControlFlags & ANIMCONTROL_CONTROL_TURN) && g_npcMoveHooks.rootMotionDelta) {
            Vec4 delta;
            g_npcMoveHooks.rootMotionDelta(agent->entity, dt, m, delta);
            yaw = WrapAngle(YawOfQuat(QuatMultiply(agent->rotation, delta)));
            // Steering keeps its own yaw, which must follow the animation's turn or it would later
            // continue from the old one.
            steering.currentYaw = yaw;
            agent->rotation = YawQuat(yaw);
        } else if (g_npcMoveHooks.rootMotionVelocity) {
            m = g_npcMoveHooks.rootMotionVelocity(agent->entity, dt);
        }
    }
    if (!(animationControlFlags & ANIMCONTROL_CONTROL_Z)) m.z = 0.0f;
    // An animation that doesn't move skips the mesh checks, and so raises no blocked event.
    const Vec3 velocity = (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f) ? m : AnimationVelocity(m, dt);
    // Set before SetBodyVelocity, because that call steps the body.
    if (body)
        static_cast<CNPCPhysicsCharacter*>(body)->animationControlled =
            (animationControlFlags & ANIMCONTROL_CONTROL_Z) ? 1 : 0;
    SetBodyVelocity(velocity);
}

// Turns root motion from the creature's frame into a world velocity the navmesh allows. It tries
// the plain step, then a deflected one; a creature already too close to a blocker is pushed away
// from it, and otherwise it stands.
Vec3 CNPCMoveBehavior::AnimationVelocity(const Vec3& m, float dt) {
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    const Vec3 p = agent->position;
    float height = 0.0f;
    if (!mesh || !mesh->GetHeightAt(p.x, p.y, -FLT_MAX, p.z + 0.5f, height))
        return RotateToWorld(agent->rotation, m);  // no mesh underfoot: a free move

    const float r = steering.radius;
    const uint32_t f = steering.meshFlags;
    const uint32_t key = uint32_t(agent->id);
    const bool reports = (animationControlFlags & ANIMCONTROL_REPORT_COLLISIONS) != 0;
    auto blockedHere = [&]() {
        if (reports) {
            blocked = true;
            PhysicsAgentEvent(agent->id, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT, {SPhysicsEventArg::FromFloat(0.5f)});
        }
        return zero;
    };
    if (PathLib::CPathfindManager::IsAccessible(p, r, f, key)) {
        const Vec3 v = RotateToWorld(agent->rotation, m);
        const Vec3 next{p.x + v.x * dt, p.y + v.y * dt, p.z};
        if (PathLib::CPathfindManager::IsAccessible(next, r, f | 1u, key)) return v;
        Vec2 found;
        if (!FindDeflection(p, Vec2{v.x * dt, v.y * dt}, found)) return blockedHere();
        // A step of 0 gives no velocity for the displacement found.
        if (!(dt > 0.0f)) return zero;
        // The deflection is a displacement for this frame, so it is divided by dt: 0.05 units in
        // 0.025 seconds is 2 units per second. The vertical speed stays that of the animation.
        return Vec3{found.x / dt, found.y / dt, v.z};
    }
    // Fitting at half the radius means the creature overlaps a blocker only by its rim, so it can
    // still be moved out.
    if (PathLib::CPathfindManager::IsAccessible(p, r * 0.5f, f, key)) {
        // Squeezed against a blocker: straight away from the nearest one at the root motion's speed.
        Vec3 c;
        if (mesh->FindClosestPoint(f, p, r, c) == FLT_MAX) return zero;
        const float dx = p.x - c.x, dy = p.y - c.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Standing exactly on the closest point leaves no direction to move away in.
        if (!(length > 0.0f)) return zero;
        const float speed = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
        return Vec3{dx * speed / length, dy * speed / length, 0.0f};
    }
    return blockedHere();
}

// Looks for the smallest turn that lets the step d through, trying both sides at 10 to 60 degrees.
// On false, out is left untouched.
bool CNPCMoveBehavior::FindDeflection(const Vec3& p, const Vec2& d, Vec2& out) const {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    const float r = steering.radius;
    const uint32_t f = steering.meshFlags;
    if (!mesh || !PathLib::CPathfindManager::IsAccessible(p, r, f, uint32_t(agent->id))) return false;
    // The whole segment must be walkable, not just its end. With bit 2 in the mesh flags it must
    // also be free of other agents.
    auto passes = [&](const Vec2& c) {
        const Vec3 end{p.x + c.x, p.y + c.y, p.z};
        return mesh->IsSegmentWalkable(f | 1u, p, end, r) &&
               (!(f & 2u) || g_agentsManager.IsSegmentFree(p, end, r, agent->id));
    };
    for (int step = 1; step <= 6; ++step) {
        const float a = float(step) * 0.17453294f;
        // The step shrinks as the turn grows: 10 degrees keeps about 0.88 of its length, 60
        // degrees about 0.26.
        const float scale = (1.0f - a * 0.88147354f) * 0.8f + 0.2f;
        const float c = std::cos(a), s = std::sin(a);
        const Vec2 left{(d.x * c - d.y * s) * scale, (d.x * s + d.y * c) * scale};
        const Vec2 right{(d.x * c + d.y * s) * scale, (-d.x * s + d.y * c) * scale};
        const bool leftPasses = passes(left), rightPasses = passes(right);
        if (leftPasses && rightPasses) {
            // With both sides open the choice is random, so creatures don't favour one side.
            out = (CRandomGenerator::NextUInt32() & 1u) ? left : right;
            return true;
        }
        if (leftPasses || rightPasses) {
            out = leftPasses ? left : right;
            return true;
        }
    }
    return false;
}

void CNPCMoveBehavior::UpdateInterpolation(float dt) {
    // The share of the remaining way to cover now: with 0.5 seconds left and a dt of 0.1 it is
    // 0.2. The limit of 1 prevents overshooting, and a time of 0 or less jumps to the target at
    // once.
    const float k = interpolationTimeLeft <= 0.0f ? 1.0f : std::fmin(1.0f, dt / interpolationTimeLeft);
    interpolationTimeLeft -= dt;
    yaw = WrapAngle(yaw + WrapAngle(interpolationYaw - yaw) * k);
    agent->rotation = YawQuat(yaw);
    const Vec3 p = agent->position;
    agent->position = Vec3{p.x + (interpolationTarget.x - p.x) * k, p.y + (interpolationTarget.y - p.y) * k,
                           p.z + (interpolationTarget.z - p.z) * k};
    if (body) body->SetPosition(agent->position);
    agent->ApplyTransformToEntity(1);
    if (interpolationTimeLeft <= 0.0f) {
        // Must come before steering mode returns, which goes on from this yaw.
        steering.currentYaw = yaw;
        EndInterpolation();
    }
}

void CNPCMoveBehavior::EndInterpolation() {
    // The base's Pin is called directly because this class's own would lift STOP_PINNED, which
    // belongs to an outside caller. InterpolatePosition pins in the same way.
    CCreatureMoveBehavior::Pin(false, 4);
    mode = MODE_STEERING;
    TaskResume(STOP_INTERPOLATION);
}

// Follows a blockage over time. The first contact is only noted, a report comes after a quarter of
// a second and then every half second with the seconds blocked so far, and an event with 0 says
// that the creature is free.
void CNPCMoveBehavior::PostPhysicsUpdate() {
    CCreatureMoveBehavior::PostPhysicsUpdate();
    if (!body || !agent) return;
    const bool reportsCollisions =
        mode == MODE_ANIMATION && (animationControlFlags & ANIMCONTROL_REPORT_COLLISIONS) != 0;
    if (!steering.NeedsBlockedChecks() && !reportsCollisions) return;
    const float now = GetPhysicsServices().gameTime();
    const int32_t agentId = agent->id;
    if (body->IsMovementBlocked()) {
        blockedRearmTime = 0.0f;
        // Another creature in the way has its own event, sent without delay, and doesn't start the
        // blocked timing.
        if (steering.IsCreatureInTheWay()) {
            PhysicsAgentEvent(agentId, AGENT_EVENT_CREATURE_BLOCK_MOVEMENT, {});
            return;
        }
        if (!blocked) {
            blocked = true;
            blockedPosition = agent->position;
            blockedSince = now;
            nextBlockedReport = now + 0.25f;
            return;
        }
        if (now < nextBlockedReport) return;
        if (Unstick()) {
            blockedSince = 0.0f;
            PhysicsAgentEvent(agentId, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT, {SPhysicsEventArg::FromFloat(0.0f)});
            return;
        }
        const float d = now - blockedSince;
        // Returning here leaves nextBlockedReport alone, so this event repeats at each update
        // while the state lasts.
        if (d > 2.0f && (steering.lastResult.flags & SSteeringBlend::OFF_NAVMESH)) {
            PhysicsAgentEvent(agentId, AGENT_EVENT_STEERING_OUT_OF_NAVMESH, {});
            return;
        }
        // Counted from the time the report was due, not from now: blocked at 10.0, reports fall
        // due at 10.25, 10.75 and 11.25.
        nextBlockedReport += 0.5f;
        PhysicsAgentEvent(agentId, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT, {SPhysicsEventArg::FromFloat(d)});
        return;
    }
    if (!blocked) return;
    const float dx = agent->position.x - blockedPosition.x, dy = agent->position.y - blockedPosition.y;
    // Losing contact isn't enough. The creature must get more than half a unit from where it was
    // blocked, or jitter against a wall would look like freedom.
    if (dx * dx + dy * dy > 0.25f) {
        blocked = false;
        PhysicsAgentEvent(agentId, AGENT_EVENT_PHYSICS_BLOCK_MOVEMENT, {SPhysicsEventArg::FromFloat(0.0f)});
        return;
    }
    if (blockedRearmTime == 0.0f) blockedRearmTime = now;
    // After more than 0.11 seconds without contact the next report is put off, so a new contact
    // must again last a quarter of a second. A blockedRearmTime of 0 means that this wait has not
    // begun.
    if (now > blockedRearmTime + 0.11f) nextBlockedReport = now + 0.25f;
}

// Jumps the creature ahead along its path to the first place where its body fits, but only while
// its entity isn't visible, so the jump isn't seen. Without the visibility hook it never jumps.
// The caller must have checked body.
bool CNPCMoveBehavior::Unstick() {
    if (steering.state != PathLib::PATH_STATE_FOLLOWING || !agent->entity || !g_npcMoveHooks.isEntityVisible ||
        g_npcMoveHooks.isEntityVisible(agent->entity))
        return false;
    // With a radius of 0.4 the distances tried are 0.84, 1.84 and 2.84.
    for (float d = 2.1f * steering.radius; d < 3.1f; d += 1.0f) {
        Vec3 p;
        const bool end = steering.GetPathPointAhead(d, p);
        if (body->FitsAt(p)) {
            agent->position = p;
            OnPositionChanged();
            agent->ApplyTransformToEntity(0);
            return true;
        }
        // Tested after the point itself, so the path's end is tried as well.
        if (end) break;
    }
    return false;
}

// Samples the path every half unit, from 1.5 up to 100 units ahead, for a spot free of other
// agents. It asks only whether one exists and moves nothing.
bool CNPCMoveBehavior::CanPerformCreatureEvasion() const {
    if (!agent || !steering.IsCreatureInTheWay()) return false;
    for (float d = 1.5f; d <= 100.0f; d += 0.5f) {
        Vec3 p;
        const bool end = steering.GetPathPointAhead(d, p);
        if (g_agentsManager.IsPositionFree(p, agent->radius, agent->id)) return true;
        if (end) break;
    }
    return false;
}

void CNPCMoveBehavior::SetBodyVelocity(const Vec3& velocity) {
    // The cast relies on an NPC's body being a CNPCPhysicsCharacter.
    if (body) static_cast<CNPCPhysicsCharacter*>(body)->Step(velocity);
}

// --- Changes from outside ---

void CNPCMoveBehavior::OnOrientationChanged() {
    if (!agent) return;
    yaw = YawOfQuat(agent->rotation);
    steering.currentYaw = yaw;
}

void CNPCMoveBehavior::OnRadiusChanged() {
    if (agent) steering.radius = agent->radius;
}

void CNPCMoveBehavior::Pin(bool pin, uint32_t flags) {
    // Pinning has its own stop reason, so unpinning during an interpolation doesn't set the
    // creature moving.
    if (pin)
        TaskStop(STOP_PINNED);
    else
        TaskResume(STOP_PINNED);
    CCreatureMoveBehavior::Pin(pin, flags);
}

void CNPCMoveBehavior::AnimationControl(bool on, int32_t flags) {
    // An interpolation under way is closed first, or its pin and stop reason would remain once the
    // mode is overwritten.
    if (mode == MODE_INTERPOLATION) EndInterpolation();
    if (on) {
        animationControlFlags = flags;
        mode = MODE_ANIMATION;
        // Needed besides TaskStop, which clears controlState only when no other stop reason was
        // set.
        controlState = Vec3{0.0f, 0.0f, 0.0f};
        TaskStop(STOP_ANIMATION_CONTROL);
    } else {
        if (body) static_cast<CNPCPhysicsCharacter*>(body)->animationControlled = 0;
        mode = MODE_STEERING;
        TaskResume(STOP_ANIMATION_CONTROL);
    }
}

// --- Tasks ---

bool CNPCMoveBehavior::GroundStart() {
    PathLib::CNavMesh* mesh = PathLib::CPathfindManager::GetNavMesh();
    const Vec3 p = agent ? agent->position : Vec3{0.0f, 0.0f, 0.0f};
    float height = 0.0f;
    if (!agent || !mesh || !mesh->GetHeightAt(p.x, p.y, -FLT_MAX, p.z + 1.0f, height)) {
        steering.OnPathFailed();
        return false;
    }
    // The path starts on the mesh surface below the creature, not at its own height.
    steering.start = Vec3{p.x, p.y, height};
    return true;
}

// Returns 0 for no path, 1 for a path to the goal as given and 2 when the goal was adjusted. An
// inexact radius of 0 or less lets the goal be adjusted without a set limit.
int32_t CNPCMoveBehavior::PlanFromHere(bool inexact, float inexactRadius) {
    steering.planFlags = 0;
    if (inexact) {
        steering.planFlags = PathLib::PLAN_ALLOW_GOAL_ADJUST;
        if (inexactRadius > 0.0f) {
            steering.planFlags |= PathLib::PLAN_LIMIT_GOAL_ADJUST;
            steering.maxGoalAdjust = inexactRadius;
        }
    }
    if (!PlanAndStartPath()) return 0;
    return (steering.planFlags & PathLib::PLAN_GOAL_ADJUSTED) ? 2 : 1;
}

// The old path's link reservations are given up first, even if the new plan then fails.
bool CNPCMoveBehavior::PlanAndStartPath() {
    steering.ReleaseLinkReservations();
    if (!steering.PlanPath()) {
        steering.OnPathFailed();
        return false;
    }
    steering.OnPathStarted();
    steering.SmoothPath();
    steering.pathIndex = 0;
    // The new path is followed from its start, not toward a target kept from the last one.
    steering.nextReplanTime = 0.0f;
    return true;
}

int32_t CNPCMoveBehavior::TaskMove(const Vec3& target, int32_t moveFlags, float moveParameter, float inexactRadius) {
    blocked = false;
    steering.moveFlags = uint32_t(moveFlags);
    steering.OnPlanningStarted();
    int32_t result = 0;
    if (GroundStart()) {
        steering.goal = target;
        steering.arriveDistance = moveParameter;
        result = PlanFromHere((moveFlags & MOVE_ALLOW_INEXECT) != 0, inexactRadius);
    }
    // Added after planning, because PlanFromHere resets planFlags to 0.
    if (moveFlags & MOVE_LINE_TEST) steering.planFlags |= PathLib::PLAN_ARRIVE_NEEDS_LINE;
    return result;
}

int32_t CNPCMoveBehavior::TaskCorrectPath(const Vec3& target) {
    if (!GroundStart()) return 0;
    steering.goal = target;
    // If steering can take the moved goal into its present path, that path is kept. Otherwise a
    // new one is planned, with the results of the last plan cleared from planFlags but its goal
    // adjustment settings retained.
    if (!steering.UpdateGoal()) {
        steering.planFlags &= ~uint32_t(PathLib::PLAN_GOAL_ADJUSTED | PathLib::PLAN_ARRIVE_NEEDS_LINE |
                                        PathLib::PLAN_KEEP_PATH_ON_GOAL_MOVE | PathLib::PLAN_CUSTOM_LINK_PENDING);
        steering.OnPlanningStarted();
        if (!PlanAndStartPath()) return 0;
    }
    return (steering.planFlags & PathLib::PLAN_GOAL_ADJUSTED) ? 2 : 1;
}

void CNPCMoveBehavior::TaskStop(int32_t reason) {
    // Only the first reason halts the creature; later ones just add their bit, and TaskResume
    // clears the flag when no bit remains.
    if (stopReasons == 0) {
        steering.steeringFlags |= STEERING_STOPPED;
        controlState = Vec3{0.0f, 0.0f, 0.0f};
    }
    stopReasons |= reason;
}

void CNPCMoveBehavior::TaskResume(int32_t reason) {
    stopReasons &= ~reason;
    if (stopReasons == 0) steering.steeringFlags &= ~uint32_t(STEERING_STOPPED);
}

void CNPCMoveBehavior::TaskIdle() {
    controlState = Vec3{0.0f, 0.0f, 0.0f};
    steering.moveFlags = 0;
    steering.state = PathLib::PATH_STATE_IDLE;
    steering.steeringFlags &= ~uint32_t(STEERING_STOPPED);
}

void CNPCMoveBehavior::LockOrientationToObject(CAgent* target) {
    if (target) lock.LockToObject(target->id);
}

void CNPCMoveBehavior::UnlockOrientation() {
    lock.Unlock();
    // Update writes aimPitch only while locked, so the last aim would otherwise stay.
    aimPitch = 0.0f;
    steering.steeringFlags &= ~uint32_t(STEERING_LOCKED);
}

void CNPCMoveBehavior::InterpolatePosition(float x, float y, float z, float targetYaw, float time) {
    mode = MODE_INTERPOLATION;
    CCreatureMoveBehavior::Pin(true, 4);
    interpolationTarget = Vec3{x, y, z};
    interpolationYaw = targetYaw;
    interpolationTimeLeft = time;
    TaskStop(STOP_INTERPOLATION);
    blocked = false;
}

// --- Creature operations ---

void CNPCMoveBehavior::GetSteeringForce(Vec3& out) const {
    out = Vec3{steering.lastResult.direction.x, steering.lastResult.direction.y, 0.0f};
}

void CNPCMoveBehavior::SetCollisionGroup(uint32_t group) { steering.SetSizeClass(group); }

void CNPCMoveBehavior::EnableTurningAnimations(bool a, bool b, bool c) {
    uint32_t& flags = steering.steeringFlags;
    flags &= ~uint32_t(STEERING_TURN_ANIMATIONS);
    flags |= (a ? STEERING_QUARTER_TURNS : 0u) | (b ? STEERING_HALF_TURNS : 0u) | (c ? STEERING_BLENDED_TURNS : 0u);
}

bool CNPCMoveBehavior::IsTurning() const {
    // A difference of up to 0.1 radians, about 6 degrees, doesn't count as turning.
    if (std::fabs(WrapAngle(steering.desiredYaw - steering.currentYaw)) > 0.1f) return true;
    return mode == MODE_ANIMATION && (animationControlFlags & ANIMCONTROL_CONTROL_TURN);
}

// --- Script steering functions ---

bool TaskSteer(CAgent* agent, const ScriptObject& function, int32_t flags) {
    CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr;
    if (!npc) return false;
    npc->steering.StartScriptSteering(function);
    // Set after StartScriptSteering, so the caller's flags are the ones that stand.
    npc->steering.moveFlags = uint32_t(flags);
    return true;
}

void TaskNoSteer(CAgent* agent) {
    if (CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr) npc->steering.StopScriptSteering();
}

bool IsLocationSafe(CAgent* agent, float x, float y, float z) {
    const CNPCMoveBehavior* npc = agent ? AsNPC(agent->movement) : nullptr;
    // An agent without the NPC behaviour is checked as a point, with no mesh flags.
    const float radius = npc ? npc->steering.radius : 0.0f;
    const uint32_t flags = npc ? npc->steering.meshFlags : 0u;
    // No creature is left out of the creature check, the asking agent included.
    return PathLib::CPathfindManager::IsAccessible(Vec3{x, y, z}, radius, flags, 0xFFFFFFFFu);
}
