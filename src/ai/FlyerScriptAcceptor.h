// CFlyerScriptAcceptor: a zone acceptor that asks a script function (a flyer's procedural path plan).
#pragma once

#include "ai/ZoneAstar.h"
#include "script/host/ScriptObject.h"

// The function is called with the zone's trigger id as its one argument; the truth of its result decides. A call
// that fails (an error, no function) counts as false. A stack object that lives for one plan, on the thread that
// runs the scripts.
class CFlyerScriptAcceptor : public ZoneAstar::CAstar::CAcceptor {
public:
    explicit CFlyerScriptAcceptor(const SCRawObject& scriptFunction) : function(scriptFunction) {}
    bool Accept(ZoneAstar::CNode* node) override;

private:
    ScriptObject function;
};
