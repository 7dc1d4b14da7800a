// Script-driven movement: the per-frame script function, moves with their collision reports, and rotations.
#include "ai/behaviours/CustomMoveBehavior.h"

#include <algorithm>
#include <cmath>

#include "ai/Agent.h"
#include "ai/AgentEvents.h"
#include "ai/AgentRotation.h"
#include "ai/AgentsHooks.h"
#include "entity/EntityBase.h"
#include "physics/PhysicsLayers.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"
#include "script/host/ScriptCall.h"

namespace CustomMoveBehaviorLocal {

// Lets scripts move and turn an agent by hand, one step per frame. Update hands control to the
// registered script function, which calls back into MoveTo, MoveInLocalSpace, Rotate or RotateTo;
// these write the agent's own position and rotation, and PostPhysicsUpdate later passes the
// transform on to the entity. Turn rates in degrees per second become a step in radians for this
// frame, capped at half a turn, and both rotation methods depend on that cap. MoveTo also raises
// script events, so its handlers can remove the agent in the middle of the call.
float StepAngle(float degreesPerSecond) {
    return std::min(degreesPerSecond * (kPi / 180.0f) * GetPhysicsServices().gameDelta(), kPi);
}

// One step about local x, for a target straight behind (no axis to turn about).
Vec4 TurnAboutX(float step) {
    // A quaternion in (w, x, y, z) order holds half the angle, so a step of pi gives (0, 1, 0, 0).
    Vec4 r;
    r[0] = std::cos(step * 0.5f);
    r[1] = std::sin(step * 0.5f);
    r[2] = 0.0f;
    r[3] = 0.0f;
    return r;
}

}  // namespace CustomMoveBehaviorLocal

// The script call comes last because the script may replace this behaviour or remove its agent;
// nothing of the object is used afterwards.
void CCustomMoveBehavior::Update() {
    if (customFunction.IsNull() || !agent) return;
    CScriptCall().BeginClosure(customFunction).PushInt(agent->id).PushFloat(GetPhysicsServices().gameDelta()).Finish();
}

void CCustomMoveBehavior::PostPhysicsUpdate() {
    if (agent) agent->ApplyTransformToEntity(1);
}

// Registering again, even with the same function, arms the water report anew, since MoveTo clears
// waterTest once it has reported.
void CCustomMoveBehavior::SetCustomFunction(const ScriptObject& function, bool testWater) {
    customFunction = function;
    waterTest = testWater;
}

void CCustomMoveBehavior::SetUpdateable(bool on) {
    // Stored before the refresh, so IsUpdateable already gives the new answer when the agent is
    // told.
    updateable = on;
    if (agent) agent->RefreshUpdateFlag();
}

void CCustomMoveBehavior::MoveTo(float x, float y, float z) {
    if (!agent) return;
    const Vec3 p = previousPosition;
    // A previousPosition within 0.0001 of the origin counts as not set yet, and the ray then
    // starts at the agent. Example: the first move from (0,0,1) to (5,0,1) casts between those
    // points; the next, to (10,0,1), casts from (0,0,1) again.
    const Vec3 start = (p.x * p.x + p.y * p.y + p.z * p.z) > 1e-8f ? p : agent->position;
    const Vec3 target{x, y, z};
    // Owner and id are kept in locals because members may not be read after an event until the
    // check below has passed.
    CAgent* const owner = agent;
    const int32_t agentId = agent->id;

    CPhysicsContactInfo hit;
    if (CPhysicsWorld::CastRay(Vec4{start.x, start.y, start.z, 0.0f}, &hit, g_pPhysicsWorld,
                               All_LevelGeometryAndCreatures, true, Vec4{x, y, z, 0.0f})) {
        const CEntityBase* entity = hit.info.entity;
        // The arguments go by position, so a hit without an entity still fills the entity, bone
        // and child places with 0.
        PhysicsAgentEvent(
            agentId, AGENT_EVENT_COLLIDE,
            {SPhysicsEventArg::FromInt(hit.OIDHit()), SPhysicsEventArg::FromFloat(hit.HitPos.x),
             SPhysicsEventArg::FromFloat(hit.HitPos.y), SPhysicsEventArg::FromFloat(hit.HitPos.z),
             SPhysicsEventArg::FromInt(entity ? EntityIdOf(entity) : 0),
             SPhysicsEventArg::FromInt(entity ? hit.BoneHit() : 0),
             SPhysicsEventArg::FromInt(entity ? hit.ChildHit : 0), SPhysicsEventArg::FromFloat(hit.HitNormal.x),
             SPhysicsEventArg::FromFloat(hit.HitNormal.y), SPhysicsEventArg::FromFloat(hit.HitNormal.z)});
    } else if (waterTest) {
        CPhysicsContactInfo water;
        // Reached only when the first ray met nothing, so a solid hit leaves the water report
        // armed for a later move.
        CPhysicsWorld::CastRayWater(start, target, &water, g_pPhysicsWorld);
        if (water.Hit) {
            // Cleared before the event: the handler may register again with the water test on, and
            // clearing afterwards would undo that or write to a lost object.
            waterTest = false;  // one report per registration
            PhysicsAgentEvent(
                agentId, AGENT_EVENT_COLLIDEWATER,
                {SPhysicsEventArg::FromInt(-1), SPhysicsEventArg::FromFloat(water.HitPos.x),
                 SPhysicsEventArg::FromFloat(water.HitPos.y), SPhysicsEventArg::FromFloat(water.HitPos.z)});
        }
    }
    // A handler may have taken the agent or its behaviour away (this object may be gone with it).
    const CAgent* found = g_agentsWorldHooks.findAgent ? FindAgentInWorld(agentId) : owner;
    if (found != owner || owner->movement != this) return;
    // The move happens whether or not something was hit; the events only inform the script.
    previousPosition = owner->position;
    owner->position = target;
}

void CCustomMoveBehavior::MoveInLocalSpace(float x, float y, float z) {
    if (!agent) return;
    const float dt = GetPhysicsServices().gameDelta();
    // The velocity is scaled to this frame, then turned into world axes. Example: (0, 3, 0) at dt
    // 0.05 is 0.15 along the agent's forward axis.
    const Vec3 d = RotateToWorld(agent->rotation, Vec3{x * dt, y * dt, z * dt});
    MoveTo(agent->position.x + d.x, agent->position.y + d.y, agent->position.z + d.z);
}

bool CCustomMoveBehavior::Rotate(float w, float x, float y, float z, float degreesPerSecond) {
    if (!agent) return false;
    const float step = CustomMoveBehaviorLocal::StepAngle(degreesPerSecond);
    Vec4& q = agent->rotation;
    Vec4 t;
    t[0] = w;
    t[1] = x;
    t[2] = y;
    t[3] = z;
    const float c = q[0] * t[0] + q[1] * t[1] + q[2] * t[2] + q[3] * t[3];
    // q and -q are one rotation: either is reached.
    if (1.0f - std::fabs(c) < 0.001f) {
        q = t;
        return true;
    }
    const float a = std::acos(std::fabs(c));
    const float f = c >= 0.0f ? step / a : step / (kPi - a);
    if (f >= 1.0f) {
        q = t;
        return true;
    }
    // A negative dot product means the target lies on the far side of the double cover; flipping
    // its sign blends along the shorter arc.
    const float sign = c >= 0.0f ? 1.0f : -1.0f;
    const float s = std::sin(a);
    // Spherical blend weights. Example: c = 0.5 and f = 0.5 give both weights 0.5 / 0.866 = 0.577.
    const float kq = std::sin((1.0f - f) * a) / s;
    const float kt = sign * std::sin(f * a) / s;
    for (int i = 0; i < 4; ++i) q[i] = q[i] * kq + t[i] * kt;
    return false;
}

bool CCustomMoveBehavior::RotateTo(float x, float y, float z, float degreesPerSecond) {
    if (!agent) return false;
    const float step = CustomMoveBehaviorLocal::StepAngle(degreesPerSecond);
    Vec3 d{x - agent->position.x, y - agent->position.y, z - agent->position.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A target at the agent's own position has no direction, so straight up stands in and the
    // division by zero is avoided.
    d = distance <= 1e-7f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{d.x / distance, d.y / distance, d.z / distance};
    const Vec3 f = RotateToWorld(agent->rotation, Vec3{0.0f, 1.0f, 0.0f});
    const Vec3 axis{f.y * d.z - f.z * d.y, f.z * d.x - f.x * d.z, f.x * d.y - f.y * d.x};
    const float c = f.x * d.x + f.y * d.y + f.z * d.z;
    // The cross product vanishes both when facing the target and when facing away; the sign of c
    // tells them apart. Past this test the axis has a length to divide by.
    if (std::fabs(axis.x) <= 1e-7f && std::fabs(axis.y) <= 1e-7f && std::fabs(axis.z) <= 1e-7f) {
        if (c > 0.0f) return true;
        // Straight behind: no axis to turn about, so one step about x first.
        agent->rotation = QuatMultiply(agent->rotation, CustomMoveBehaviorLocal::TurnAboutX(step));
        return false;
    }
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const Vec3 n{axis.x / length, axis.y / length, axis.z / length};
    float angle = step;
    bool reached = false;
    // Cosine falls from 0 to pi, so this asks whether the remaining angle fits in the step.
    // Example: step 0.1 has cosine 0.995; with c = 0.9998 only 0.02 remains, so the turn is 0.02
    // and true is returned in the same call.
    if (std::cos(step) <= c) {
        if (c >= 1.0f) return true;
        angle = std::acos(std::clamp(c, -1.0f, 1.0f));
        reached = true;
    }
    const float sh = -std::sin(angle * 0.5f);
    Vec4 turn;
    turn[0] = std::cos(angle * 0.5f);
    turn[1] = sh * n.x;
    turn[2] = sh * n.y;
    turn[3] = sh * n.z;
    agent->rotation = QuatMultiply(agent->rotation, turn);
    return reached;
}
