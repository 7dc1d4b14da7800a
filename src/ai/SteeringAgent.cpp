// CSteeringAgent: construction, notifications, turning, the per-frame update and the script methods.
#include "ai/SteeringAgent.h"

#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "pathlib/PathfindManager.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"

namespace SteeringAgentLocal {

// Turns one frame's blend of steering wishes into a yaw and a local velocity, and reports path
// changes to the scripts as agent events. Update collects the blend from the behaviours, turns the
// agent through RequestTurn (a script animation) or RotateToward (a plain rotation), and then
// accelerates the velocity toward the wanted one. The order matters: the behaviours read flags
// that earlier ones set, and the finished blend is kept in lastResult for the next frame. Angles
// are radians; the velocity is local, x sideways and y forward. These defaults follow the order of
// ESteeringConstants.
constexpr float kDefaults[STEERING_CONSTANT_COUNT] = {1.0f, 3.0f, 3.1415927f, 1.0f,  1.0f, 2.0f,       1.0f,
                                                      1.5f, 0.5f, 0.8f,       0.75f, 0.9f, 0.05235988f};
// The turn thresholds are 135, 72 and 45 degrees.
constexpr float kThreeQuarterTurn = 2.3561945f;
constexpr float kTwoFifthsTurn = 1.2566371f;
constexpr float kEighthTurn = 0.7853982f;
constexpr float kDegreesPerRadian = 57.29578f;

float Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace SteeringAgentLocal

SteeringAnswerEventFunction g_pfnSteeringAnswerEvent = CallScriptAgentEventWithAnswer;

bool CallScriptAgentEventWithAnswer(int32_t agentId, int32_t code, const SPhysicsEventArg& argument) {
    ScriptObject root;
    GetScriptRootTable(root);
    // Before the initial script has handed the host its root, the VM's root table is that table.
    if (root.IsNull() && g_pScriptVM) root = ScriptObject(g_pScriptVM->m_RootTable);
    // With no table to call there is nobody to take the turn, so the answer is no and the agent
    // rotates by itself.
    if (root.IsNull()) return false;
    CScriptCall call;
    call.BeginMethodByName(root, "AgentEvent").PushInt(agentId).PushInt(code);
    if (argument.kind == SPhysicsEventArg::Float)
        call.PushFloat(argument.f);
    else
        call.PushInt(argument.i);
    ScriptObject answer;
    call.CallWithResult(answer);
    return !answer.IsFalse();
}

// acos gives the angle from +x without a side, the sign of y supplies the side, and a quarter turn
// moves zero to +y. So (0, 1) gives 0, (1, 0) gives pi/2, and (-1, 0) gives 3pi/2, which wraps to
// -pi/2. A zero vector also yields 0, so callers that care must test for it first.
float YawOfDirection(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    if (length <= 0.0f) return 0.0f;
    float c = x / length;
    // Rounding can push the ratio just past 1, where acos would return NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    float a = std::acos(c);
    if (y > 0.0f) a = -a;
    a += kPi * 0.5f;
    if (a > kPi) a -= kTwoPi;
    return a;
}

// --- Blend record ---

void SSteeringBlend::AddDirection(const Vec2& d, float w) {
    // Written as a negated test so that a NaN weight is refused too.
    if (!(w > 0.0f)) return;
    directionWeight += w;
    // Running weighted mean: (1, 0) with weight 1 and then (0, 1) with weight 3 gives k = 0.75 and
    // the direction (0.25, 0.75). The result is not normalised, so wishes that disagree shorten
    // it.
    const float k = w / directionWeight;
    direction.x += (d.x - direction.x) * k;
    direction.y += (d.y - direction.y) * k;
}

void SSteeringBlend::AddSpeed(float s, float w) {
    if (!(w > 0.0f)) return;
    speedWeight += w;
    speed += (s - speed) * w / speedWeight;
}

// Opposite wishes can cancel out, so this may be false although directionWeight is positive.
bool SSteeringBlend::HasDirection() const { return std::fabs(direction.x) > 1e-7f || std::fabs(direction.y) > 1e-7f; }

// --- Construction ---

CSteeringAgent::CSteeringAgent(CMoveAgent* agent) : TPathfindAgent<CMoveAgent>(agent) {
    for (int32_t i = 0; i < STEERING_CONSTANT_COUNT; ++i) constants[i] = SteeringAgentLocal::kDefaults[i];
}

CSteeringAgent::~CSteeringAgent() {
    scriptFunction.SetNull();
    ReleaseLinkReservations();
}

// --- Notifications ---

void CSteeringAgent::RaiseEvent(int32_t code) {
    if (owner) PhysicsAgentEvent(owner->id, code, {});
}

void CSteeringAgent::Notify(uint32_t value) {
    if (owner) PhysicsAgentEvent(owner->id, AGENT_EVENT_RUN_CUSTOM_AI, {SPhysicsEventArg::FromInt(int32_t(value))});
}

// The flags are cleared and the base class has closed the path before the event goes out. A script
// that starts a new move from its handler would otherwise have the new flags wiped afterwards. The
// other notifications keep the same order.
void CSteeringAgent::OnPathFinished() {
    moveFlags = 0;
    TPathfindAgent::OnPathFinished();
    RaiseEvent(AGENT_EVENT_MOVE_COMPLETED);
}

void CSteeringAgent::OnPathBlocked() {
    moveFlags = 0;
    TPathfindAgent::OnPathBlocked();
    RaiseEvent(AGENT_EVENT_MOVE_BLOCKED);
}

void CSteeringAgent::OnPathFailed() {
    moveFlags = 0;
    TPathfindAgent::OnPathFailed();
    RaiseEvent(AGENT_EVENT_PATH_FAILED);
}

// Sends the same event code as an arrival, so scripts cannot tell the two apart by the code.
void CSteeringAgent::OnStopped() {
    moveFlags = 0;
    TPathfindAgent::OnStopped();
    RaiseEvent(AGENT_EVENT_MOVE_COMPLETED);
}

// Drops the look lock as well and raises no event of its own.
void CSteeringAgent::OnState5() {
    steeringFlags &= ~uint32_t(STEERING_LOCKED);
    moveFlags = 0;
    TPathfindAgent::OnState5();
}

void CSteeringAgent::OnNoStartNode() { RaiseEvent(AGENT_EVENT_STEERING_OUT_OF_NAVGRAPH); }

// --- Look target, script steering, path queries ---

void CSteeringAgent::SetLookTarget(const Vec3& point) {
    const Vec3 p = owner ? owner->position : Vec3{0.0f, 0.0f, 0.0f};
    lookYaw = YawOfDirection(point.x - p.x, point.y - p.y);
    steeringFlags |= STEERING_LOCKED;
}

void CSteeringAgent::StartScriptSteering(const ScriptObject& function) {
    steeringFlags |= STEERING_SCRIPT;
    // Time zero makes the next SteerByScript query the function at once instead of reusing an
    // older answer.
    nextScriptQueryTime = 0.0f;
    scriptFunction = function;
}

void CSteeringAgent::StopScriptSteering() {
    steeringFlags &= ~uint32_t(STEERING_SCRIPT);
    scriptFunction.SetNull();
}

// Walks leg by leg until the distance is used up. From (0, 0) with the steering target at (2, 0),
// the next path point at (2, 4) and distance 3, the first leg uses 2 and the remaining 1 is a
// quarter of the second leg, so the point is (2, 1).
bool CSteeringAgent::GetPathPointAhead(float distance, Vec3& out) const {
    Vec3 from = owner ? owner->position : steeringTarget;
    float left = distance;
    // True when the point lies on the leg from `from` to `to`; else the walk goes on from `to`.
    auto walk = [&](const Vec3& to) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A leg of zero length is passed over, which also keeps the division below valid.
        if (length > 0.0f && length >= left) {
            const float k = left / length;
            out = Vec3{from.x + dx * k, from.y + dy * k, from.z + (to.z - from.z) * k};
            return true;
        }
        left -= length;
        from = to;
        return false;
    };
    if (walk(steeringTarget)) return false;
    // The steering target stands for the path up to pathIndex, so the walk goes on with the point
    // after it.
    for (uint32_t i = pathIndex + 1; i < path.Count(); ++i)
        if (walk(path[i])) return false;
    out = from;
    return true;
}

float CSteeringAgent::CheckTargetReachable(float x, float y, float z, float limit) {
    const Vec3 from = owner ? owner->position : start;
    return PathLib::CPathfindManager::CheckTargetReachable(*this, from, Vec3{x, y, z}, limit);
}

float CSteeringAgent::GetTurningState() const { return WrapAngle(desiredYaw - currentYaw); }

// Measures how far the path's last point lies from the goal in x and y, not the way still to go.
// An empty path gives 0.
float CSteeringAgent::GetPathDistanceToTarget() const {
    if (path.Count() == 0) return 0.0f;
    const Vec3& last = path[path.Count() - 1];
    const float dx = goal.x - last.x, dy = goal.y - last.y;
    return std::sqrt(dx * dx + dy * dy);
}

void CSteeringAgent::SetConstant(int32_t index, float value) {
    if (index < 0 || index >= STEERING_CONSTANT_COUNT) return;
    constants[index] = value;
}

// --- Turning ---

bool CSteeringAgent::RotateToward(float target) {
    if (target == currentYaw) return true;
    // The wrapped difference picks the shorter way round: from 3.0 to -3.0 it is about +0.28,
    // across pi, not -6.
    const float d = WrapAngle(target - currentYaw);
    const float step = constants[TURNING_RATE] * constants[SPEED_MULTIPLIER] * GetPhysicsServices().gameDelta();
    if (std::fabs(d) >= step) {
        currentYaw = WrapAngle(currentYaw + (d < 0.0f ? -step : step));
        return false;
    }
    // Assigning the target itself, not a sum, lets the equality test at the top succeed on later
    // calls.
    currentYaw = target;
    return true;
}

bool CSteeringAgent::RequestTurn(float target) {
    using namespace SteeringAgentLocal;
    if (!owner) return false;
    const int32_t agentId = owner->id;
    float difference = WrapAngle(target - currentYaw);
    float a = std::fabs(difference);
    if (!(steeringFlags & STEERING_BLENDED_TURNS)) {
        int32_t degrees = 0;
        // With both flags set, 2.5 rad asks for 180 degrees, 1.5 rad for 90, and 1.0 rad for
        // nothing. Without the half-turn flag 2.5 rad falls through to 90.
        if ((steeringFlags & STEERING_HALF_TURNS) && a > kThreeQuarterTurn)
            degrees = 180;
        else if ((steeringFlags & STEERING_QUARTER_TURNS) && a > kTwoFifthsTurn)
            degrees = 90;
        if (degrees == 0) return false;
        return g_pfnSteeringAnswerEvent(agentId, AGENT_EVENT_STEER_WANNA_TURN,
                                        SPhysicsEventArg::FromInt(difference < 0.0f ? -degrees : degrees));
    }

    // Blended turns aim where the tracked target will be, and put the aim back when the scripts decline.
    CNPCMoveBehavior* npc = (steeringFlags & STEERING_LOCKED) ? AsNPC(owner->movement) : nullptr;
    Vec3 savedAim{0.0f, 0.0f, 0.0f};
    if (npc) {
        savedAim = npc->lock.targetPosition;
        npc->lock.Track(owner, GetPhysicsServices().gameDelta());
        SetLookTarget(npc->lock.targetPosition);
        difference = WrapAngle(lookYaw - currentYaw);
        a = std::fabs(difference);
    }
    const float v2 = velocity.x * velocity.x + velocity.y * velocity.y;
    // An agent at speed 0.1 or less may ask for any turn above the minimum angle (3 degrees by
    // default); a faster one needs at least 45 degrees as well.
    if ((v2 <= 0.01f || a >= kEighthTurn) && a > constants[BLENDED_TURNS_MIN_ANGLE]) {
        if (g_pfnSteeringAnswerEvent(agentId, AGENT_EVENT_STEER_WANNA_TURN_BLENDED,
                                     SPhysicsEventArg::FromFloat(difference * kDegreesPerRadian)))
            return true;
    }
    // The script call may have changed the agent's behaviour, so the aim is written back only if
    // the same one is still in place. When the scripts accept, the predicted aim stays.
    if (npc && AsNPC(owner->movement) == npc) {
        npc->lock.targetPosition = savedAim;
        SetLookTarget(savedAim);
    }
    return false;
}

// --- The per-frame update ---

Vec2 CSteeringAgent::SidestepVelocity(const SSteeringBlend& blend, float speed) const {
    const float length = SteeringAgentLocal::Length(blend.direction);
    const Vec2 d = length > 1e-7f ? Vec2{blend.direction.x / length, blend.direction.y / length} : Vec2{1.0f, 0.0f};
    const Vec2 f{std::cos(-currentYaw), std::sin(-currentYaw)};
    float c = d.x * f.x + d.y * f.y;
    float s;
    if (1.0f - c * c <= 0.0f) {
        c = 1.0f;
        s = 0.0f;
    } else {
        s = std::sqrt(1.0f - c * c);
    }
    if (f.x * d.y - d.x * f.y > 0.0f) s = -s;
    return Vec2{speed * c, -speed * s};
}

void CSteeringAgent::Update(float& outYaw, Vec3& outVelocity) {
    const float dt = GetPhysicsServices().gameDelta();
    SSteeringBlend blend;
    bool moving = false;
    float speed = 1.0f;
    const bool following = state == PathLib::PATH_STATE_FOLLOWING;

    // The blend stays empty, so the agent brakes to a halt, while the tenfold weight makes other
    // NPCs keep more distance from it.
    if (steeringFlags & STEERING_STOPPED) {
        avoidanceWeight = constants[BASE_STEERING_WEIGHT] * 10.0f;
    } else {
        if (following || (steeringFlags & STEERING_SCRIPT)) {
            if (following) FollowPath(blend);
            // AvoidWalls must precede AvoidDebris, which reads its BETWEEN_WALLS flag.
            // CheckLookAhead comes last because it judges the whole mix and may replace it.
            AvoidWalls(blend);
            AvoidAgents(blend);
            AvoidDebris(blend);
            SidestepBlocker(blend);
            SteerByScript(blend);
            CheckLookAhead(blend);
        } else {
            AvoidWalls(blend);
            // An idle agent reacts to others and to debris only when a wall already pushes it;
            // they do not set it moving by themselves.
            if (blend.HasDirection()) {
                AvoidAgents(blend);
                AvoidDebris(blend);
                SidestepBlocker(blend);
            }
        }
        if (blend.speed > constants[MAX_DESIRED_MOVESPEED]) blend.speed = constants[MAX_DESIRED_MOVESPEED];
        const float d2 = blend.direction.x * blend.direction.x + blend.direction.y * blend.direction.y;
        // The state is read again because FollowPath may have ended the path in this frame. Off a
        // path, direction length times speed must reach 0.25: 0.5 times 0.5 moves the agent, 0.5
        // times 0.4 does not.
        moving = blend.HasDirection() &&
                 (state == PathLib::PATH_STATE_FOLLOWING || d2 * blend.speed * blend.speed >= 0.0625f);
        speed = blend.speed;
    }

    Vec2 target{0.0f, 0.0f};
    if (steeringFlags & STEERING_LOCKED) {
        const float look = lookYaw;
        if (!(steeringFlags & STEERING_TURN_ANIMATIONS) || !RequestTurn(look)) RotateToward(look);
        desiredYaw = look;
        if (moving) target = SidestepVelocity(blend, speed);
    } else if (!moving) {
        // Leaves no turn outstanding, so GetTurningState reports none for an idle agent.
        desiredYaw = currentYaw;
    } else {
        const float h = YawOfDirection(blend.direction.x, blend.direction.y);
        bool handled = false;
        if (steeringFlags & STEERING_TURN_ANIMATIONS) {
            // The animation is skipped only when the agent both wants to move (above 0.3) and
            // really does (above 0.1). One that pushes against an obstacle may still turn by
            // animation.
            bool skip = false;
            if ((steeringFlags & STEERING_NO_ANIMTURN_ON_MOVE) &&
                velocity.x * velocity.x + velocity.y * velocity.y > 0.09f && owner && owner->movement) {
                Vec3 v;
                owner->movement->GetVelocity(v);
                skip = v.x * v.x + v.y * v.y > 0.01f;
            }
            handled = !skip && RequestTurn(h);
        }
        if (handled) {
            desiredYaw = h;
        } else {
            // The desired yaw closes 4 * dt of the gap per frame, at most all of it: at dt 0.05 a
            // heading 1.0 rad away moves it by 0.2. This smooths a jittering blend before the
            // turning rate applies.
            if (desiredYaw != h)
                desiredYaw = WrapAngle(desiredYaw + std::fmin(1.0f, 4.0f * dt) * WrapAngle(h - desiredYaw));
            // While the turn is unfinished the agent may not speed up, and near its target or off
            // the mesh it turns on the spot, since its speed would carry it along the old yaw.
            if (!RotateToward(desiredYaw)) {
                if (blend.flags & (SSteeringBlend::OFF_NAVMESH | SSteeringBlend::DECELERATING))
                    speed = 0.0f;
                else
                    speed = std::fmin(speed, SteeringAgentLocal::Length(velocity));
            }
        }
        target = (steeringFlags & STEERING_SIDESTEPS) ? SidestepVelocity(blend, speed) : Vec2{0.0f, speed};
    }

    if (target.x != velocity.x || target.y != velocity.y) {
        // The change is limited as a vector: at dt 0.1 with the default constants, going from (0,
        // 0) to (0, 1) yields (0, 0.1).
        const float step = constants[ACCELERATION] * constants[SPEED_MULTIPLIER] * dt;
        const Vec2 delta{target.x - velocity.x, target.y - velocity.y};
        const float distance = SteeringAgentLocal::Length(delta);
        if (distance <= step) {
            velocity = target;
        } else {
            velocity.x += delta.x * step / distance;
            velocity.y += delta.y * step / distance;
        }
    }
    // Runs on the final velocity and may still cut it. Off the mesh it is left out, as it could
    // stop the walk back.
    if (moving && !(blend.flags & SSteeringBlend::OFF_NAVMESH) && !(moveFlags & MOVE_DONT_USE_NAVMESH))
        GuardNavigation();

    outYaw = currentYaw;
    outVelocity = Vec3{velocity.x, velocity.y, 0.0f};
    // The next frame needs this: FollowPath reads the TARGET_BEHIND flag, RecoverOffMesh the
    // direction, and NeedsBlockedChecks the OFF_NAVMESH flag.
    lastResult = blend;
}
