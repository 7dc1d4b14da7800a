// The agent event call on the scripts' root table.
#include "script/host/AgentEventCall.h"

#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"

CScriptCall BeginAgentEventCall(int32_t id, int32_t code) {
    CScriptCall call;
    if (!g_pScriptVM) {
        return call;
    }
    call.BeginMethodByName(GetScriptCallRoot(), "AgentEvent").PushInt(id).PushInt(code);
    return call;
}
