// CScriptCall and the calls the host itself makes: world callbacks, variable listeners and localisation.
#include "script/host/ScriptCall.h"

#include <bit>

#include "console/CVar.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObjectLocal.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// --- The call record ---

CScriptCall& CScriptCall::BeginMethod(const SCRawObject& object, const SCRawObject& key) {
    // Resetting all three fields lets one record make several calls in turn. The count starts at 1
    // because `this`, pushed below, is itself an argument of the call.
    m_argCount = 1;
    m_done = false;
    m_failed = false;
    ScriptObject function;
    ScriptObjectLocal::Get(object, key, function);
    if (HSCRIPTVM v = g_pScriptVM) {
        IQ_SCRIPT_VM_ENTRY();
        // The function goes under `this` because sc_call takes the top m_argCount values as
        // arguments and the function from just beneath them. A missing function still pushes null
        // here, so the stack keeps its shape and the failure shows only when the call is
        // performed.
        v->Push(function);
        v->Push(object);
    }
    return *this;
}

CScriptCall& CScriptCall::BeginMethodByName(const SCRawObject& object, const char* name) {
    return BeginMethod(object, ScriptObjectLocal::TextKey(name));
}

CScriptCall& CScriptCall::BeginClosure(const SCRawObject& closure) {
    m_argCount = 1;
    m_done = false;
    m_failed = false;
    if (HSCRIPTVM v = g_pScriptVM) {
        IQ_SCRIPT_VM_ENTRY();
        v->Push(closure);
        // Before the initial script has given the host its root handle, the VM's root table is the same table.
        const ScriptObject& root = g_pScriptHost->rootTable;
        // The host must exist whenever the VM does, since its root table is read here without a
        // test.
        v->Push(root.IsNull() ? static_cast<const SCRawObject&>(v->m_RootTable) : root);
    }
    return *this;
}

// Counts the value just pushed. It counts without a VM too, so GetArgCount does not depend on one:
// `this`, an id and a code give 1 + 2 = 3.
CScriptCall& CScriptCall::Pushed() {
    ++m_argCount;
    return *this;
}

CScriptCall& CScriptCall::PushInt(int32_t n) {
    if (g_pScriptVM) sc_pushinteger(g_pScriptVM, n);
    return Pushed();
}

CScriptCall& CScriptCall::PushFloat(float f) {
    if (g_pScriptVM) sc_pushfloat(g_pScriptVM, f);
    return Pushed();
}

CScriptCall& CScriptCall::PushBool(uint8_t b) {
    // The payload is normalised, so a byte such as 4 is stored as the same true as 1.
    if (g_pScriptVM) g_pScriptVM->Push(SCRawObject{SCTYPE_BOOL, b ? 1u : 0u});
    return Pushed();
}

CScriptCall& CScriptCall::PushString(const char* text) {
    // Null text becomes an empty string, so the argument is a string either way; -1 passes no
    // length, so the text must be zero-terminated.
    if (g_pScriptVM) sc_pushstring(g_pScriptVM, text ? text : "", -1);
    return Pushed();
}

CScriptCall& CScriptCall::PushUserPointer(void* pointer) {
    if (g_pScriptVM) g_pScriptVM->Push(SCRawObject{SCTYPE_USERPOINTER, reinterpret_cast<uintptr_t>(pointer)});
    return Pushed();
}

CScriptCall& CScriptCall::PushObject(const SCRawObject& object) {
    if (g_pScriptVM) g_pScriptVM->Push(object);
    return Pushed();
}

ScriptObject& CScriptCall::CallWithResult(ScriptObject& out) {
    m_done = true;
    out.SetNull();
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return out;
    IQ_SCRIPT_VM_ENTRY();
    if (SC_FAILED(sc_call(v, m_argCount, true, true))) {
        m_failed = true;
        // A failed sc_call has removed the arguments but left the function, so one value remains
        // to pop.
        v->Pop();
        return out;
    }
    // After success the result lies on top of the function. It is taken into `out` before both are
    // popped, because the pop drops the stack's own reference.
    out = v->Top();
    v->Pop(2);
    return out;
}

void CScriptCall::Finish() {
    // A performed call has no values left on the stack; performing it again would consume values
    // that belong to other code.
    if (m_done) return;
    m_done = true;
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return;
    IQ_SCRIPT_VM_ENTRY();
    m_failed = SC_FAILED(sc_call(v, m_argCount, false, true));
    // No result was asked for, so after success and failure alike only the function is left to
    // remove.
    v->Pop();
}

String GetLastScriptError() {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !v->m_LastError.IsString()) return String();
    return String(v->m_LastError.String()->Text());
}

ScriptObject ScriptObject::CallMethodWithResult(const char* name, const SCRawObject& argument) const {
    ScriptObject result;
    CScriptCall().BeginMethodByName(*this, name).PushObject(argument).CallWithResult(result);
    return result;
}

// --- World callbacks ---

namespace ScriptCallLocal {
// Calls world.key(), with the frame step as the one argument when `withStep`.
void CallWorld(const SCRawObject& key, bool withStep, float frameStep) {
    if (!g_pScriptHost || g_pScriptHost->worldObject.IsNull()) return;
    // The handle keeps the world alive even if the callback registers another one.
    ScriptObject world(g_pScriptHost->worldObject);
    CScriptCall call;
    call.BeginMethod(world, key);
    // With the step the call has two arguments, without it only `this`; the 0.0f that the
    // step-less callers pass is then ignored.
    if (withStep) call.PushFloat(frameStep);
    call.Finish();
}
}  // namespace ScriptCallLocal

void CallWorldUpdate(float frameStep) { ScriptCallLocal::CallWorld(ScriptNames::Update, true, frameStep); }
void CallWorldWarmupUpdate(float frameStep) { ScriptCallLocal::CallWorld(ScriptNames::WarmupUpdate, true, frameStep); }
void CallWorldPostPhysics() { ScriptCallLocal::CallWorld(ScriptNames::PostPhysics, false, 0.0f); }
void CallWorldPausedUpdate() { ScriptCallLocal::CallWorld(ScriptNames::PausedUpdate, false, 0.0f); }

// --- Console-variable listeners ---

bool AddCVarListener(const char* name, const SCRawObject& closure) {
    if (!g_pScriptHost) return false;
    String key(name);
    CVar* variable = CVar::FindOrNull(key);
    // A listener for a name that is no variable could never be called: it is not stored.
    if (!variable) return false;
    // The closure is stored before the callback is attached, so a failed insert leaves the
    // variable without a callback from this call.
    if (!g_pScriptHost->listeners.Insert(key, closure)) return false;
    variable->AddChangeCallback(OnListenedCVarChanged);
    return true;
}

void OnListenedCVarChanged(String name, CVar* /*variable*/) {
    if (!g_pScriptHost) return;
    ScriptListenerPair* pair = g_pScriptHost->listeners.Find(name);
    if (!pair) return;
    // Held across the call: the listener may change the map.
    ScriptObject closure(pair->value);
    // The closure gets no argument beyond `this`, neither the name nor the new value, so it has to
    // read the variable itself.
    CScriptCall().BeginClosure(closure).Finish();
}

// --- Localisation ---

namespace ScriptCallLocal {
ScriptObject AskStringTable(const SCRawObject& function, const String& key) {
    if (!g_pScriptHost || g_pScriptHost->rootTable.IsNull()) return ScriptObject();
    ScriptObject table(g_pScriptHost->rootTable);
    // Turns the local handle from the root table into the string table, which then serves as
    // `this` of the call.
    table.GetSlot(ScriptNames::q_StringTable);
    ScriptObject answer;
    CScriptCall().BeginMethod(table, function).PushString(key.c_str()).CallWithResult(answer);
    return answer;
}
}  // namespace ScriptCallLocal

String Localize(const String& key) {
    ScriptObject answer = ScriptCallLocal::AskStringTable(ScriptNames::Get, key);
    if (!answer.IsString()) return String();
    return String(answer.String()->Text());
}

bool HasLocalizedString(const String& key) {
    // Only the payload is tested, not the type: a script false holds 0 and true holds 1.
    return ScriptCallLocal::AskStringTable(ScriptNames::Has, key).m_Payload != 0;
}

ScriptObject GetScriptObjectById(int32_t id) {
    ScriptObject out;
    if (!g_pScriptVM) {
        return out;
    }
    CScriptCall().BeginMethod(GetScriptCallRoot(), ScriptNames::GetById).PushInt(id).CallWithResult(out);
    return out;
}
