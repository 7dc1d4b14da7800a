// The behaviours' script faces: what the rows of their script classes bind (world/script/ScriptBehaviors.cpp).
#include "ai/BehaviorScriptApi.h"

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai_triggers/AreaTrigger.h"
#include "script/bind/ScriptValueClasses.h"

Vec3 CMovementBehavior::ScriptGetLockedTarget() const {
    Vec3 target;
    GetLockedTarget(target);
    return target;
}

Vec3 CMovementBehavior::ScriptGetVelocity() const {
    Vec3 velocity;
    GetVelocity(velocity);
    return velocity;
}

void CMovementBehavior::ScriptLockOrientationToObject(int32_t agentId) {
    CAgent* target = g_agentsWorldHooks.findAgent ? g_agentsWorldHooks.findAgent(agentId) : nullptr;
    if (target) LockOrientationToObject(target);
}

void CMovementBehavior::ScriptApplyForce(CForceInfo* force, bool replace, int32_t forceType) {
    ApplyForce(force->force, replace, forceType);
}

Vec3 CCreatureMoveBehavior::ScriptGetSteeringForce() const {
    Vec3 force;
    GetSteeringForce(force);
    return force;
}

// Flyer zones are passive triggers, which are area triggers.
CAreaTrigger* CFlyerMovementBehavior::ScriptGetCurrentZone() const {
    return static_cast<CAreaTrigger*>(GetCurrentZone());
}

// Every code with the creature bit makes a creature behaviour, and the custom and flyer bits their own classes.
CCreatureMoveBehavior* CAgent::ScriptGetCreatureBehavior() const {
    return static_cast<CCreatureMoveBehavior*>(GetCreatureBehavior());
}

CCustomMoveBehavior* CAgent::ScriptGetCustomBehavior() const {
    return static_cast<CCustomMoveBehavior*>(GetCustomBehavior());
}

CFlyerMovementBehavior* CAgent::ScriptGetFlyerBehavior() const {
    return static_cast<CFlyerMovementBehavior*>(GetFlyerBehavior());
}

namespace BehaviorScript {

void SetCustomFunction(CCustomMoveBehavior* behavior, ScriptObject function, bool flag) {
    behavior->SetCustomFunction(function, flag);
}

}  // namespace BehaviorScript
