// The start-up steps that fill the VM with the engine's constants and script API (not built yet).
#include "script/host/ScriptApiHooks.h"

#include "core/Placeholder.h"

void ExportScriptConstants() { IQ_PLACEHOLDER(); }

void RegisterScriptAPI() { IQ_PLACEHOLDER(); }
