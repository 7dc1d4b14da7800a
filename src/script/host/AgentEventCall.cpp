// The agent event call on the scripts' root table.
#include "script/host/AgentEventCall.h"

#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"

CScriptCall BeginAgentEventCall(int32_t id, int32_t code) {
    CScriptCall call;
    if (!g_pScriptVM) {
        return call;
    }
    ScriptObject root;
    GetScriptRootTable(root);
    if (root.IsNull()) {
        root = g_pScriptVM->m_RootTable;  // before the initial script took its handle
    }
    call.BeginMethodByName(root, "AgentEvent").PushInt(id).PushInt(code);
    return call;
}
