// CScriptHost's global set-up among the core statics.
#include "script/host/ScriptHost.h"

#include "core/CoreStaticsLog.h"
#include "core/InitPriority.h"
#include "core/Placeholder.h"

CScriptHostStatic::CScriptHostStatic() {
    RecordCoreStatic(IQ_INIT_SCRIPT_HOST);
    // The host's globals come with the script host; until then there are none.
    IQ_PLACEHOLDER();
}

namespace {
CScriptHostStatic g_scriptHostStatic IQ_INIT_PRIORITY(IQ_INIT_SCRIPT_HOST);
}  // namespace
