// The flyer's task steps and its path planning through the flyer zones.
#include <algorithm>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "ai/FlyerMath.h"
#include "ai/FlyerZone.h"
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "ai/behaviours/FlyerWorldHooks.h"
#include "core/RandomGenerator.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "script/host/ScriptCall.h"

namespace FlyerTasksLocal {

// Turns the flyer's current task into motion, one step at a time. Some steps add requests to
// flight.steering, while the interpolation and animation path steps place the agent and its body
// themselves. Paths through the zones live in zonePath: a plot function fills it, and
// StepFollowZonePath then flies it, calling AdvanceZonePath to choose the point to steer at.
// Flying around a target switches between orbiting and such a path through flyAround.pathInUse.
// Tasks report their outcome by events, so a step may raise one and return early.
float Now() { return GetPhysicsServices().gameTime(); }
float Draw() { return float(CRandomGenerator::NextUnit()); }

// Does a->b stay in the zones? Without a zone there is nothing to leave.
bool Stays(const CFlyerZone* zone, const Vec3& a, const Vec3& b) { return !zone || zone->StaysInside(a, b); }

// The larger of the physics world's two step values.
float PhysicsStep() {
    // Without a physics world the step is 0, which StepFollowAnimpath checks before it divides.
    return g_pPhysicsWorld ? std::max(g_pPhysicsWorld->stepLength, g_pPhysicsWorld->simulatedTime) : 0.0f;
}

}  // namespace FlyerTasksLocal

// Holds one random wander direction for a few seconds, and drops it early when the flyer has
// nearly stopped or is heading against it. The steering requests after that are added whether or
// not a new direction was picked.
void CFlyerMovementBehavior::StepIdle() {
    const float now = FlyerTasksLocal::Now();
    bool pick = false;
    if (now > idle.wanderUntil) {
        pick = true;
        // The early check is pushed back too, so a new direction gets a tenth of a second to take
        // effect before it can be judged.
        idle.nextCheck = now + 0.1f;
    } else if (now > idle.nextCheck) {
        idle.nextCheck = now + 0.1f;
        // Squares are compared to save a root: with a speed of 8 a new direction is picked once
        // the control vector is shorter than 0.8, that is below 0.64 squared.
        const float slow = idle.speed * 0.1f;
        pick = slow * slow > FlyerMath::LengthSquared(flight.control) ||
               FlyerMath::Dot(idle.wander, flight.control) < 0.0f;
    }
    if (pick) {
        idle.wanderUntil = now + 2.5f + 1.5f * FlyerTasksLocal::Draw();
        const float t = kTwoPi * FlyerTasksLocal::Draw();
        // The climb angle lies around level flight: a draw of 0.5 gives 0 and a draw of 0 gives 45
        // degrees downward. The vector built from both angles has length 1, so scaling it by
        // idle.speed gives exactly that speed.
        const float q = kPi * 0.5f * FlyerTasksLocal::Draw() - kPi * 0.25f;
        idle.wander = Vec3{-std::sin(t) * std::cos(q), std::cos(t) * std::cos(q), std::sin(q)};
    }
    flight.steering.Add(FlyerMath::Scale(idle.wander, idle.speed), 0.15f);
    FlyerSteering::SteerKeepMoving(flight, idle.speed);
    FlyerSteering::SteerKeepClearance(flight, 5.0f, idle.speed);
    FlyerSteering::SteerAvoidBoundaryAlongVelocity(flight);
    // A negative height means that no altitude is held.
    if (idle.height >= 0.0f) FlyerSteering::SteerKeepAltitude(flight, idle.height);
    FlyerSteering::SteerFriendsSeparation(flight, 0.75f);
}

void CFlyerMovementBehavior::StepSteerTo() {
    const Vec3 d = FlyerMath::Sub(steerTo.target, flight.position);
    const float distance = FlyerMath::Length(d);
    // Returning here also keeps the division by distance below away from zero.
    if (distance < 1.0f) {
        RaiseEvent(AGENT_EVENT_FLIGHT_COMPLETED);
        return;
    }
    FlyerSteering::SteerSeek(flight, steerTo.target, steerTo.speed);
    if (steerTo.lookAhead > 0.0f) {
        // The probe lies lookAhead units along the line to the target: at distance 10 with a
        // lookAhead of 2, d is scaled by 0.2. The seek request stays in place when the probe
        // leaves the zone; only the event is added.
        const Vec3 ahead = FlyerMath::Add(flight.position, FlyerMath::Scale(d, steerTo.lookAhead / distance));
        if (!FlyerTasksLocal::Stays(flight.steering.zone, flight.position, ahead))
            RaiseEvent(AGENT_EVENT_FLIGHT_BLOCKED);
    }
}

// The orientation lock's own target is answered from the position the lock holds, without looking
// up the agent. On false, out is left untouched.
bool CFlyerMovementBehavior::FindTargetPosition(int32_t agentId, Vec3& out) const {
    if (agentId == lock.targetId) {
        out = lock.targetPosition;
        return true;
    }
    const CAgent* target = FindAgentInWorld(agentId);
    if (!target) return false;
    out = target->position;
    return true;
}

// While a zone path is in use it does the steering alone and the orbit is skipped. The step in
// which the path ends adds no orbit either; orbiting resumes with the next one.
void CFlyerMovementBehavior::StepFlyAroundTarget() {
    const float now = FlyerTasksLocal::Now();
    if (flyAround.pathInUse) {
        if (!StepFollowZonePath())
            flyAround.pathInUse = false;
        else if (now > flyAround.nextReplan)
            ReplanFlyAround();
        return;
    }
    Vec3 target;
    if (!FindTargetPosition(flyAround.targetId, target)) return;
    if (now > flyAround.nextDirectionCheck && flyAround.flags != 0) {
        flyAround.nextDirectionCheck = now + 0.5f;
        flyAround.flags |= 0x8u;
    }
    FlyerSteering::SteerFriendsSeparation(flight, 1.275f);
    FlyerSteering::SteerOrbit(flight, target, flyAround.flags, flyAround.radius, flyAround.height,
                              flyAround.orbitSpeed);
    FlyerSteering::SteerKeepClearance(flight, 4.0f, 0.5f);
    if (now > flyAround.nextReplan) {
        flyAround.nextReplan = now + 4.0f;
        const float dx = target.x - flight.position.x, dy = target.y - flight.position.y;
        // The margin keeps a flyer near its orbit from planning paths: with a radius of 10 it must
        // be more than 12.5 away in plan. Height is ignored, and the test runs once in four
        // seconds.
        const float reach = 1.25f * flyAround.radius;
        if (dx * dx + dy * dy > reach * reach) ReplanFlyAround();
    }
}

// Plans a way to a zone nearer the target. A target that can't be found drops the path in use.
void CFlyerMovementBehavior::ReplanFlyAround() {
    flyAround.nextReplan = FlyerTasksLocal::Now() + 4.0f;
    Vec3 target;
    if (!FindTargetPosition(flyAround.targetId, target)) {
        flyAround.pathInUse = false;
        return;
    }
    CFlyerZone* here = flight.steering.zone;
    // With a path in use, its goal is what gets judged, as the flyer will end up there. The new
    // path still starts from the zone it is in now.
    CFlyerZone* from = flyAround.pathInUse ? zonePath.goal : here;
    if (!from || !here) return;
    const float q = from->GetDistanceSquared2D(Vec2{target.x, target.y});
    if (q <= flyAround.radius * flyAround.radius) return;
    CFlyerZone* nearest = CFlyerZone::FindInGroupContaining(q, here->componentId, zoneGroup, target);
    // A plan that fails, or is refused because nextPlanTime has not come, clears pathInUse, and
    // the flyer goes back to orbiting.
    if (nearest && nearest != from) flyAround.pathInUse = PlotPathToZone(here, nearest);
}

void CFlyerMovementBehavior::StepReturnToZone() {
    FlyerSteering::SteerToZoneCentre(flight);
    if (!outsideZones) RestoreTask();
}

// Moves at an even rate by covering dt / remaining of what is left. With 1 second left and steps
// of 0.25, the first covers a quarter and the next a third of the other three quarters, again a
// quarter of the whole.
void CFlyerMovementBehavior::StepInterpolatePosition(float dt) {
    Vec3 p = flight.position;
    // The last step lands exactly on the target, and a remaining time of 0 ends here instead of
    // dividing by it.
    if (dt >= interpolate.remaining) {
        p = interpolate.target;
        flight.yaw = interpolate.targetYaw;
        flight.pitch = 0.0f;
        flight.roll = 0.0f;
        interpolate.interpolating = false;
    } else {
        const float f = dt / interpolate.remaining;
        interpolate.remaining -= dt;
        p = FlyerMath::Add(p, FlyerMath::Scale(FlyerMath::Sub(interpolate.target, p), f));
        // Wrapping the difference turns the short way round: from 3.0 to -3.0 is about 0.28, not
        // -6.
        flight.yaw = WrapAngle(flight.yaw + WrapAngle(interpolate.targetYaw - flight.yaw) * f);
    }
    ApplyOrientation();
    flight.position = p;
    agent->position = p;
    if (body) body->SetPosition(p);
    agent->ApplyTransformToEntity(1);
}

// Picks the path point to steer at by what can be reached in a straight line inside the zones.
// False means there is no path, or that not even its first point can be reached.
bool CFlyerMovementBehavior::AdvanceZonePath() {
    const CFlyerZone* zone = flight.steering.zone;
    const Vec3& p = flight.position;
    const int32_t count = int32_t(zonePath.points.Count());
    if (zonePath.index < 0 || zonePath.index >= count) return false;
    const float now = FlyerTasksLocal::Now();
    // The steer point is kept for half a second, unless the flyer comes within half a unit of it
    // before the last path point.
    if (now < zonePath.nextCheckTime) {
        const bool nearSteerPoint =
            zonePath.index < count - 1 && FlyerMath::LengthSquared(FlyerMath::Sub(p, zonePath.steerPoint)) < 0.25f;
        if (!nearSteerPoint) return true;
    }
    zonePath.nextCheckTime = now + 0.5f;
    auto point = [&](int32_t i) { return zonePath.points[uint32_t(i)].position; };
    if (zonePath.index < count - 1 && FlyerTasksLocal::Stays(zone, p, point(zonePath.index + 1))) {
        while (zonePath.index < count - 1 && FlyerTasksLocal::Stays(zone, p, point(zonePath.index + 1)))
            ++zonePath.index;
    } else {
        // Pushed off the path, the flyer falls back to the latest earlier point it can still
        // reach.
        while (!FlyerTasksLocal::Stays(zone, p, point(zonePath.index))) {
            if (zonePath.index == 0) return false;
            --zonePath.index;
        }
    }
    if (zonePath.index < count - 1) {
        // The farthest point of the segment ahead still in sight, to within a unit.
        Vec3 a = point(zonePath.index);
        Vec3 b = point(zonePath.index + 1);
        // Bisection: a can be reached and b can't. A segment of length 8 takes three halvings to
        // get down to 1, and a, the reachable end, becomes the steer point.
        while (FlyerMath::LengthSquared(FlyerMath::Sub(b, a)) > 1.0f) {
            const Vec3 m = FlyerMath::Scale(FlyerMath::Add(a, b), 0.5f);
            if (FlyerTasksLocal::Stays(zone, p, m))
                a = m;
            else
                b = m;
        }
        zonePath.steerPoint = a;
    } else {
        zonePath.steerPoint = point(count - 1);
    }
    return true;
}

// Returns true while the path is still being flown. On false, zonePath.reached tells an arrival
// from a lost path.
bool CFlyerMovementBehavior::StepFollowZonePath() {
    if (!AdvanceZonePath()) return false;
    CFlyerZone* goal = zonePath.goal;
    const FlyerPathPoint& current = zonePath.points[uint32_t(zonePath.index)];
    // Being inside the goal zone is enough; the last point need not be touched.
    if (goal && current.zoneId == goal->id && goal->ContainsPoint(flight.position)) {
        zonePath.reached = true;
        flight.steering.zone = goal;
        EnterZone(goal);
        return false;
    }
    // Arriving at a steer point before the last path point is no end: AdvanceZonePath moves it on.
    const bool arrived = FlyerSteering::SteerArrive(flight, zonePath.steerPoint, FlyerSteering::StoppingRadius(flight));
    if (arrived && zonePath.index == int32_t(zonePath.points.Count()) - 1) {
        zonePath.reached = true;
        return false;
    }
    return true;
}

// Clearing attached makes the first step place the body on the path instead of driving it there by
// velocity.
void CFlyerMovementBehavior::StartFollowAnimpath() {
    animpath.attached = false;
    if (body) body->SetCharacterLayer(EPL_NoCollisions);
    if (g_flyerWorldHooks.animPathExists && g_flyerWorldHooks.animPathExists(animpath.pathId) &&
        g_flyerWorldHooks.animPathApplyTime)
        g_flyerWorldHooks.animPathApplyTime(animpath.pathId, animpath.progress, true);  // a jump to the start
}

void CFlyerMovementBehavior::StepFollowAnimpath(float dt) {
    const SFlyerWorldHooks& hooks = g_flyerWorldHooks;
    if (!hooks.animPathExists || !hooks.animPathAdvance || !hooks.animPathExists(animpath.pathId)) return;
    float k = 1.0f;
    float speedValue = 0.0f;
    // A speed value of 0 still moves the flyer at a twentieth of its cruise speed, so it can't
    // stall on the path; 0.5 gives 0.525 and 1 the full speed.
    if (hooks.animPathSpeed && hooks.animPathSpeed(animpath.pathId, animpath.progress, speedValue))
        k = 0.95f * speedValue + 0.05f;
    const float cruise = flight.speedMultiplier * flight.cruiseSpeed;
    Vec3 point;
    hooks.animPathAdvance(animpath.pathId, animpath.progress, cruise * k * dt, animpath.progress, point);
    // The path is placed as an agent is: its rotation turns path-local points into the world (the path's parent
    // placement does the same).
    const Vec3 w = FlyerMath::Add(animpath.offset, RotateToWorld(animpath.rotation, point));
    const Vec3 bodyPosition = body ? body->GetPosition() : agent->position;
    // A body over a unit from the new point is placed there again. The distance includes this
    // step's own advance.
    if (FlyerMath::LengthSquared(FlyerMath::Sub(w, bodyPosition)) > 1.0f) animpath.attached = false;
    // Read before the agent is moved: the reported direction and the orientation both come from w
    // - old.
    const Vec3 old = agent->position;
    agent->position = w;
    flight.position = w;
    if (animpath.attached) {
        agent->ApplyTransformToEntity(1);
        // The velocity closes the gap in one physics step: 0.1 units at a step of 0.02 gives 5
        // units per second.
        const float step = FlyerTasksLocal::PhysicsStep();
        const Vec3 velocity =
            step > 0.0f ? FlyerMath::Scale(FlyerMath::Sub(w, bodyPosition), 1.0f / step) : Vec3{0.0f, 0.0f, 0.0f};
        flight.velocity = velocity;
        flight.outputVelocity = velocity;
        // A frame of no time or a flyer of no speed has no direction to report.
        flight.steering.Add(dt > 0.0f && cruise != 0.0f ? FlyerMath::Scale(FlyerMath::Sub(w, old), 1.0f / dt / cruise)
                                                        : Vec3{0.0f, 0.0f, 0.0f});
    } else {
        if (body) body->SetPosition(w);
        agent->ApplyTransformToEntity(1);
        animpath.attached = true;
        flight.steering.Add(Vec3{0.0f, 0.0f, 0.0f});
    }
    if (animpath.applyRotation && hooks.animPathRotation) {
        // As the agent's rotation setter does: the behaviour takes its yaw from it.
        agent->rotation = QuatMultiply(animpath.rotation, hooks.animPathRotation(animpath.pathId, animpath.progress));
        OnOrientationChanged();
    } else {
        FlyerSteering::SteerOrientation(flight, FlyerMath::Sub(w, old), dt);
        ApplyOrientation();
    }
    if (hooks.animPathApplyTime) hooks.animPathApplyTime(animpath.pathId, animpath.progress, false);
    if (animpath.progress >= 1.0f) RaiseEvent(AGENT_EVENT_FLIGHT_COMPLETED);
}

// The script function is called at each step and its vector is used as the steering request; a
// null result asks for none.
void CFlyerMovementBehavior::StepScriptControl() {
    ScriptObject result;
    CScriptCall().BeginClosure(scriptFunction).CallWithResult(result);
    flight.steering.Add(result.IsNull() ? Vec3{0.0f, 0.0f, 0.0f} : result.GetVec3());
}

// A failed plan bars new ones for a second. A call refused for that reason returns before the old
// path is touched.
bool CFlyerMovementBehavior::PlotPathToZone(CFlyerZone* from, CFlyerZone* to) {
    const float now = FlyerTasksLocal::Now();
    if (now < zonePath.nextPlanTime) return false;
    zonePath.nextCheckTime = 0.0f;
    zonePath.goal = nullptr;
    // With an index of -1, AdvanceZonePath reports no path if the search below fails.
    zonePath.index = -1;
    zonePath.points.Clear();
    zonePath.reached = false;
    if (!g_flyerZoneGraph.FindPath(from, to, flight.position, zonePath.points)) {
        zonePath.nextPlanTime = now + 1.0f;
        return false;
    }
    zonePath.index = 0;
    zonePath.goal = to;
    // Only a placeholder: nextCheckTime is 0, so the first AdvanceZonePath chooses a real point.
    zonePath.steerPoint = flight.position;
    return true;
}

// Plans to whichever zone the acceptor takes, so the goal is known only afterwards, from the zone
// of the last point. A successful search must therefore give at least one point. Unlike
// PlotPathToZone, it doesn't wait for nextPlanTime.
bool CFlyerMovementBehavior::PlotPathWithAcceptor(CFlyerZone* from, ZoneAstar::CAstar::CAcceptor& acceptor) {
    zonePath.nextCheckTime = 0.0f;
    zonePath.goal = nullptr;
    zonePath.index = -1;
    zonePath.points.Clear();
    zonePath.reached = false;
    flight.position = agent ? agent->position : flight.position;
    if (!g_flyerZoneGraph.FindPathToAcceptor(from, flight.position, acceptor, g_flyerZoneGraph.NewSearchKey(),
                                             zonePath.points))
        return false;
    zonePath.index = 0;
    const int32_t goalId = zonePath.points[zonePath.points.Count() - 1].zoneId;
    zonePath.goal = static_cast<CFlyerZone*>(g_agentsManager.GetTriggerById(goalId));
    zonePath.steerPoint = flight.position;
    return true;
}
