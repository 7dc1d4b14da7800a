// The script classes of the movement behaviours and the steering agent: CBehavior, CBehaviorCreature,
// CBehaviorFlyer, CBehaviorCustom and CSteeringAgent.
#pragma once

// Scripts get behaviours from their agents (CAgent.GetBehavior and the casts) and never own them: each instance
// holds the behaviour's handle, so one that its agent replaced or deleted reads as null. The methods call the
// behaviours' virtual operations, so the behaviour's own kind answers whichever script class was used; a method
// that the script class of the instance does not register fails with "Invalid Instance Type".

#include "ai/MovementBehavior.h"
#include "ai/SteeringAgent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "ai/behaviours/CustomMoveBehavior.h"
#include "ai/behaviours/FlyerMovementBehavior.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"

IQ_SCRIPT_CLASS(CMovementBehavior, "CBehavior", ScriptBind::EScriptClass::CBehavior, false);
IQ_SCRIPT_CLASS(CCreatureMoveBehavior, "CBehaviorCreature", ScriptBind::EScriptClass::CBehaviorCreature, false);
IQ_SCRIPT_CLASS(CFlyerMovementBehavior, "CBehaviorFlyer", ScriptBind::EScriptClass::CBehaviorFlyer, false);
IQ_SCRIPT_CLASS(CSteeringAgent, "CSteeringAgent", ScriptBind::EScriptClass::CSteeringAgent, false);
IQ_SCRIPT_CLASS(CCustomMoveBehavior, "CBehaviorCustom", ScriptBind::EScriptClass::CBehaviorCustom, false);

namespace BehaviorScript {
// CBehaviorCustom.SetCustomFunction: the behaviour holds the function (the one it held is let go) and calls it
// in its update; flag switches its water test.
void SetCustomFunction(CCustomMoveBehavior* behavior, ScriptObject function, bool flag);
}  // namespace BehaviorScript
