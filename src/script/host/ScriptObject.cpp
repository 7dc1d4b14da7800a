// ScriptObject: handle assignment, the value makers, conversions and member reads.
#include "script/host/ScriptObject.h"

#include <bit>

#include "core/ScriptHandle.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObjectLocal.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCArray.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

// Reads script values and makes new ones on the one VM, and keeps the reference counts of the
// handles that hold them. A read pushes the object and the key, lets the VM look the member up,
// and copies the result into a handle before the stack guard restores the top. The typed reads are
// layered on that path: text and integer keys are first turned into handles, then the found value
// is converted or checked. The VM pointer is shared by all of this, and without a VM the makers
// and member reads give null, zero or false.
HSCRIPTVM g_pScriptVM = nullptr;

namespace ScriptObjectLocal {

// Builds the string straight from the VM's shared state, with no use of the stack, so a key can be
// made before the access that needs it begins. Null text becomes the empty string; without a VM
// the key is null.
ScriptObject TextKey(const char* text) {
    if (!g_pScriptVM) return ScriptObject();
    SCObject s(SCString::Create(g_pScriptVM->m_pSharedState, text ? text : ""));
    return ScriptObject(s);
}

ScriptObject IntKey(int32_t index) {
    ScriptObject key;
    key = index;
    return key;
}

// A member read through `getter` (sc_get, or sc_rawget that skips delegates and metamethods).
bool ReadMember(SCRESULT (*getter)(HSCRIPTVM, int32_t), const SCRawObject& self, const SCRawObject& key,
                ScriptObject& out) {
    // Cleared first, so a failed read leaves null and not the previous value. For the same reason
    // `out` must not be the handle that is passed as the object or the key: it would be null
    // before it is pushed.
    out.SetNull();
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return false;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(self);
    v->Push(key);
    // With the object and the key pushed, -2 is the object and -1 the key. On success the value
    // found is on top of the stack.
    if (SC_FAILED(getter(v, -2))) return false;
    out = v->Top();
    return true;
}

bool Get(const SCRawObject& self, const SCRawObject& key, ScriptObject& out) {
    return ReadMember(sc_get, self, key, out);
}

bool RawGet(const SCRawObject& self, const SCRawObject& key, ScriptObject& out) {
    return ReadMember(sc_rawget, self, key, out);
}

bool RawSet(const SCRawObject& self, const SCRawObject& key, const SCRawObject& value) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return false;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(self);
    v->Push(key);
    v->Push(value);
    // Three values are pushed, so the object is at -3, the key at -2 and the new value at -1.
    return SC_SUCCEEDED(sc_rawset(v, -3));
}

// The type error of the typed reads, raised on the VM: the found value sits on the stack for the check.
void RaiseTypeError(const SCRawObject& found, uint32_t expected) {
    // No null check is needed here: callers arrive only after a successful read, which requires an
    // open VM.
    HSCRIPTVM v = g_pScriptVM;
    ScriptStackGuard guard(v);
    v->Push(found);
    sc_aux_gettypedarg(v, -1, expected);
}

}  // namespace ScriptObjectLocal

// --- Handle ---

ScriptObject& ScriptObject::operator=(ScriptObject&& o) noexcept {
    // Without this test a self-move would null the handle and then release the value it was meant
    // to keep. The old value is released last because dropping its final reference can destroy an
    // object; by then this handle already holds its new words.
    if (this != &o) {
        const uint32_t oldType = m_Type;
        const uintptr_t oldPayload = m_Payload;
        m_Type = o.m_Type;
        m_Payload = o.m_Payload;
        o.m_Type = SCTYPE_NULL;
        o.m_Payload = 0;
        ReleaseWords(oldType, oldPayload);
    }
    return *this;
}

// Writes the words without adding a reference, so it is only for types that are not counted, as in
// the assignments below. The old value is released after the new words are in place.
ScriptObject& ScriptObject::Store(uint32_t type, uintptr_t payload) {
    const uint32_t oldType = m_Type;
    const uintptr_t oldPayload = m_Payload;
    m_Type = type;
    m_Payload = payload;
    ReleaseWords(oldType, oldPayload);
    return *this;
}

// The cast through uint32_t zero-extends the number: -1 is stored as 0xFFFFFFFF, with the upper
// half of a 64-bit payload left zero.
ScriptObject& ScriptObject::operator=(int32_t n) { return Store(SCTYPE_INTEGER, uint32_t(n)); }
// The payload holds the float's bit pattern, not a converted number: 1.0f is stored as 0x3F800000.
ScriptObject& ScriptObject::operator=(float f) { return Store(SCTYPE_FLOAT, std::bit_cast<uint32_t>(f)); }
ScriptObject& ScriptObject::operator=(bool b) { return Store(SCTYPE_BOOL, b ? 1 : 0); }
void ScriptObject::SetNull() { Store(SCTYPE_NULL, 0); }

void ScriptObject::FromString(const char* text, ScriptObject& into) { into = ScriptVM::CreateString(text); }

// --- Makers ---

namespace ScriptVM {

ScriptObject CreateTable() {
    if (!g_pScriptVM) return ScriptObject();
    SCObject t(SCTable::Create(g_pScriptVM->m_pSharedState, 0));
    return ScriptObject(t);
}

ScriptObject CreateArray(int32_t size) {
    // A negative size gives a null handle; zero is accepted and makes an empty array.
    if (!g_pScriptVM || size < 0) return ScriptObject();
    SCObject a(SCArray::Create(g_pScriptVM->m_pSharedState, size));
    return ScriptObject(a);
}

ScriptObject CreateString(const char* text) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return ScriptObject();
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    sc_pushstring(v, text ? text : "", -1);
    return ScriptObject(v->Top());
}

ScriptObject CreateInstance(const SCRawObject& cls) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || cls.m_Type != SCTYPE_CLASS) return ScriptObject();
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(cls);
    // The class stays below on the stack and the new instance is on top, which is why Top() is
    // what gets returned.
    if (SC_FAILED(sc_createinstance(v, -1))) return ScriptObject();
    return ScriptObject(v->Top());
}

}  // namespace ScriptVM

// --- Conversions ---

const char* sc_objtostring(const SCRawObject& o) { return o.IsString() ? o.String()->Text() : nullptr; }

int32_t sc_objtointeger(const SCRawObject& o) {
    if (o.m_Type == SCTYPE_INTEGER) return o.Integer();
    if (o.m_Type == SCTYPE_FLOAT) return SCFloatToInt(o.Float());
    return 0;
}

bool sc_getobjtypetag(const SCRawObject& o, void** tag) {
    switch (o.m_Type) {
        case SCTYPE_CLASS:
            *tag = o.Class()->m_pTypeTag;
            return true;
        case SCTYPE_USERDATA:
            *tag = o.UserData()->m_pTypeTag;
            return true;
        case SCTYPE_INSTANCE:
            *tag = o.Instance()->m_pClass->m_pTypeTag;
            return true;
        default:
            return false;
    }
}

// --- Reads ---

ScriptObject ScriptObject::GetValue(const SCRawObject& key) const {
    ScriptObject out;
    ScriptObjectLocal::Get(*this, key, out);
    return out;
}

ScriptObject ScriptObject::GetValueAt(int32_t index) const { return GetValue(ScriptObjectLocal::IntKey(index)); }
ScriptObject ScriptObject::GetValueByName(const char* name) const { return GetValue(ScriptObjectLocal::TextKey(name)); }

// The member is read into a separate handle because the read clears its output before it pushes
// the object. Passing this handle as the output would look the key up in null.
void ScriptObject::GetSlot(const SCRawObject& key) {
    ScriptObject member;
    ScriptObjectLocal::Get(*this, key, member);
    *this = std::move(member);
}

int32_t ScriptObject::GetInt(const SCRawObject& key) const { return sc_objtointeger(GetValue(key)); }
int32_t ScriptObject::GetNumberAsInt(int32_t index) const { return GetInt(ScriptObjectLocal::IntKey(index)); }
float ScriptObject::GetFloat(const SCRawObject& key) const { return sc_objtofloat(GetValue(key)); }
float ScriptObject::GetFloatAt(int32_t index) const { return GetFloat(ScriptObjectLocal::IntKey(index)); }
float ScriptObject::GetFloatByName(const char* name) const { return GetFloat(ScriptObjectLocal::TextKey(name)); }
// Tests the raw payload whatever the type: integer 0 and float 0.0 are false, while an empty
// string is true because its payload is a pointer.
bool ScriptObject::GetBool(const SCRawObject& key) const { return GetValue(key).m_Payload != 0; }

bool ScriptObject::GetBoolAt(int32_t index) const {
    ScriptObject value = GetValue(ScriptObjectLocal::IntKey(index));
    // The type is checked as well, so an integer 1 is false here although GetBool reads it as
    // true.
    return value.m_Type == SCTYPE_BOOL && value.m_Payload != 0;
}

bool ScriptObject::GetBoolByName(const char* name) const {
    ScriptObject value = GetValue(ScriptObjectLocal::TextKey(name));
    return value.m_Type == SCTYPE_BOOL && value.m_Payload != 0;
}

const char* ScriptObject::GetString(const SCRawObject& key) const {
    // The characters live as long as the member holds the string.
    return sc_objtostring(GetValue(key));
}

const char* ScriptObject::GetSlotChecked(const char* name) const {
    ScriptObject value;
    // A missing member returns here, so the type error below is raised only for a member that
    // exists with another type.
    if (!ScriptObjectLocal::Get(*this, ScriptObjectLocal::TextKey(name), value)) return nullptr;
    if (!value.IsString()) {
        ScriptObjectLocal::RaiseTypeError(value, SCTYPE_STRING);
        return nullptr;
    }
    return value.String()->Text();
}

void* ScriptObject::GetUserPointer(int32_t index) const {
    ScriptObject value;
    if (!ScriptObjectLocal::Get(*this, ScriptObjectLocal::IntKey(index), value)) return nullptr;
    if (value.m_Type != SCTYPE_USERPOINTER) {
        ScriptObjectLocal::RaiseTypeError(value, SCTYPE_USERDATA);
        return nullptr;
    }
    return value.UserPointer();
}

void* ScriptObject::GetUserDataByName(const char* name, bool delegating) const {
    ScriptObject value;
    const ScriptObject key = ScriptObjectLocal::TextKey(name);
    const bool found =
        delegating ? ScriptObjectLocal::Get(*this, key, value) : ScriptObjectLocal::RawGet(*this, key, value);
    if (!found) return nullptr;
    if (value.m_Type != SCTYPE_USERDATA) {
        ScriptObjectLocal::RaiseTypeError(value, SCTYPE_USERDATA);
        return nullptr;
    }
    // The pointer is borrowed: the local handle lets go on return, so the payload lasts only while
    // something else, normally the member itself, still holds the userdata.
    return value.UserData()->Payload();
}

Vec3 ScriptObject::GetVec3() const {
    Vec3 v;
    v.z = GetFloat(ScriptNames::Z);
    v.y = GetFloat(ScriptNames::Y);
    v.x = GetFloat(ScriptNames::X);
    return v;
}

Vec4 ScriptObject::GetQuat() const {
    Vec4 q;
    // The scalar goes to index 0: members W = 1 and X = Y = Z = 0 come back as {1, 0, 0, 0}.
    q[3] = GetFloat(ScriptNames::Z);
    q[2] = GetFloat(ScriptNames::Y);
    q[1] = GetFloat(ScriptNames::X);
    q[0] = GetFloat(ScriptNames::W);
    return q;
}

ScriptObject ScriptObject::GetAttributes() const {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || m_Type != SCTYPE_CLASS) return ScriptObject();
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(*this);
    // The null key asks for the attributes of the class itself, not those of one of its members.
    v->PushNull();
    if (SC_FAILED(sc_getattributes(v, -2))) return ScriptObject();
    return ScriptObject(v->Top());
}

bool ScriptObject::Exists(const char* name) const { return Exists(ScriptObjectLocal::TextKey(name)); }

bool ScriptObject::Exists(const SCRawObject& key) const {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return false;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(*this);
    v->Push(key);
    // The result is computed while both values are still on the stack; the guard drops them
    // afterwards. Nothing is fetched, so a member that holds null can still be told from a missing
    // one.
    return v->Exists(v->GetUp(-2), v->GetUp(-1));
}

// Reads the count from the object itself, without the VM's stack, so it cannot raise a script
// error.
int32_t ScriptObject::Len() const {
    switch (m_Type) {
        case SCTYPE_STRING:
            return String()->Length();
        case SCTYPE_ARRAY:
            return int32_t(Array()->Size());
        case SCTYPE_TABLE:
            return Table()->CountUsed();
        default:
            return 0;
    }
}

void* ScriptObject::GetInstanceUP() const {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return nullptr;
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(*this);
    void* pointer = nullptr;
    // The null last argument means no type tag is demanded, so an instance of any class is
    // accepted and the caller must know what the pointer refers to.
    if (SC_FAILED(sc_getinstanceup(v, -1, &pointer, nullptr))) {
        sc_clearerror(v);
        return nullptr;
    }
    // Engine objects sit in instances as handle words: a destroyed one reads as null.
    return ScriptHandles::Resolve(pointer);
}

ScriptObject ScriptObject::Clone() const {
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return ScriptObject();
    IQ_SCRIPT_VM_ENTRY();
    ScriptStackGuard guard(v);
    v->Push(*this);
    if (SC_FAILED(sc_clone(v))) return ScriptObject();
    return ScriptObject(v->Top());
}

// A missing OrderId and a stored 0 both give 0, and a float 2.7 gives 2. The key string is looked
// up anew on each call.
int32_t GetScriptOrderId(const ScriptObject& object) { return object.GetInt(ScriptObjectLocal::TextKey("OrderId")); }
