// Script loading: running script files, the initial script and compiling text held in memory.
#pragma once

// Scripts are read by relative name from the folder in use: "s_scripts_compiled_dir" (default
// "data/scriptsbin/") while "s_scripts_compiled_use" is set, else "data/scripts/". Either folder may hold
// either form: a file that starts with the 16-bit tag 0xFAFA is read as a compiled script, any other is
// compiled from source. The engine never writes compiled scripts. Loading and compile errors are reported
// only by the result; an error raised while a file's main function runs goes to the VM's error handler and
// the file still counts as loaded.

#include <cstdint>

#include "core/String.h"
#include "script/host/ScriptObject.h"

// The longest full script path the loader accepts.
constexpr int32_t kMaxScriptPathLength = 4096;

// The folder scripts are loaded from, with its trailing slash.
String GetScriptFolder();
// Loads and runs a file of the script folder; false when it is missing (nothing reported), the path is too
// long, or it does not load.
bool DoScriptFile(const char* name);
// Loads the file at the path and runs its main function with the root table as this; true when it loaded.
bool RunScriptFile(const char* path);
// The engine's script start (init thread, once): takes the root table handle, sets root."SCRIPT_PATH" and
// root."SCRIPT_BINARY", marks the scripts loaded, runs "init.nut" and hooks "g_enable_blood" to the
// listeners. Returns the result of running "init.nut".
bool LoadInitScript();
// Compiles the text into its main function as a closure; null (stack unchanged) on a compile error.
ScriptObject sc_compilebuffer(const char* buffer, int32_t size, const char* sourceName);
