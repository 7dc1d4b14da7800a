// Bound member variables: registration of the records and the "_get"/"_set" handlers.
#include "script/bind/ScriptVariables.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "script/bind/ScriptClassDecl.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObjectLocal.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCClosure.h"
#include "script/vm/SCString.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCUserData.h"
#include "script/vm/SCVM.h"

namespace ScriptVariablesLocal {

using ScriptBind::VarRef;

// Messages that carry a name are cut to this buffer, as long as the longest key.
constexpr size_t kVarMessageSize = 258;

int32_t ThrowWithName(HSCRIPTVM v, const char* format, const char* name) {
    char text[kVarMessageSize];
    std::snprintf(text, sizeof(text), format, name ? name : "");
    return sc_throwerror(v, text);
}

struct ScalarType {
    int32_t code;
    int16_t size;
    const char* name;
};

ScalarType Scalar(ScriptBind::EScriptVarType type) {
    switch (type) {
        case ScriptBind::EScriptVarType::Int:
            return {ScriptBind::VAR_TYPE_INT, 4, "int"};
        case ScriptBind::EScriptVarType::Float:
            return {ScriptBind::VAR_TYPE_FLOAT, 4, "float"};
        case ScriptBind::EScriptVarType::Bool:
            break;
    }
    return {ScriptBind::VAR_TYPE_BOOL, 1, "bool"};
}

// The "_v" keys of the names the handlers were asked for last: a script reads the same few names every frame,
// and each access would otherwise build its key and intern it again. Slots are picked by the name's hash. An
// entry counts its name and its key, so a name in the cache is never freed and its address identifies it; the
// entries go with the classes (ReleaseVarKeys), while the VM can still take them back. An entry also keeps the
// member word of its key in the class met last (classSerial, 0 for none): a name's word never changes in a
// class, so an instance of that class finds its record without a lookup.
struct CVarKeyEntry {
    SCString* name;
    SCString* key;
    uint32_t classSerial;
    int32_t word;
};
constexpr uint32_t kVarKeyCacheSize = 64;
CVarKeyEntry g_varKeys[kVarKeyCacheSize];

inline CVarKeyEntry& VarKey(HSCRIPTVM v, SCString* name) {
    CVarKeyEntry& entry = g_varKeys[name->Hash() % kVarKeyCacheSize];
    if (entry.name == name) return entry;
    char text[ScriptBind::kVarKeySize];
    ScriptBind::MakeVarKey(name->Text(), text);
    SCString* key = SCString::Create(v->m_pSharedState, text, -1);
    key->IncRef();
    name->IncRef();
    const CVarKeyEntry old = entry;
    entry = {name, key, 0, 0};
    if (old.name) {
        old.name->DecRef();
        old.key->DecRef();
    }
    return entry;
}

// The value an instance holds under the name's key (a raw get), or null when its class has no such member.
const SCRawObject* VarRecordOf(HSCRIPTVM v, SCInstance* instance, SCString* name) {
    CVarKeyEntry& entry = VarKey(v, name);
    SCClass* cls = instance->m_pClass;
    int32_t word = entry.word;
    if (entry.classSerial != cls->m_uSerial) {
        SCObject found;
        const SCRawObject key{SCTYPE_STRING, reinterpret_cast<uintptr_t>(entry.key)};
        if (!cls->m_pMembers->Get(key, found)) return nullptr;
        word = found.Integer();
        entry.classSerial = cls->m_uSerial;
        entry.word = word;
    }
    if (SCIsField(word)) return &SCReadThroughWeakRef(instance->Values()[SCMemberIdx(word)]);
    return &cls->m_Methods[SCMemberIdx(word)].m_Val;
}

// The record named by slot 2 and the address of its data (getInstanceVarInfo). False with the VM's error.
bool FindVariable(HSCRIPTVM v, const VarRef*& ref, uint8_t*& data) {
    const SCObject& name = v->StackGet(2);
    if (name.m_Type != SCTYPE_STRING) return sc_throwerror(v, "getInstanceVarInfo: Could not retrieve UserData"), false;
    const SCRawObject* record = VarRecordOf(v, v->StackGet(1).Instance(), name.String());
    if (!record || record->m_Type != SCTYPE_USERDATA) {
        sc_throwerror(v, "getInstanceVarInfo: Could not retrieve UserData");
        return false;
    }
    ref = static_cast<const VarRef*>(record->UserData()->Payload());
    if (ref->access & (ScriptBind::VAR_ACCESS_STATIC | ScriptBind::VAR_ACCESS_CONSTANT)) {
        data = reinterpret_cast<uint8_t*>(ref->offset);
        return true;
    }
    void* base = nullptr;
    void* const tag = reinterpret_cast<void*>(uintptr_t(ref->classTag));
    if (!ScriptBind::FiledNativeObject(v->StackGet(1).Instance(), tag, base) &&
        !ScriptBind::FindNativeObject(v, 1, tag, base))
        return false;
    if (!base) {
        // An instance without an object, or one whose engine object is gone: nothing to touch.
        sc_throwerror(v, "the native object is null or deleted");
        return false;
    }
    data = static_cast<uint8_t*>(base) + ref->offset;
    return true;
}

// A number or bool field's value: the record's own constant or the field's bytes. False for the other types.
bool ReadScalar(const VarRef& ref, const uint8_t* data, SCRawObject& out) {
    const bool constant = (ref.access & ScriptBind::VAR_ACCESS_CONSTANT) != 0;
    switch (ref.type) {
        case ScriptBind::VAR_TYPE_INT:
        case ScriptBind::VAR_TYPE_FLOAT: {
            uint32_t bits = uint32_t(ref.offset);
            if (!constant) std::memcpy(&bits, data, sizeof(bits));
            out = {ref.type == ScriptBind::VAR_TYPE_INT ? SCTYPE_INTEGER : SCTYPE_FLOAT, bits};
            return true;
        }
        case ScriptBind::VAR_TYPE_BOOL: {
            const uint8_t byte = constant ? uint8_t(ref.offset) : *data;
            out = {SCTYPE_BOOL, byte != 0 ? 1u : 0u};
            return true;
        }
        default:
            return false;
    }
}

// Stores a script value in a number or bool field as the setter converts it (a non-number is 0, a non-bool
// false) and gives the stored value. False, storing nothing, for the other types.
bool WriteScalar(const VarRef& ref, uint8_t* data, const SCRawObject& value, SCRawObject& out) {
    switch (ref.type) {
        case ScriptBind::VAR_TYPE_INT: {
            const int32_t n = value.IsNumeric() ? SCToInteger(value) : 0;
            std::memcpy(data, &n, sizeof(n));
            out = {SCTYPE_INTEGER, uint32_t(n)};
            return true;
        }
        case ScriptBind::VAR_TYPE_FLOAT: {
            const float f = value.IsNumeric() ? SCToFloat(value) : 0.0f;
            std::memcpy(data, &f, sizeof(f));
            out = {SCTYPE_FLOAT, std::bit_cast<uint32_t>(f)};
            return true;
        }
        case ScriptBind::VAR_TYPE_BOOL: {
            const bool b = value.m_Type == SCTYPE_BOOL && value.m_Payload != 0;
            *data = b ? 1 : 0;
            out = {SCTYPE_BOOL, b ? 1u : 0u};
            return true;
        }
        default:
            return false;
    }
}

int32_t GetVar(HSCRIPTVM v, const VarRef& ref, uint8_t* data, const char* name) {
    const bool constant = (ref.access & ScriptBind::VAR_ACCESS_CONSTANT) != 0;
    SCRawObject scalar;
    if (ReadScalar(ref, data, scalar)) {
        v->Push(scalar);
        return 1;
    }
    switch (ref.type) {
        case ScriptBind::VAR_TYPE_CONST_TEXT:
            if (!constant)
                return sc_throwerror(v, "getVar(): Invalid type+access: 'const SCChar *' without VAR_ACCESS_CONSTANT");
            sc_pushstring(v, data ? reinterpret_cast<const char*>(data) : "", -1);
            return 1;
        case ScriptBind::VAR_TYPE_STRING_BUFFER:
            if (constant)
                return sc_throwerror(v,
                                     "getVar(): Invalid type+access: 'ScriptStringVarBase' with VAR_ACCESS_CONSTANT "
                                     "(use VAR_ACCESS_READ_ONLY instead)");
            if (!data) return sc_throwerror(v, "the native object is null or deleted");
            sc_pushstring(v, reinterpret_cast<ScriptBind::ScriptStringVarBase*>(data)->text, -1);
            return 1;
        case ScriptBind::VAR_TYPE_USER_POINTER:
            v->Push(SCObject::UserPointer(data));
            return 1;
        case ScriptBind::VAR_TYPE_INSTANCE: {
            // A view of the field, not a copy: it keeps a script-owned owner alive.
            const ScriptObject owner(v->StackGet(1));
            if (!data || !ScriptBind::CreateAliasInstance(v, ref.typeName, data, owner))
                return ThrowWithName(v, "getVar(): Could not create instance: %s", ref.typeName);
            return 1;
        }
        default:
            break;
    }
    return ThrowWithName(v, "getVar(): Invalid type: %s", name);
}

int32_t SetVar(HSCRIPTVM v, const VarRef& ref, uint8_t* data, const char* name) {
    if (ref.access & (ScriptBind::VAR_ACCESS_READ_ONLY | ScriptBind::VAR_ACCESS_CONSTANT))
        return ThrowWithName(v, "setVar(): Cannot write to constant: %s", name);
    const bool hasValue = v->m_nTop - v->m_nStackBase >= 3;
    const SCObject value = hasValue ? SCObject(v->StackGet(3)) : SCObject();
    const bool scalar = ref.type == ScriptBind::VAR_TYPE_INT || ref.type == ScriptBind::VAR_TYPE_FLOAT ||
                        ref.type == ScriptBind::VAR_TYPE_BOOL || ref.type == ScriptBind::VAR_TYPE_STRING_BUFFER;
    if (scalar && !data) return sc_throwerror(v, "the native object is null or deleted");
    SCRawObject stored;
    if (WriteScalar(ref, data, value, stored)) {
        v->Push(stored);
        return 1;
    }
    switch (ref.type) {
        case ScriptBind::VAR_TYPE_STRING_BUFFER: {
            auto* buffer = reinterpret_cast<ScriptBind::ScriptStringVarBase*>(data);
            const char* text = value.m_Type == SCTYPE_STRING ? value.String()->Text() : "";
            sc_pushstring(v, ScriptBind::StringBufferAssign(buffer, text), -1);
            return 1;
        }
        case ScriptBind::VAR_TYPE_INSTANCE: {
            void* source =
                hasValue ? ScriptBind::GetInstanceArg(v, 3, reinterpret_cast<void*>(uintptr_t(ref.copyTag))) : nullptr;
            if (!source) return sc_throwerror(v, "INSTANCE type assignment mismatch");
            if (!data) return sc_throwerror(v, "the native object is null or deleted");
            if (ref.copy && source != data) ref.copy(data, source);
            return 0;
        }
        case ScriptBind::VAR_TYPE_USER_POINTER:
            return ThrowWithName(v, "setVar(): Cannot write to an SCUserPointer: %s", name);
        case ScriptBind::VAR_TYPE_CONST_TEXT:
            return SC_ERROR;  // refused without a message of its own
        default:
            break;
    }
    return ThrowWithName(v, "setVar(): Invalid type: %s", name);
}

// Both handlers fail without a message of their own unless `this` is an instance.
bool HasInstanceAndName(HSCRIPTVM v) {
    return v->m_nTop - v->m_nStackBase >= 2 && v->StackGet(1).m_Type == SCTYPE_INSTANCE;
}

// The quick forms of the handlers (SCQUICKMETAFUNC) take the common access: a number or bool field of an
// instance whose native object it files itself. Anything else (another type, a missing field or object, an
// object found another way) is left to the handler, which gives the same value or raises its error.
bool QuickScalar(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& key, const VarRef*& ref, uint8_t*& data) {
    if (self.m_Type != SCTYPE_INSTANCE || key.m_Type != SCTYPE_STRING) return false;
    SCInstance* instance = self.Instance();
    const SCRawObject* record = VarRecordOf(v, instance, key.String());
    if (!record || record->m_Type != SCTYPE_USERDATA) return false;
    ref = static_cast<const VarRef*>(record->UserData()->Payload());
    if (ref->type != ScriptBind::VAR_TYPE_INT && ref->type != ScriptBind::VAR_TYPE_FLOAT &&
        ref->type != ScriptBind::VAR_TYPE_BOOL)
        return false;
    if (ref->access & (ScriptBind::VAR_ACCESS_STATIC | ScriptBind::VAR_ACCESS_CONSTANT)) {
        data = reinterpret_cast<uint8_t*>(ref->offset);
        return true;
    }
    void* base = nullptr;
    if (!ScriptBind::FiledNativeObject(instance, reinterpret_cast<void*>(uintptr_t(ref->classTag)), base) || !base)
        return false;
    data = static_cast<uint8_t*>(base) + ref->offset;
    return true;
}

bool InstanceVarGetQuick(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& key, const SCRawObject*,
                         SCRawObject& result) {
    const VarRef* ref = nullptr;
    uint8_t* data = nullptr;
    return QuickScalar(v, self, key, ref, data) && ReadScalar(*ref, data, result);
}

bool InstanceVarSetQuick(HSCRIPTVM v, const SCRawObject& self, const SCRawObject& key, const SCRawObject* val,
                         SCRawObject& result) {
    const VarRef* ref = nullptr;
    uint8_t* data = nullptr;
    return val && QuickScalar(v, self, key, ref, data) &&
           !(ref->access & (ScriptBind::VAR_ACCESS_READ_ONLY | ScriptBind::VAR_ACCESS_CONSTANT)) &&
           WriteScalar(*ref, data, *val, result);
}

}  // namespace ScriptVariablesLocal

namespace ScriptBind {

void ReleaseVarKeys() {
    for (ScriptVariablesLocal::CVarKeyEntry& entry : ScriptVariablesLocal::g_varKeys) {
        const ScriptVariablesLocal::CVarKeyEntry old = entry;
        entry = {nullptr, nullptr, 0, 0};
        // Without a VM the strings went with it.
        if (old.name && g_pScriptVM) {
            old.name->DecRef();
            old.key->DecRef();
        }
    }
}

void MakeVarKey(const char* name, char* out) {
    out[0] = '_';
    out[1] = 'v';
    size_t n = 0;
    if (name)
        while (n < 255 && name[n]) {
            out[2 + n] = name[n];
            ++n;
        }
    out[2 + n] = 0;
}

VarRef* CreateVarRef(const ScriptObject& cls, const char* name) {
    if (!g_pScriptVM || cls.m_Type != SCTYPE_CLASS) return nullptr;
    char key[kVarKeySize];
    MakeVarKey(name, key);
    const ScriptObject keyObject = ScriptObjectLocal::TextKey(key);
    // Looked up on the class object itself: a miss is the normal case and sets no error.
    SCObject existing;
    if (cls.Class()->Get(keyObject, existing)) {
        // A key holding another kind of value is no record: the registration writes nothing through it.
        if (existing.m_Type != SCTYPE_USERDATA) {
            ScriptObjectLocal::RaiseTypeError(existing, SCTYPE_USERDATA);
            return nullptr;
        }
        return static_cast<VarRef*>(existing.UserData()->Payload());
    }
    ScriptObject data(SCObject(SCUserData::Create(g_pScriptVM->m_pSharedState, int32_t(sizeof(VarRef)))));
    if (!ScriptObjectLocal::RawSet(cls, keyObject, data)) return nullptr;
    SCObject stored;
    if (!cls.Class()->Get(keyObject, stored) || stored.m_Type != SCTYPE_USERDATA) return nullptr;
    return static_cast<VarRef*>(stored.UserData()->Payload());
}

VarRef* RegisterTypeName(VarRef& record, uintptr_t offset, int32_t type, uint32_t classTag, uint32_t copyTag,
                         int16_t size, const char* typeName) {
    record.offset = offset;
    record.type = type;
    record.classTag = classTag;
    record.copyTag = copyTag;
    record.size = size;
    record.access = 0;
    record.typeName = typeName;
    HSCRIPTVM v = g_pScriptVM;
    if (!v) return &record;
    ScriptObject root(v->m_RootTable);
    SCObject found;
    ScriptObject types;
    if (root.m_Type == SCTYPE_TABLE && root.Table()->Get(ScriptNames::ScTypes_, found)) types = found;
    if (types.IsNull()) {
        types = ScriptVM::CreateTable();
        root.SetValue(ScriptNames::ScTypes_, types);
    }
    ScriptObject key;
    key = int32_t(copyTag);
    types.SetValue(key, ScriptVM::CreateString(typeName ? typeName : ""));
    return &record;
}

void CreateInstanceSetGetHandlers(const ScriptObject& cls) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || cls.m_Type != SCTYPE_CLASS) return;
    IQ_SCRIPT_VM_ENTRY();
    // The two are metamethods, which the `in` test does not see: they are installed again with every
    // variable, each time the same functions.
    if (cls.Exists("_set")) return;
    ScriptStackGuard guard(v);
    v->Push(cls);
    ScriptObject closure;
    if (ScriptVM::CreateFunction(closure, &InstanceVarSetFunc, "_set", "sn|b|s|x"))
        closure.NativeClosure()->m_pQuickMeta = ScriptVariablesLocal::InstanceVarSetQuick;
    if (ScriptVM::CreateFunction(closure, &InstanceVarGetFunc, "_get", "s"))
        closure.NativeClosure()->m_pQuickMeta = ScriptVariablesLocal::InstanceVarGetQuick;
}

bool RegisterVarRef(const ScriptObject& cls, const char* name, const VarRef& fields) {
    VarRef* record = CreateVarRef(cls, name);
    if (!record) return false;
    VarRef filled{};
    RegisterTypeName(filled, fields.offset, fields.type, fields.classTag, fields.copyTag, fields.size, fields.typeName);
    filled.access = fields.access;
    filled.copy = fields.copy;
    *record = filled;
    CreateInstanceSetGetHandlers(cls);
    return true;
}

bool RegisterMemberVariable(const ScriptObject& cls, uint32_t classTag, const char* name, uintptr_t offset,
                            EScriptVarType type) {
    const ScriptVariablesLocal::ScalarType scalar = ScriptVariablesLocal::Scalar(type);
    VarRef fields{};
    fields.offset = offset;
    fields.type = scalar.code;
    fields.classTag = classTag;
    fields.copyTag = uint32_t(type);
    fields.size = scalar.size;
    fields.typeName = scalar.name;
    return RegisterVarRef(cls, name, fields);
}

int32_t InstanceVarGetFunc(HSCRIPTVM v) {
    if (!ScriptVariablesLocal::HasInstanceAndName(v)) return SC_ERROR;
    const VarRef* ref = nullptr;
    uint8_t* data = nullptr;
    if (!ScriptVariablesLocal::FindVariable(v, ref, data)) return SC_ERROR;
    return ScriptVariablesLocal::GetVar(v, *ref, data, v->StackGet(2).String()->Text());
}

int32_t InstanceVarSetFunc(HSCRIPTVM v) {
    if (!ScriptVariablesLocal::HasInstanceAndName(v)) return SC_ERROR;
    const VarRef* ref = nullptr;
    uint8_t* data = nullptr;
    if (!ScriptVariablesLocal::FindVariable(v, ref, data)) return SC_ERROR;
    return ScriptVariablesLocal::SetVar(v, *ref, data, v->StackGet(2).String()->Text());
}

const char* StringBufferAssign(ScriptStringVarBase* buffer, const char* text) {
    const uint32_t max = buffer->maxLength;
    uint32_t n = 0;
    if (text)
        while (n < max && text[n]) {
            buffer->text[n] = text[n];
            ++n;
        }
    buffer->text[n] = 0;
    return buffer->text;
}

}  // namespace ScriptBind
