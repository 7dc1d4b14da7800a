// The start-up steps that fill the VM with the engine's constants and script API.
#pragma once

// Writes the engine's constants and enumerations into the VM's constant table, before any script compiles.
void ExportScriptConstants();
// Declares every script class and free function of the engine API.
void RegisterScriptAPI();
