// BeginAgentEventCall: the one way the engine tells the scripts about a game object - root.AgentEvent(id, code, ...).
#pragma once

#include <cstdint>

#include "script/host/ScriptCall.h"

// Begins a call of the root table's "AgentEvent" with the root table as `this` and pushes the id and the code
// as integers; the caller pushes its further arguments and performs the call (Finish or CallWithResult).
// Without a script VM the call does nothing when performed.
CScriptCall BeginAgentEventCall(int32_t id, int32_t code);
