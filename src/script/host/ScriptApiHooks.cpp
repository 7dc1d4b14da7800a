// The start-up steps that fill the VM with the engine's constants and script API.
#include "script/host/ScriptApiHooks.h"

#include "core/Placeholder.h"
#include "script/bind/ScriptApiRegistration.h"
#include "script/bind/ScriptClassDecl.h"

void ExportScriptConstants() { IQ_PLACEHOLDER(); }

void RegisterScriptAPI() { ScriptBind::RegisterScriptClasses(); }

void ReleaseScriptAPI() { ScriptBind::ReleaseScriptClasses(); }
