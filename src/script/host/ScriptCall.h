// CScriptCall: engine calls into script functions; the world callbacks, variable listeners and localisation.
#pragma once

// A call is begun (the function and `this` pushed), filled (arguments pushed) and ended with CallWithResult or
// Finish, on one thread with nothing else pushed in between:
//
//     CScriptCall call;
//     call.BeginMethod(world, ScriptNames::Update).PushFloat(step).Finish();
//
// A missing function fails silently (null result, no error handler); an error inside the function goes to the
// VM's error handler, whose report is discarded, and the call yields null. The engine goes on either way.

#include <cstdint>

#include "core/String.h"
#include "script/host/ScriptObject.h"

class CVar;

class CScriptCall {
public:
    // Pushes object[key] (null when missing) and the object as `this`.
    CScriptCall& BeginMethod(const SCRawObject& object, const SCRawObject& key);
    CScriptCall& BeginMethodByName(const SCRawObject& object, const char* name);
    // Pushes the closure with the host's root table as `this`.
    CScriptCall& BeginClosure(const SCRawObject& closure);

    CScriptCall& PushInt(int32_t n);
    CScriptCall& PushFloat(float f);
    // Any non-zero value pushes true.
    CScriptCall& PushBool(uint8_t b);
    // A script string of the text.
    CScriptCall& PushString(const char* text);
    CScriptCall& PushUserPointer(void* pointer);
    // Pushes a held value (adds a reference).
    CScriptCall& PushObject(const SCRawObject& object);

    // Performs the call; `out` is its result, null when it failed.
    ScriptObject& CallWithResult(ScriptObject& out);
    // Performs the call without result unless it has been performed already.
    void Finish();

    // Values pushed for the call, `this` included.
    uint16_t GetArgCount() const { return m_argCount; }
    bool IsDone() const { return m_done; }
    // The call was performed and failed: a missing function or an error inside it. A caller that must tell the
    // user why reads the VM's message with GetLastScriptError.
    bool Failed() const { return m_failed; }

private:
    CScriptCall& Pushed();

    uint16_t m_argCount = 0;
    bool m_done = false;
    bool m_failed = false;
};

// The message of the VM's last failed call (what a script threw, when it threw a string); empty when there is none.
String GetLastScriptError();

// The script object with the id: root."GetById"(id); null when the id names none or no script answers.
ScriptObject GetScriptObjectById(int32_t id);

// Per-frame calls on the registered world object; nothing happens while none is registered.
void CallWorldUpdate(float frameStep);
void CallWorldWarmupUpdate(float frameStep);
void CallWorldPostPhysics();
void CallWorldPausedUpdate();

// Registers a closure to call when the console variable changes (what CVar.ListenToCVar does). False, with
// nothing stored, when no console variable has that name.
bool AddCVarListener(const char* name, const SCRawObject& closure);
// The change callback given to listened variables: calls the first listener of the name.
void OnListenedCVarChanged(String name, CVar* variable);

// The scripts' text for a localisation key through root."q_StringTable".Get; empty when the answer is no
// string or before the initial script has run.
String Localize(const String& key);
// Whether root."q_StringTable".Has(key) answers a non-zero value.
bool HasLocalizedString(const String& key);
