// The flyer behaviour: task assignment and activation, zone membership, the per-frame update and its slots.
#include "ai/behaviours/FlyerMovementBehavior.h"

#include <cfloat>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "ai/FlyerMath.h"
#include "ai/FlyerScriptAcceptor.h"
#include "ai/FlyerZone.h"
#include "ai/behaviours/FlyerWorldHooks.h"
#include "core/RandomGenerator.h"
#include "physics/PhysicsCharacterNPC.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"

// Flies an agent by tasks that add up a steering direction, which becomes a velocity for the
// physics body. Scripts choose assignedTask, while activeTask is what Update runs: it may be none
// while the flyer is stopped, or a return to the zone when the flyer has strayed. Each Update
// loads the behaviour's fields into the shared flight record, settles which zone the flyer is in,
// steps the task, then derives velocity and orientation, stores the results back and moves the
// body. Events can take the agent away, so RaiseEvent notes that and its callers stop.
SFlyerWorldHooks g_flyerWorldHooks;

CFlyerMovementBehavior::CFlyerMovementBehavior(CAgent* owner) : CCreatureMoveBehavior(owner, BEHAVIOR_FLYER) {}

CFlyerMovementBehavior::~CFlyerMovementBehavior() {
    // Deleted without a detach, the zone would keep a pointer to this flyer.
    LeaveZone();
}

// --- Tasks ---

void CFlyerMovementBehavior::ReleaseTaskResource() {
    // Reads assignedTask and taskFlags, so it must run while both still describe the old task. The
    // follow-animpath kind gives the body its normal layer back; any other kind with this flag
    // drops the script function.
    if (!(taskFlags & kFlyerTaskHoldsResource)) return;
    if (assignedTask == FLYER_TASK_FOLLOW_ANIMPATH) {
        if (body) body->SetCharacterLayer(EPL_Character0);
    } else {
        scriptFunction.SetNull();
    }
}

void CFlyerMovementBehavior::SetTask(EFlyerTask kind) {
    // Assigning the same kind again keeps its record, flags and held resource; the callers then
    // overwrite the parameters they take.
    if (kind == assignedTask) return;
    ReleaseTaskResource();
    assignedTask = kind;
    // Each kind starts from a record of its own defaults, never from what another kind left.
    switch (kind) {
        case FLYER_TASK_IDLE:
            idle = SIdle{};
            taskFlags = 0;
            break;
        case FLYER_TASK_STEER_TO:
            steerTo = SSteerTo{};
            taskFlags = 0;
            break;
        case FLYER_TASK_FLY_AROUND_TARGET:
            flyAround = SFlyAround{};
            taskFlags = 0;
            break;
        case FLYER_TASK_INTERPOLATE_POSITION:
            interpolate = SInterpolate{};
            taskFlags = 9;
            break;
        case FLYER_TASK_FOLLOW_ZONE_PATH:
            // No record is reset here: AssignTask_PlotPath plots first and activates afterwards,
            // so a reset would come after the plotting.
            taskFlags = 4;
            break;
        case FLYER_TASK_FOLLOW_ANIMPATH:
            animpath = SFollowAnimpath{};
            taskFlags = 11;
            break;
        case FLYER_TASK_SCRIPT_CONTROL:
            scriptFunction.SetNull();
            taskFlags = 3;
            break;
        default:
            taskFlags = 0;
            break;
    }
}

// The order is the priority: any stop bit beats everything, then straying outside the zones beats
// a task not allowed there, then the assigned task runs. assignedTask is never changed here, so
// the task can come back later.
void CFlyerMovementBehavior::RestoreTask() {
    if (disableBits)
        activeTask = FLYER_TASK_NONE;
    else if (outsideZones && !(taskFlags & kFlyerTaskOutsideZones))
        activeTask = FLYER_TASK_RETURN_TO_ZONE;
    else
        activeTask = assignedTask;
}

void CFlyerMovementBehavior::ActivateTask(EFlyerTask kind) {
    SetTask(kind);
    RestoreTask();
}

// Each bit is a separate reason to stop, and assignedTask is kept. Example: stopping with 1 and
// then 2 leaves 3; resuming 1 leaves 2 and the flyer still has no active task; resuming 2 restores
// it.
void CFlyerMovementBehavior::TaskStop(int32_t bits) {
    if (!disableBits) activeTask = FLYER_TASK_NONE;
    disableBits |= uint32_t(bits);
}

void CFlyerMovementBehavior::TaskResume(int32_t bits) {
    disableBits &= ~uint32_t(bits);
    if (!disableBits) RestoreTask();
}

// Writes the task without SetTask, replacing the whole record on each call, so a repeated call
// starts over with the new target, yaw and time. A resource is released only when coming from
// another kind, before assignedTask is overwritten.
void CFlyerMovementBehavior::InterpolatePosition(float x, float y, float z, float yaw, float time) {
    if (assignedTask != FLYER_TASK_INTERPOLATE_POSITION) ReleaseTaskResource();
    assignedTask = activeTask = FLYER_TASK_INTERPOLATE_POSITION;
    taskFlags = 9;
    interpolate = SInterpolate{Vec3{x, y, z}, yaw, time, true};
}

bool CFlyerMovementBehavior::IsInterpolatingPosition() const {
    return activeTask == FLYER_TASK_INTERPOLATE_POSITION && interpolate.interpolating;
}

// --- Zones ---

CFlyerZone* CFlyerMovementBehavior::FindCurrentZone() const {
    // The two top bits must be set before the trigger is cast to a flyer zone: 0xC0000005 is
    // looked up, 5 gives null. The value -1 has those bits too, so it needs its own test.
    if (zoneId == -1 || (uint32_t(zoneId) & 0xC0000000u) != 0xC0000000u) return nullptr;
    return static_cast<CFlyerZone*>(g_agentsManager.GetTriggerById(zoneId));
}

// The id is cleared even when the zone can no longer be found, so a stale id does not linger.
void CFlyerMovementBehavior::LeaveZone() {
    if (zoneId == -1) return;
    if (CFlyerZone* zone = FindCurrentZone()) zone->RemoveFlyer(&flight);
    zoneId = -1;
}

void CFlyerMovementBehavior::EnterZone(CFlyerZone* zone) {
    // Leaving first keeps the flight record registered with one zone at a time; the zone holds a
    // pointer to it until RemoveFlyer.
    LeaveZone();
    zoneId = zone->id;
    zone->AddFlyer(&flight);
}

// --- Script methods ---

void CFlyerMovementBehavior::AssignTask_Idle(float speed, float height) {
    // Activation comes before the parameters because a change of kind resets the record to its
    // defaults, which would wipe them. The other AssignTask methods keep the same order.
    ActivateTask(FLYER_TASK_IDLE);
    idle.speed = speed;
    idle.height = height;
}

void CFlyerMovementBehavior::AssignTask_Dodge() {
    const float u1 = float(CRandomGenerator::NextUnit());
    const float u2 = float(CRandomGenerator::NextUnit());
    const float turn = u1 * kTwoPi;
    // Spans 160 degrees, from straight down to 70 degrees up. Example: draws of 0 and 0.5 give
    // turn 0 and pitch -10 degrees, so the direction is about (0, 0.985, -0.174), of unit length.
    const float pitch = u2 * 2.7925268f - kPi * 0.5f;
    controlState = Vec3{-std::sin(turn) * std::cos(pitch), std::cos(turn) * std::cos(pitch), std::sin(pitch)};
    // Both copies are set because LoadFlight overwrites flight.control with controlState at the
    // next Update.
    flight.control = controlState;
    AssignTask_Idle(1.0f, -1.0f);
}

void CFlyerMovementBehavior::AssignTask_SteerTo(float x, float y, float z, float speed, float lookAhead) {
    ActivateTask(FLYER_TASK_STEER_TO);
    steerTo = SSteerTo{Vec3{x, y, z}, speed, lookAhead};
}

void CFlyerMovementBehavior::CorrectTask_SteerTo(float x, float y, float z) {
    // Moves the target of a running or stopped steer-to without touching its speed or look-ahead;
    // for any other assigned task it does nothing.
    if (assignedTask == FLYER_TASK_STEER_TO) steerTo.target = Vec3{x, y, z};
}

void CFlyerMovementBehavior::AssignTask_FlyAroundTarget(int32_t targetId, float radius, float height,
                                                        float orbitSpeed) {
    ActivateTask(FLYER_TASK_FLY_AROUND_TARGET);
    flyAround.targetId = targetId;
    flyAround.radius = radius;
    flyAround.height = height;
    flyAround.orbitSpeed = orbitSpeed;
    flyAround.nextReplan = 0.0f;
    flyAround.flags = orbitSpeed > 0.0f ? 5u : 0u;
}

void CFlyerMovementBehavior::AssignTask_FollowAnimpath(float x, float y, float z, float qw, float qx, float qy,
                                                       float qz, int32_t pathId, bool applyRotation,
                                                       float startProgress) {
    ActivateTask(FLYER_TASK_FOLLOW_ANIMPATH);
    animpath.progress = startProgress;
    animpath.offset = Vec3{x, y, z};
    animpath.rotation = Vec4{qw, qx, qy, qz};
    animpath.pathId = pathId;
    animpath.applyRotation = applyRotation;
    // Comes last, so the start sees the progress, offset, rotation and path just stored.
    StartFollowAnimpath();
}

// Without a current zone the present task is left as it was; a failed plot, however, replaces it
// with no task. Both return false.
bool CFlyerMovementBehavior::AssignTask_PlotPath(ZoneAstar::CAstar::CAcceptor& acceptor) {
    CFlyerZone* zone = FindCurrentZone();
    if (!zone) return false;
    if (PlotPathWithAcceptor(zone, acceptor)) {
        ActivateTask(FLYER_TASK_FOLLOW_ZONE_PATH);
        return true;
    }
    ActivateTask(FLYER_TASK_NONE);
    return false;
}

bool CFlyerMovementBehavior::AssignTask_PlotPathProcedural(const SCRawObject& function) {
    // The acceptor lives on the stack, so nothing may hold on to it once the plotting has
    // returned.
    CFlyerScriptAcceptor acceptor(function);
    return AssignTask_PlotPath(acceptor);
}

void CFlyerMovementBehavior::AssignTask_ScriptControl(const SCRawObject& function) {
    ActivateTask(FLYER_TASK_SCRIPT_CONTROL);
    scriptFunction.SetNull();
    scriptFunction = function;
}

void CFlyerMovementBehavior::LimitVelocity(float maximum) {
    // A negative maximum asks for the flyer's own top speed. Otherwise the velocity keeps its
    // direction and is only ever shortened: length 10 with maximum 4 is scaled by 0.4.
    if (maximum < 0.0f) maximum = flight.speedMultiplier * movementSpeed;
    const float length = FlyerMath::Length(flight.velocity);
    if (length > maximum) flight.velocity = FlyerMath::Scale(flight.velocity, maximum / length);
}

void CFlyerMovementBehavior::SetZoneId(const char* group) {
    zoneGroup = String(group);
    // Membership in the old group's zone is dropped, so the next zone tracking searches the new
    // group.
    LeaveZone();
}

// Returns the base trigger without a cast, so the zone bits of the id need no check here.
CTrigger* CFlyerMovementBehavior::GetCurrentZone() const {
    return zoneId == -1 ? nullptr : g_agentsManager.GetTriggerById(zoneId);
}

float CFlyerMovementBehavior::GetFollowAnimpathProgress() const {
    // Answers 1 whenever the path is not the active task, which includes a path task that has been
    // stopped.
    return activeTask == FLYER_TASK_FOLLOW_ANIMPATH ? animpath.progress : 1.0f;
}

void CFlyerMovementBehavior::SetPreferedFriendsSeparation(float weight, float near, float far) {
    flight.separationWeight = weight;
    flight.separationNear = near;
    flight.separationFar = far;
}

// --- Orientation lock and velocity ---

void CFlyerMovementBehavior::LockOrientationToPosition(float x, float y, float z) {
    lock.targetPosition = Vec3{x, y, z};
    lock.locked = true;
}

void CFlyerMovementBehavior::LockOrientationToObject(CAgent* target) {
    // Hands over the id, not the pointer; a null target leaves an existing lock unchanged.
    if (target) lock.LockToObject(target->id);
}

void CFlyerMovementBehavior::UnlockOrientation() {
    lock.locked = false;
    lock.targetId = -1;
}

void CFlyerMovementBehavior::GetVelocity(Vec3& out) const {
    out = flight.outputVelocity;
    // The body's impulse and vertical velocity are kept apart from the flight velocity, so both
    // are added to give the full motion.
    if (body) out = FlyerMath::Add(out, Vec3{body->impulse[0], body->impulse[1], body->verticalVelocity});
}

void CFlyerMovementBehavior::OnOrientationChanged() {
    if (!agent) return;
    yaw = YawOfQuat(agent->rotation);
    flight.yaw = yaw;
}

// --- Per frame ---

bool CFlyerMovementBehavior::RaiseEvent(int32_t code, const char* text) {
    const int32_t agentId = agent->id;
    CAgent* owner = agent;
    if (text)
        PhysicsAgentEvent(agentId, code, {SPhysicsEventArg::FromText(text)});
    else
        PhysicsAgentEvent(agentId, code, {});
    // A handler may have taken the agent or this behaviour away (a replaced behaviour's memory lives on until
    // the end of the frame; the agent is only read once the world still has it).
    const CAgent* found = g_agentsWorldHooks.findAgent ? FindAgentInWorld(agentId) : owner;
    if (found != owner || owner->movement != this) agentLost = true;
    return !agentLost;
}

// The behaviour's fields are the lasting state that scripts change between frames, so they are
// copied into flight before each step. StoreFlight returns yaw, pitch and control alone; speed and
// acceleration stay as the scripts set them.
void CFlyerMovementBehavior::LoadFlight() {
    flight.position = agent->position;
    flight.yaw = yaw;
    flight.pitch = aimPitch;
    flight.control = controlState;
    flight.cruiseSpeed = movementSpeed;
    flight.acceleration = accelerationMultiplier;
}

void CFlyerMovementBehavior::StoreFlight() {
    yaw = flight.yaw;
    aimPitch = flight.pitch;
    controlState = flight.control;
}

void CFlyerMovementBehavior::ApplyOrientation() {
    FlyerSteering::ApplyOrientation(flight);
    agent->rotation = flight.rotation;
}

void CFlyerMovementBehavior::PostPhysicsUpdate() {
    // While an animpath is active the base class's work is skipped, but the body still gets its
    // own post-step.
    if (activeTask == FLYER_TASK_FOLLOW_ANIMPATH) {
        if (body) body->PostStep();
        return;
    }
    CCreatureMoveBehavior::PostPhysicsUpdate();
}

void CFlyerMovementBehavior::DetachPhysic(CWorld* world) {
    // The zone is left before the base class detaches, so it stops holding a pointer to this
    // flight record.
    LeaveZone();
    CCreatureMoveBehavior::DetachPhysic(world);
}

void CFlyerMovementBehavior::Update() {
    if (!agent) return;
    const float dt = GetPhysicsServices().gameDelta();
    agentLost = false;
    LoadFlight();
    // The task steps add into this sum, so last frame's steering must go first.
    flight.steering.Clear();

    // Zone tracking.
    if (taskFlags & kFlyerTaskOutsideZones) {
        outsideZones = true;
    } else {
        outsideZones = false;
        const Vec3& p = flight.position;
        CFlyerZone* frameZone = nullptr;
        if (CFlyerZone* zone = FindCurrentZone()) {
            frameZone = zone;
            // On leaving its zone the flyer joins another of its group that contains it. If there
            // is none, it keeps its membership, and the old zone remains this frame's steering
            // zone for the way back.
            if (!zone->ContainsPoint(p)) {
                if (CFlyerZone* containing = g_flyerZoneGraph.FindZoneContaining(p, zoneGroup)) {
                    EnterZone(containing);
                    frameZone = containing;
                } else {
                    activeTask = FLYER_TASK_RETURN_TO_ZONE;
                    outsideZones = true;
                }
            }
        } else {
            // The zone found need not contain the point. If it does, the flyer joins it; if not,
            // it serves as the steering zone and the flyer heads back without joining yet.
            CFlyerZone* nearest = CFlyerZone::FindInGroupContaining(FLT_MAX, -1, zoneGroup, p);
            if (!nearest) {
                // No zone to steer in: the flyer stays where it is (a hit's impulse still fades out).
                if (body) static_cast<CFlyerPhysicsCharacter*>(body)->Step(Vec3{0.0f, 0.0f, 0.0f});
                RaiseEvent(AGENT_EVENT_GAMEPLAY, "FlyerHitEnviroment");
                return;
            }
            frameZone = nearest;
            if (nearest->ContainsPoint(p)) {
                EnterZone(nearest);
            } else {
                activeTask = FLYER_TASK_RETURN_TO_ZONE;
                outsideZones = true;
            }
        }
        flight.steering.zone = frameZone;
    }

    // The task's step.
    switch (activeTask) {
        case FLYER_TASK_IDLE:
            StepIdle();
            break;
        case FLYER_TASK_STEER_TO:
            StepSteerTo();
            break;
        case FLYER_TASK_FLY_AROUND_TARGET:
            StepFlyAroundTarget();
            break;
        case FLYER_TASK_RETURN_TO_ZONE:
            StepReturnToZone();
            break;
        case FLYER_TASK_INTERPOLATE_POSITION:
            // Interpolation skips the steering, velocity and body step below; its results are only
            // stored.
            StepInterpolatePosition(dt);
            StoreFlight();
            return;
        case FLYER_TASK_FOLLOW_ZONE_PATH:
            // False means the path has ended. State is stored before the event so that the handler
            // sees it settled, and zonePath.reached picks between completed and blocked.
            if (!StepFollowZonePath()) {
                StoreFlight();
                if (!RaiseEvent(zonePath.reached ? AGENT_EVENT_MOVE_COMPLETED : AGENT_EVENT_MOVE_BLOCKED)) return;
            }
            break;
        case FLYER_TASK_FOLLOW_ANIMPATH:
            StepFollowAnimpath(dt);
            break;
        case FLYER_TASK_SCRIPT_CONTROL:
            StepScriptControl();
            break;
        default:
            break;
    }
    // A task step may itself have raised an event that removed the agent, which is used again from
    // here on.
    if (agentLost) return;

    // The sum becomes the control vector (at most unit length).
    Vec3 direction = flight.steering.direction;
    const float lengthSquared = FlyerMath::LengthSquared(direction);
    // Only sums longer than one are shortened, so a weak sum keeps its strength: (3, 0, 4) becomes
    // (0.6, 0, 0.8), while (0.5, 0, 0) stays. The margin above 1 spares rounding noise a rescale.
    if (lengthSquared > 1.0000001f) direction = FlyerMath::Scale(direction, 1.0f / std::sqrt(lengthSquared));
    flight.control = direction;

    // Velocity and orientation, toward the lock point while locked.
    if (lock.locked) lock.Track(agent, dt);
    flight.orientationLocked = lock.locked;
    flight.lockPoint = lock.targetPosition;
    FlyerSteering::UpdateVelocity(flight, dt);

    // Root motion, only where it stays within the linked zones.
    Vec3 motion;
    if (animationControl && agent->entity && g_flyerWorldHooks.rootMotion &&
        g_flyerWorldHooks.rootMotion(agent->entity, dt, motion)) {
        // Uses the rotation from before this frame's ApplyOrientation, which runs further down.
        motion = RotateToWorld(agent->rotation, motion);
        if (motion.x != 0.0f || motion.y != 0.0f || motion.z != 0.0f) {
            const CFlyerZone* zone = flight.steering.zone;
            // Looks a quarter second beyond this frame: motion of 2 units per second at dt 0.05 is
            // tested 0.6 units ahead. Motion that fails the test is dropped whole, and with no
            // steering zone there is no test.
            const Vec3 ahead = FlyerMath::Add(flight.position, FlyerMath::Scale(motion, dt + 0.25f));
            if (!zone || zone->StaysInside(flight.position, ahead))
                flight.outputVelocity = FlyerMath::Add(flight.outputVelocity, motion);
        }
    }

    ApplyOrientation();
    // Stored before the body moves and the visibility scan runs, so both work with the new yaw,
    // pitch and control state.
    StoreFlight();
    if (body) static_cast<CFlyerPhysicsCharacter*>(body)->Step(flight.outputVelocity);
    UpdateVisibilityScan();

    // Outside the zones the body may have flown into the level.
    if (outsideZones && !(taskFlags & kFlyerTaskNoEnvironmentCheck) && body && !body->IsFree())
        RaiseEvent(AGENT_EVENT_GAMEPLAY, "FlyerHitEnviroment");
}
