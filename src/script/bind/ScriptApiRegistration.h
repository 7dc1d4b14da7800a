// RegisterScriptClasses: declares the engine's 71 script classes, in table order, at script start-up.
#pragma once

namespace ScriptBind {
// Declares every class of api/ApiClasses.inc in the host VM's root table (bases first), each with its tag, its
// bookkeeping members and, for the classes scripts construct, the default constructor. Once per VM life, on
// the thread that starts the script system, before any script runs.
void RegisterScriptClasses();
}  // namespace ScriptBind
