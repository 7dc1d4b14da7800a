// The world hooks' storage and the script side of zone events.
#include "ai/AgentsHooks.h"

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCVM.h"

// Holds the links through which the AI reaches the world and the scripts. The world hooks start
// out null, so FindAgentInWorld finds nobody until findAgent is installed, while the three
// callback pointers start at the script-calling functions below and can be replaced. Each of those
// functions walks from a root object to a member and returns quietly when a step is null, so
// events raised before the scripts are loaded are dropped.
SAgentsWorldHooks g_agentsWorldHooks;
TriggerEventFunction g_pfnTriggerEvent = &CallScriptTriggerEvent;
CreatureNoticeFunction g_pfnCreatureNotice = &CallScriptCreatureNotice;
UserJumpFunction g_pfnUserJump = &CallScriptUserJump;

void CallScriptTriggerEvent(int32_t zoneId, int32_t event, int32_t agentId) {
    // The loaded scripts' root table, else the machine's own (as every engine call falls back to).
    ScriptObject events;
    if (g_pScriptHost && !g_pScriptHost->rootTable.IsNull())
        events = g_pScriptHost->rootTable;
    else if (g_pScriptVM)
        events = ScriptObject(g_pScriptVM->m_RootTable);
    else
        return;
    // GetSlot turns the object into its own member, so the null test after it covers a missing
    // table.
    events.GetSlot(ScriptNames::q_TriggerEvents);
    if (events.IsNull()) return;
    CScriptCall().BeginMethod(events, ScriptNames::Event).PushInt(zoneId).PushInt(event).PushInt(agentId).Finish();
}

CAgent* FindAgentInWorld(int32_t id) {
    return g_agentsWorldHooks.findAgent ? g_agentsWorldHooks.findAgent(id) : nullptr;
}

void CallScriptCreatureNotice(const char* method, int32_t agentId) {
    ScriptObject user;
    GetScriptWorld(user);
    if (user.IsNull()) return;
    user.GetSlot(ScriptNames::qm_User);
    if (user.IsNull()) return;
    CScriptCall().BeginMethodByName(user, method).PushInt(agentId).Finish();
}

void CallScriptUserJump() {
    ScriptObject user;
    GetScriptWorld(user);
    if (user.IsNull()) return;
    user.GetSlot(ScriptNames::qm_User);
    if (user.IsNull()) return;
    CScriptCall().BeginMethod(user, ScriptNames::OnJump).Finish();
}
