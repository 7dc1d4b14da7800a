// The start-up steps that fill the VM with the engine's constants and script API.
#pragma once

// Sets root.CONST_VERSION_RUNTIME and writes the engine's constants and enumerations into the VM's constant
// table, before any script compiles (ScriptConstants.cpp). Always true.
bool ExportScriptConstants();
// Declares every script class of the engine API.
void RegisterScriptAPI();
// Breaks the reference cycles of the declared classes so they go with the VM; run just before it closes.
void ReleaseScriptAPI();

// The script binding, which sits above the host, declares and releases the classes; it installs these at static
// initialisation (script/bind/ScriptBindHooks.cpp). Without them no class is declared.
struct SScriptApiHooks {
    void (*registerClasses)() = nullptr;
    void (*releaseClasses)() = nullptr;
};
extern SScriptApiHooks g_scriptApiHooks;
