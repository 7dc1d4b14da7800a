// CAgent's script statics and the rows of its script class (ApiAgent.inc).
#include "world/script/ScriptAgent.h"

#include <cmath>

#include "ai/behaviours/NPCMoveBehavior.h"
#include "pathlib/PathfindManager.h"
#include "script/bind/ScriptApiRows.h"
#include "world/World.h"
#include "world/entities/Entity.h"

namespace AgentScript {

// Null until the shell sets it; until then MakePlayerControlable has no effect.
void (*g_pfnSetPlayerAgent)(CAgent* agent) = nullptr;

CAgent* Create(int32_t id, int32_t behaviorType) {
    CAgent* agent = CAgent::Create(id, behaviorType);
    // An agent without a behaviour is deleted at once, since the caller gets null and would have
    // no pointer to delete it by.
    if (agent && !agent->movement) {
        CAgent::Delete(agent);
        return nullptr;
    }
    return agent;
}

// Also null while there is no world, so the callers below need just one test.
CAgent* GetById(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

void GetPositionFast(int32_t id, ScriptObject out) {
    if (const CAgent* agent = GetById(id)) out.SetVec3(agent->position);
}

void GetOrientationFast(int32_t id, ScriptObject out) {
    if (const CAgent* agent = GetById(id)) out.SetQuat(agent->rotation);
}

// Disabling passes null, which clears the controlled agent whoever it is; the agent given is not
// compared with the present one.
void MakePlayerControlable(CAgent* agent, bool enable) {
    if (g_pfnSetPlayerAgent) g_pfnSetPlayerAgent(enable ? agent : nullptr);
}

}  // namespace AgentScript

namespace AgentScriptLocal {

// What a task's result code says: 1 arrived directly (0), 2 planned (how far the path's end falls short of the
// goal), anything else no path (-1).
float TaskResult(const CAgent* agent, int32_t code, const Vec3& goal) {
    if (code == 1) return 0.0f;
    if (code != 2) return -1.0f;
    const CNPCMoveBehavior* npc = AsNPC(agent->movement);
    // Without an NPC behaviour or any path points there is no end to measure from, so the plan
    // counts as reaching the goal.
    if (!npc || npc->steering.path.Count() == 0) return 0.0f;
    const Vec3& end = npc->steering.path[npc->steering.path.Count() - 1];
    // Example: a goal at (10, 0, 0) and a path ending at (7, 4, 0) differ by 3 and -4, so the
    // result is 5.
    const float dx = goal.x - end.x, dy = goal.y - end.y, dz = goal.z - end.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace AgentScriptLocal

namespace AgentScript {

// The behaviour's task runs first, as an argument, so TaskResult reads the path which that task
// left behind. The behaviour takes the flags before the two floats, unlike the script.
float TaskMove(CAgent* agent, float x, float y, float z, float moveParameter, float inexactRadius, int32_t flags) {
    if (!agent || !agent->movement) return -1.0f;
    const Vec3 goal{x, y, z};
    return AgentScriptLocal::TaskResult(agent, agent->movement->TaskMove(goal, flags, moveParameter, inexactRadius),
                                        goal);
}

float TaskCorrectPath(CAgent* agent, float x, float y, float z) {
    if (!agent || !agent->movement) return -1.0f;
    const Vec3 goal{x, y, z};
    return AgentScriptLocal::TaskResult(agent, agent->movement->TaskCorrectPath(goal), goal);
}

// The leading :: is needed: without it the name would find this very function, which would call
// itself without end.
bool TaskSteer(CAgent* agent, ScriptObject steering, int32_t target) { return ::TaskSteer(agent, steering, target); }

void TaskNoSteer(CAgent* agent) { ::TaskNoSteer(agent); }

void TaskStop(CAgent* agent, int32_t reason) {
    if (agent && agent->movement) agent->movement->TaskStop(reason);
}

void TaskResume(CAgent* agent, int32_t reason) {
    if (agent && agent->movement) agent->movement->TaskResume(reason);
}

void TaskIdle(CAgent* agent) {
    if (agent && agent->movement) agent->movement->TaskIdle();
}

bool IsLocationSafe(CAgent* agent, float x, float y, float z) { return agent && ::IsLocationSafe(agent, x, y, z); }

int32_t CreateOccluder(const char* shape, bool persistent, int32_t kind, float x, float y, float z, float w, float qx,
                       float qy, float qz) {
    // The navigation normalises the rotation and takes a zero one as the identity.
    Vec4 rotation;
    // The scalar part goes in index 0, so w = 1 with the others at 0 means no turn.
    rotation[0] = w;
    rotation[1] = qx;
    rotation[2] = qy;
    rotation[3] = qz;
    return PathLib::CPathfindManager::CreateOccluder(String(shape), Vec3{x, y, z}, persistent, rotation,
                                                     uint32_t(kind));
}

int32_t CreateOccluderFromBBox(int32_t entityId, bool persistent, int32_t kind) {
    const CEntity* entity = g_world ? g_world->GetEntity(entityId) : nullptr;
    if (!entity) return -1;
    const SEntityBox bounds = entity->GetBounds();
    // The bounds are already in world coordinates, so the position passed is zero; adding the
    // entity's position would count it twice.
    return PathLib::CPathfindManager::CreateOccluderFromBox(Vec3{0.0f, 0.0f, 0.0f}, bounds.min, bounds.max, persistent,
                                                            uint32_t(kind));
}

void RemoveOccluder(int32_t id) {
    // Both create functions answer -1 on failure, so a script may hand their result back here
    // unchecked.
    if (id != -1) PathLib::CPathfindManager::RemoveOccluder(id);
}

}  // namespace AgentScript

namespace ScriptBind {

void VisitAgentApi(IScriptApiSink& sink) {
#include "world/script/ApiAgent.inc"
}

}  // namespace ScriptBind

namespace ScriptAgentLocal {
// The agent's rows join the binding's table before any script starts.
struct CAgentApiRegistrar {
    // Runs at static initialisation, through the global object below.
    CAgentApiRegistrar() { ScriptBind::AddScriptApiFamily(&ScriptBind::VisitAgentApi); }
};
CAgentApiRegistrar g_agentApiRegistrar;
}  // namespace ScriptAgentLocal
