// The script class CAgent: its native type and the static functions its rows bind.
#pragma once

// Scripts create, place and delete agents and give them tasks through CAgent's statics; most take the agent as
// their first argument, the fast ones an agent id of the world's map. Instances hold the agent's handle, so a
// deleted agent reads as null. The task functions and IsLocationSafe take a null agent (and do nothing, or
// answer false). Main thread only.

#include <cstdint>

#include "ai/Agent.h"
#include "ai/BehaviorScriptApi.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/host/ScriptObject.h"
#include "world/script/ScriptWorldClasses.h"

// Declared by more than one library's script rows: once per translation unit.
#ifndef IQ_SCRIPT_DECLARED_CAgent
#define IQ_SCRIPT_DECLARED_CAgent
IQ_SCRIPT_ENGINE_CLASS(CAgent);
#endif

namespace ScriptBind {
class IScriptApiSink;
// CAgent's rows (ApiAgent.inc); registered with the binding at static initialisation.
void VisitAgentApi(IScriptApiSink& sink);
}  // namespace ScriptBind

namespace AgentScript {
// Makes the agent the one the player controls (null: none); the shell installs it.
extern void (*g_pfnSetPlayerAgent)(CAgent* agent);

// A new agent with the code's behaviour, not in the world; null (and no agent) for a code that makes no
// behaviour, since every forwarding member needs one.
CAgent* Create(int32_t id, int32_t behaviorType);
// The world's agent of the id; null for none.
CAgent* GetById(int32_t id);
// Write the agent's position (X, Y, Z) or rotation (W, X, Y, Z) into the value; an unknown id leaves it as it is.
void GetPositionFast(int32_t id, ScriptObject out);
void GetOrientationFast(int32_t id, ScriptObject out);
void MakePlayerControlable(CAgent* agent, bool enable);
// 0 when the behaviour arrives directly, the distance from the goal to its planned path's end for a path, -1
// when it made none.
float TaskMove(CAgent* agent, float x, float y, float z, float moveParameter, float inexactRadius, int32_t flags);
float TaskCorrectPath(CAgent* agent, float x, float y, float z);
// Script steering for an NPC: true when the agent has an NPC behaviour.
bool TaskSteer(CAgent* agent, ScriptObject steering, int32_t target);
void TaskNoSteer(CAgent* agent);
void TaskStop(CAgent* agent, int32_t reason);
void TaskResume(CAgent* agent, int32_t reason);
void TaskIdle(CAgent* agent);
bool IsLocationSafe(CAgent* agent, float x, float y, float z);
// A navigation occluder of the named shape at (x, y, z) turned by (w, qx, qy, qz); its id, -1 for an unknown
// shape. A zero quaternion counts as the identity.
int32_t CreateOccluder(const char* shape, bool persistent, int32_t kind, float x, float y, float z, float w, float qx,
                       float qy, float qz);
// An occluder of the entity's world bounds; -1 for an empty entity slot.
int32_t CreateOccluderFromBBox(int32_t entityId, bool persistent, int32_t kind);
// -1 does nothing.
void RemoveOccluder(int32_t id);
}  // namespace AgentScript
