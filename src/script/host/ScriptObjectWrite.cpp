// ScriptObject: member writes, iteration and the script vector.
#include <bit>

#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObject.h"
#include "script/host/ScriptObjectLocal.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

namespace ScriptObjectWriteLocal {
// Writes values into script objects, walks them, and builds script vectors. Most setters turn a
// name or index into a key and the value into a script object, then end in a raw set whose result
// they drop, so a refusal shows only in the VM's last error. Components of instances go through
// the VM's full set instead. NewSlot and ArrayResize push their operands under a stack guard,
// while the iteration calls deliberately leave two slots on the VM stack from BeginIteration to
// EndIteration.
ScriptObject Number(int32_t n) {
    ScriptObject o;
    o = n;
    return o;
}
ScriptObject Number(float f) {
    ScriptObject o;
    o = f;
    return o;
}
// A component of a vector or quaternion: an instance (a CPPVec or CPPQuat) keeps its components behind its
// _set, which a raw set never reaches; anything else takes the slot as it is.
void SetComponent(const SCRawObject& self, const SCRawObject& key, float value) {
    HSCRIPTVM v = g_pScriptVM;
    // Without a VM this also takes the raw path, so the code below can rely on v being non-null.
    if (!v || self.m_Type != SCTYPE_INSTANCE) {
        ScriptObjectLocal::RawSet(self, key, Number(value));
        return;
    }
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Set(self, key, Number(value), false);
}
}  // namespace ScriptObjectWriteLocal

void ScriptObject::SetValue(const SCRawObject& key, const SCRawObject& value) {
    ScriptObjectLocal::RawSet(*this, key, value);
}
void ScriptObject::SetValueAt(int32_t index, const SCRawObject& value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::IntKey(index), value);
}
// The overload decides the stored type: an int32_t goes in as an integer and a float as a float,
// so SetValueAt(0, 1) and SetValueAt(0, 1.0f) store different types.
void ScriptObject::SetValueAt(int32_t index, int32_t value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::IntKey(index), ScriptObjectWriteLocal::Number(value));
}
void ScriptObject::SetValueAt(int32_t index, float value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::IntKey(index), ScriptObjectWriteLocal::Number(value));
}
void ScriptObject::SetFloat(const SCRawObject& key, float value) {
    ScriptObjectLocal::RawSet(*this, key, ScriptObjectWriteLocal::Number(value));
}
void ScriptObject::SetObjectByName(const char* name, const SCRawObject& value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), value);
}
void ScriptObject::SetString(const char* name, const char* text) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), ScriptVM::CreateString(text));
}
void ScriptObject::SetFloatByName(const char* name, float value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), ScriptObjectWriteLocal::Number(value));
}
void ScriptObject::SetInt(const char* name, int32_t value) {
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), ScriptObjectWriteLocal::Number(value));
}

void ScriptObject::SetBool(const char* name, bool value) {
    // Number is no use here: a bool argument would promote to int32_t, and true would be stored as
    // the integer 1.
    ScriptObject b;
    b = value;
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), b);
}

void ScriptObject::SetUserPointer(int32_t index, void* pointer) {
    // Only the address is stored, tagged as a user pointer; nothing here ties the lifetime of the
    // pointee to the script object.
    const SCRawObject value{SCTYPE_USERPOINTER, reinterpret_cast<uintptr_t>(pointer)};
    ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::IntKey(index), value);
}

// Overwrites the slot with an empty ScriptObject; no slot is deleted.
void ScriptObject::ClearClassIndex() { ScriptObjectLocal::RawSet(*this, ScriptNames::m_ci, ScriptObject()); }

void ScriptObject::SetVec3(const Vec3& v) {
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::X, v.x);
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::Y, v.y);
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::Z, v.z);
}

void ScriptObject::SetQuat(const Vec4& q) {
    // The scalar part comes first in q, so {1, 0, 0, 0} writes W = 1 and X = Y = Z = 0.
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::W, q[0]);
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::X, q[1]);
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::Y, q[2]);
    ScriptObjectWriteLocal::SetComponent(*this, ScriptNames::Z, q[3]);
}

// Creates the block, stores it under the name and returns its payload for the caller to fill. Null
// means no VM, a negative size or a refused raw set; a size of 0 is accepted. Once `data` goes out
// of scope the slot is what holds the userdata, so the pointer must not be used after the slot is
// overwritten or removed.
void* ScriptObject::NewUserData(const char* name, int32_t size) {
    if (!g_pScriptVM || size < 0) return nullptr;
    SCObject data(SCUserData::Create(g_pScriptVM->m_pSharedState, size));
    if (!ScriptObjectLocal::RawSet(*this, ScriptObjectLocal::TextKey(name), data)) return nullptr;
    return data.UserData()->Payload();
}

void ScriptObject::NewSlot(const SCRawObject& key, const SCRawObject& value) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    // The order is fixed: with object, key and value pushed, -3 names the object. The guard clears
    // whatever sc_newslot leaves, whether it succeeds or fails.
    v->Push(*this);
    v->Push(key);
    v->Push(value);
    sc_newslot(v, -3);
}

void ScriptObject::ArrayResize(int32_t size) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(*this);
    sc_arrayresize(v, -1, size);
}

// --- Iteration ---

void ScriptObject::BeginIteration(const SCRawObject& object, ScriptIteration& state) {
    state.key.SetNull();
    state.value.SetNull();
    state.object = object;
    if (HSCRIPTVM v = g_pScriptVM) {
        IQ_SCRIPT_VM_ENTRY();
        v->Push(state.object);
        v->PushNull();
    }
}

bool ScriptObject::Next(ScriptIteration& state) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return false;
    IQ_SCRIPT_VM_ENTRY();
    // The object and the cursor are the top two slots; a step pushes the key and the value above them.
    const int32_t top = v->m_nTop;
    // Index -2 is the object, with the cursor above it. A failed step returns false just as a
    // missing VM does, and leaves the key and value of the previous step in `state`.
    if (SC_FAILED(sc_next(v, -2))) {
        if (v->m_nTop > top) v->Pop(v->m_nTop - top);
        return false;
    }
    state.key = v->GetUp(-2);
    state.value = v->GetUp(-1);
    // Drops just the key and value, so the object and cursor are on top again for the next step.
    v->Pop(2);
    return true;
}

void ScriptObject::EndIteration(ScriptIteration& state) {
    if (HSCRIPTVM v = g_pScriptVM) {
        IQ_SCRIPT_VM_ENTRY();
        // Pops the two slots BeginIteration pushed, without checking what they are. It is needed
        // after Next returns false as well as after an early exit from the loop.
        v->Pop(2);
    }
    state.key.SetNull();
    state.value.SetNull();
    state.object.SetNull();
}

// --- Script vector ---

void CreateScriptVector(ScriptObject& out, const Vec3& v) {
    out.SetNull();
    if (!g_pScriptVM) return;
    ScriptObject root(g_pScriptVM->m_RootTable);
    // The class is looked up by name in the root table on each call; if no instance comes of it,
    // `out` stays null.
    out = ScriptVM::CreateInstance(root.GetValueByName("Vector"));
    if (out.IsNull()) return;
    // These are raw sets, unlike SetVec3, which goes through the full set for an instance.
    out.SetValue(ScriptNames::X, ScriptObjectWriteLocal::Number(v.x));
    out.SetValue(ScriptNames::Y, ScriptObjectWriteLocal::Number(v.y));
    out.SetValue(ScriptNames::Z, ScriptObjectWriteLocal::Number(v.z));
}
