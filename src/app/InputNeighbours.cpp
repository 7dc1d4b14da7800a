// The input layer's calls into its neighbours: stand-ins that report and answer neutrally until those
// subsystems are wired in.
#include "app/InputNeighbours.h"

#include <string>

#include "ai/Agent.h"
#include "app/ShellTrace.h"
#include "core/Placeholder.h"

namespace InputNeighboursLocal {

const CInputNeighboursSteering* g_steering = nullptr;

std::string ArgumentText(const CInputScriptArg* args, int argCount) {
    std::string text;
    for (int i = 0; i < argCount; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += args[i].isBool ? (args[i].value ? "true" : "false") : std::to_string(args[i].value);
    }
    return text;
}

}  // namespace InputNeighboursLocal

void SetInputNeighboursSteering(const CInputNeighboursSteering* steering) {
    InputNeighboursLocal::g_steering = steering;
}

CInputScriptResult CallPlayerScript(EPlayerScriptTable table, const char* function, const CInputScriptArg* args,
                                    int argCount) {
    IQ_PLACEHOLDER();
    const std::string callee =
        std::string(table == EPlayerScriptTable::RootWorld ? "q_World.qm_User." : "qm_User.") + function;
    ShellTrace(callee.c_str(), InputNeighboursLocal::ArgumentText(args, argCount).c_str());
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    if (steering && steering->scriptCall) {
        return steering->scriptCall(steering->context, table, function, args, argCount);
    }
    return CInputScriptResult();
}

void RaiseAgentEvent(CAgent* agent, int32_t eventId, int32_t argument) {
    IQ_PLACEHOLDER();
    const std::string args = std::to_string(agent ? agent->id : -1) + " " + std::to_string(eventId) + " " +
                             std::to_string(argument);
    ShellTrace("CAgent::BeginAgentEventCall", args.c_str());
}

uint32_t GetSystemPauseFlags() {
    IQ_PLACEHOLDER();
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    return steering ? steering->pauseFlags : 0;
}

Vec3 GetPadMovement() {
    IQ_PLACEHOLDER();
    return {0.0f, 0.0f, 0.0f};
}

CAgent* FindWorldAgent(int32_t id) {
    IQ_PLACEHOLDER();
    const CInputNeighboursSteering* steering = InputNeighboursLocal::g_steering;
    if (steering && steering->findAgent) {
        return steering->findAgent(steering->context, id);
    }
    return nullptr;
}

void SetEntityVisible(CEntity* entity, bool visible) {
    IQ_PLACEHOLDER();
    (void)entity;
    ShellTrace("CEntity::SetVisible", visible ? "true" : "false");
}

bool RequestStaticMesh(const String& name) {
    IQ_PLACEHOLDER();
    ShellTrace("CResourceManager<CGeometryRes>::Get", name.c_str());
    return false;
}

bool RequestSkinnedMesh(const String& name) {
    IQ_PLACEHOLDER();
    ShellTrace("CResourceManager<CAnimSkinnedMeshRes>::Get", name.c_str());
    return false;
}
