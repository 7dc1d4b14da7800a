// CScriptHost: the one script VM of the run, its start-up and shutdown, and the host record's handles.
#pragma once

// The engine runs exactly one VM. ScriptSystemStartup opens it on the main thread before any other thread
// exists (standard libraries, the fixed script names, constants, the script API, the crash report's call-stack
// writer); LoadInitScript (ScriptLoader.h) then runs "init.nut" and takes the root table handle; scripts
// register the world object that receives the per-frame calls (ScriptCall.h). ShutdownScripts releases what
// scripts registered; DestroyScriptHost, at exit, closes the VM. The host can then start again (tests do).
//
// The VM has no lock: the init thread, the main thread and the loading thread enter it one at a time, kept
// apart by the system's start-up and loading states. Debug builds assert that no two threads are inside at once.
//
// Everything the VM prints (script print, compile errors, the error handler's report, binding errors) goes to
// sinks that discard it: script errors show only through results, the VM's last error and the crash report.

#include <cstdint>

#include "core/String.h"
#include "script/host/ScriptListenerMap.h"
#include "script/host/ScriptObject.h"

class CScriptValueTweaker;
class ScriptFileTable;

// The host record: built by the host's core static, destroyed at exit.
struct CScriptHost {
    ScriptObject rootTable;    // null until the initial script is loaded
    ScriptObject worldObject;  // what scripts registered as the world; null until then
    ScriptFileTable* fileTable = nullptr;
    bool scriptsLoaded = false;   // set just before the initial script runs
    ScriptListenerMap listeners;  // console-variable listeners
    // The values scripts tweak (Debug.Tweak*), made on first use by the layer that builds its window, with the
    // function that destroys it. Its records hold script values, so the host destroys it while the VM is open:
    // at ShutdownScripts, or at DestroyScriptHost when that did not run.
    CScriptValueTweaker* valueTweaker = nullptr;
    void (*destroyValueTweaker)(CScriptValueTweaker* tweaker) = nullptr;
};

// The record; null before the core statics and after exit.
extern CScriptHost* g_pScriptHost;

// First step of the system start-up: file table, VM, names, constants, API, crash hook. Once per VM life.
void ScriptSystemStartup();
// Opens the VM with the libraries the engine keeps and the silent print and compile-error sinks.
void InitScriptVM();
// System shutdown: releases the listeners and the value tweaker, calls world."Release"(), drops the world and
// root handles.
void ShutdownScripts();
// Exit (or a test): removes the crash hook, releases names and handles, closes the VM, frees the file table.
void DestroyScriptHost();
// Runs while the VM is still open as it is destroyed: subsystems that hold script objects let them go here.
// Registered from static registrars; at most a handful.
void AddScriptHostReleaseHook(void (*hook)());

// Copies the host's root table handle into `out` (a new reference; null before the initial script).
void GetScriptRootTable(ScriptObject& out);
// The table engine calls go to: the host's root table, or the VM's own before the initial script took its handle
// (null without a VM).
ScriptObject GetScriptCallRoot();
// Copies the registered world object into `out` (a new reference; null when none is registered).
void GetScriptWorld(ScriptObject& out);
// Replaces the world object handle (what scripts' QSystem.RegisterWorld does).
void SetRegisteredWorld(const SCRawObject& world);
// Whether the initial script has been started.
bool AreScriptsLoaded();

// The print callback of the VM (the scripts' print and their error reports): the console and, with it, stdout.
// Text printed on another thread than the one that opened the VM waits for FlushScriptOutput.
void ScriptPrintSink(HSCRIPTVM vm, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The compile-error callback of the VM: one console line with the source, line, column and message.
void ScriptCompileErrorSink(HSCRIPTVM vm, const char* desc, const char* source, int32_t line, int32_t column);
// Prints what the scripts printed on other threads; on the VM's own thread, once a frame.
void FlushScriptOutput();

// Test hooks: take what the sinks would print instead of the console. Null in the game.
struct ScriptSinkTestHooks {
    void (*print)(const char* text) = nullptr;
    void (*compileError)(const char* desc, const char* source, int32_t line, int32_t column) = nullptr;
};
extern ScriptSinkTestHooks g_scriptSinkTestHooks;

// Debug builds: marks one entry into the VM by the calling thread and asserts that no other thread is inside.
#ifndef NDEBUG
class CScriptVMEntryCheck {
public:
    CScriptVMEntryCheck();
    ~CScriptVMEntryCheck();
    CScriptVMEntryCheck(const CScriptVMEntryCheck&) = delete;
    CScriptVMEntryCheck& operator=(const CScriptVMEntryCheck&) = delete;
};
#define IQ_SCRIPT_VM_ENTRY() CScriptVMEntryCheck vmEntryCheck
#else
#define IQ_SCRIPT_VM_ENTRY() \
    do {                     \
    } while (0)
#endif

// The host's core static: builds the record among the core statics and destroys the host at exit.
// Linked whole into every program (nothing refers to it).
struct CScriptHostStatic {
    CScriptHostStatic();
    ~CScriptHostStatic();
};
