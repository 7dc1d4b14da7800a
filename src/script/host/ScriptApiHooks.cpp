// The start-up steps that fill the VM with the engine's constants and script API.
#include "script/host/ScriptApiHooks.h"

#include "script/bind/ScriptApiRegistration.h"
#include "script/bind/ScriptClassDecl.h"

void RegisterScriptAPI() { ScriptBind::RegisterScriptClasses(); }

void ReleaseScriptAPI() { ScriptBind::ReleaseScriptClasses(); }
