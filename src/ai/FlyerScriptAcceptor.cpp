// The script zone acceptor: one script call per zone asked.
#include "ai/FlyerScriptAcceptor.h"

#include "ai/FlyerZone.h"
#include "script/host/ScriptCall.h"

bool CFlyerScriptAcceptor::Accept(ZoneAstar::CNode* node) {
    ScriptObject result;
    CScriptCall().BeginClosure(function).PushInt(ZoneOfNode(node)->id).CallWithResult(result);
    return !result.IsFalse();
}
