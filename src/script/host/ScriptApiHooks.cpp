// The start-up steps that fill the VM with the engine's script API, through the binding's hooks.
#include "script/host/ScriptApiHooks.h"

SScriptApiHooks g_scriptApiHooks;

void RegisterScriptAPI() {
    if (g_scriptApiHooks.registerClasses) g_scriptApiHooks.registerClasses();
}

void ReleaseScriptAPI() {
    if (g_scriptApiHooks.releaseClasses) g_scriptApiHooks.releaseClasses();
}
