// Native instances: object lookups, engine pushes, construction by class name and binding.
#include "script/bind/ScriptNativeInstance.h"

#include <new>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

#include "script/host/ScriptHost.h"
#include "script/host/ScriptNames.h"
#include "script/host/ScriptObjectLocal.h"
#include "script/host/ScriptStackGuard.h"
#include "script/vm/SCApi.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCTable.h"
#include "script/vm/SCVM.h"

namespace ScriptNativeInstanceLocal {

ScriptObject ObjectTableKey(void* tag) {
    ScriptObject key;
    key = int32_t(reinterpret_cast<uintptr_t>(tag));
    return key;
}

// The word the instance's "__ot" files under the tag; false when there is none.
bool ObjectTableEntry(const ScriptObject& instance, void* tag, void*& word) {
    // Raw reads straight from the objects (every call through "__ot" takes this path): a class's "_get"
    // handler must not answer for the bookkeeping members.
    SCObject table, entry;
    if (instance.m_Type != SCTYPE_INSTANCE || !instance.Instance()->Get(ScriptNames::m_ot, table) ||
        table.m_Type != SCTYPE_TABLE)
        return false;
    SCObject key(int32_t(reinterpret_cast<uintptr_t>(tag)));
    if (!table.Table()->Get(key, entry) || entry.m_Type != SCTYPE_USERPOINTER) return false;
    word = entry.UserPointer();
    return true;
}

// What an alias instance holds: where the aliased storage lies and what keeps it.
struct CScriptAlias {
    ScriptObject owner;       // a script-owned owner, held alive by the alias
    uintptr_t ownerWord = 0;  // an engine owner's handle word (0: `offset` is the address itself)
    uintptr_t offset = 0;     // the storage's offset inside the owner, or its address
};

int32_t ReleaseScriptAlias(void* alias, int32_t) {
    if (alias) {
        static_cast<CScriptAlias*>(alias)->~CScriptAlias();
        g_memoryManager->Free(alias);
    }
    return 1;
}

bool IsAlias(const SCInstance* raw) { return raw->m_pHook == &ReleaseScriptAlias; }

// The aliased storage; null once an engine owner is gone.
void* ResolveAlias(const SCInstance* raw) {
    const auto* alias = static_cast<const CScriptAlias*>(raw->m_pUserPointer);
    if (!alias) return nullptr;
    if (!alias->ownerWord) return reinterpret_cast<void*>(alias->offset);
    auto* owner = static_cast<uint8_t*>(ScriptHandles::Resolve(alias->ownerWord));
    return owner ? owner + alias->offset : nullptr;
}

}  // namespace ScriptNativeInstanceLocal

namespace ScriptBind {

void* GetInstanceArg(HSCRIPTVM v, int32_t idx, void* tag) {
    void* object = nullptr;
    return FindInstanceArg(v, idx, tag, object) ? object : nullptr;
}

bool FindInstanceArg(HSCRIPTVM v, int32_t idx, void* tag, void*& object) {
    object = nullptr;
    void* word = nullptr;
    if (SC_FAILED(sc_getinstanceup(v, idx, &word, tag))) return false;
    const ScriptObject instance(v->StackGet(idx));
    if (ScriptNativeInstanceLocal::IsAlias(instance.Instance())) {
        object = ScriptNativeInstanceLocal::ResolveAlias(instance.Instance());
        return true;
    }
    if (tag && instance.Instance()->m_pHook && instance.Instance()->m_pUserTag != tag) {
        // An owned object is only what the constructor filed, whatever class the instance claims (the word
        // filed under the instance's own tag is its user pointer).
        if (!ScriptNativeInstanceLocal::ObjectTableEntry(instance, tag, word)) {
            v->Raise_Error("invalid type tag");
            return false;
        }
    }
    object = ScriptHandles::Resolve(word);
    return true;
}

bool FindNativeObject(HSCRIPTVM v, int32_t idx, void* tag, void*& object) {
    object = nullptr;
    const ScriptObject instance(v->StackGet(idx));
    if (instance.m_Type != SCTYPE_INSTANCE) {
        v->Raise_Error("the object is not a class instance");
        return false;
    }
    const SCInstance* raw = instance.Instance();
    void* word = nullptr;
    if (ScriptNativeInstanceLocal::IsAlias(raw)) {
        if (raw->m_pClass->m_pTypeTag != tag) {
            v->Raise_Error("Invalid Instance Type");
            return false;
        }
        object = ScriptNativeInstanceLocal::ResolveAlias(raw);
        return true;
    }
    if (raw->m_pClass->m_pTypeTag == tag && !raw->m_pHook) {
        word = raw->m_pUserPointer;
    } else if (FiledNativeObject(raw, tag, object)) {
        // What the constructor filed under this very tag: the same word as "__ot" holds for it.
        return true;
    } else if (!ScriptNativeInstanceLocal::ObjectTableEntry(instance, tag, word)) {
        v->Raise_Error("Invalid Instance Type");
        return false;
    }
    object = ScriptHandles::Resolve(word);
    return true;
}

bool CreateNativeClassInstance(HSCRIPTVM v, const char* className, void* userPointer) {
    if (!v || !className) return false;
    IQ_SCRIPT_VM_ENTRY();
    const int32_t top = v->m_nTop;
    sc_pushroottable(v);
    sc_pushstring(v, className, -1);
    if (SC_FAILED(sc_rawget(v, -2)) || SC_FAILED(sc_createinstance(v, -1))) {
        v->Pop(v->m_nTop - top);
        return false;
    }
    // root, class, instance -> instance
    v->Remove(-2);
    v->Remove(-2);
    SCInstance* instance = v->Top().Instance();
    instance->m_pUserPointer = userPointer;
    instance->m_pHook = nullptr;
    instance->m_pUserTag = nullptr;
    return true;
}

bool PushOwnedEngineObject(HSCRIPTVM v, const char* className, void* tag, void* word, SCRELEASEHOOK hook) {
    if (!CreateNativeClassInstance(v, className, word)) return false;
    if (!word) return true;
    ScriptObject instance(v->Top());
    ScriptObject table = ScriptVM::CreateTable();
    table.SetValue(ScriptNativeInstanceLocal::ObjectTableKey(tag), ScriptObject(SCObject::UserPointer(word)));
    instance.SetValue(ScriptNames::m_ot, table);
    instance.Instance()->m_pHook = hook;
    instance.Instance()->m_pUserTag = tag;
    return true;
}

bool CreateConstructNativeClassInstance(HSCRIPTVM v, const char* className) {
    if (!v || !className) return false;
    IQ_SCRIPT_VM_ENTRY();
    const int32_t top = v->m_nTop;
    sc_pushroottable(v);
    sc_pushstring(v, className, -1);
    if (SC_FAILED(sc_rawget(v, -2))) {
        v->Pop(v->m_nTop - top);
        return false;
    }
    v->Remove(-2);
    sc_pushroottable(v);
    if (SC_FAILED(sc_call(v, 1, true, true))) {
        v->Pop(v->m_nTop - top);
        return false;
    }
    v->Remove(-2);
    return true;
}

int32_t BindNativeInstance(HSCRIPTVM v, void* object, void* tag, SCRELEASEHOOK hook) {
    const bool hasThis = v->m_nTop - v->m_nStackBase >= 1;
    if (!hasThis || v->StackGet(1).m_Type != SCTYPE_INSTANCE) {
        // Nobody would own the object: it goes now rather than leak.
        if (hook && object) hook(object, 0);
        return sc_throwerror(v, "the object is not a class instance");
    }
    ScriptObject instance(v->StackGet(1));
    SCInstance* raw = instance.Instance();
    if (raw->m_pHook && raw->m_pUserPointer) {
        // The constructor ran again on a bound instance: the earlier object goes through its own hook.
        const SCRELEASEHOOK oldHook = raw->m_pHook;
        void* oldObject = raw->m_pUserPointer;
        raw->m_pHook = nullptr;
        raw->m_pUserPointer = nullptr;
        raw->m_pUserTag = nullptr;
        oldHook(oldObject, 0);
    }
    const ScriptObject pointer(SCObject::UserPointer(object));
    ScriptObject table = ScriptVM::CreateTable();
    table.SetValue(ScriptNativeInstanceLocal::ObjectTableKey(tag), pointer);
    instance.SetValue(ScriptNames::m_ot, table);
    ScriptObject hierarchy;
    ScriptObjectLocal::RawGet(instance, ScriptNames::m_ca, hierarchy);
    if (hierarchy.m_Type == SCTYPE_ARRAY) {
        const int32_t n = hierarchy.Len();
        if (n > 1) {
            for (int32_t i = 0; i < n - 1; ++i) {
                void* ancestorTag = nullptr;
                if (sc_getobjtypetag(hierarchy.GetValueAt(i), &ancestorTag))
                    table.SetValue(ScriptNativeInstanceLocal::ObjectTableKey(ancestorTag), pointer);
                else
                    sc_throwerror(v, "invalid object type");
            }
            instance.ClearClassIndex();
        }
    }
    raw->m_pUserPointer = object;
    raw->m_pHook = hook;
    raw->m_pUserTag = tag;
    return 1;
}

void* GetOwnedNativeObject(HSCRIPTVM v, int32_t idx, void* tag) {
    const ScriptObject instance(v->StackGet(idx));
    if (instance.m_Type != SCTYPE_INSTANCE || !instance.Instance()->m_pHook) return nullptr;
    if (ScriptNativeInstanceLocal::IsAlias(instance.Instance())) return nullptr;
    void* word = nullptr;
    if (!ScriptNativeInstanceLocal::ObjectTableEntry(instance, tag, word)) return nullptr;
    return ScriptHandles::Resolve(word);
}

}  // namespace ScriptBind

namespace ScriptBind {

bool CreateAliasInstance(HSCRIPTVM v, const char* className, void* value, const SCRawObject& owner) {
    if (!value) return CreateNativeClassInstance(v, className, nullptr);
    uintptr_t ownerWord = 0;
    bool holdOwner = false;
    uint8_t* ownerObject = nullptr;
    if (owner.m_Type == SCTYPE_INSTANCE) {
        const SCInstance* raw = owner.Instance();
        if (raw->m_pHook) {
            holdOwner = true;  // owned by the script (or itself an alias): keep it alive
        } else if (ScriptHandles::IsHandleWord(reinterpret_cast<uintptr_t>(raw->m_pUserPointer))) {
            ownerWord = reinterpret_cast<uintptr_t>(raw->m_pUserPointer);
            ownerObject = static_cast<uint8_t*>(ScriptHandles::Resolve(ownerWord));
            if (!ownerObject) ownerWord = 0;
        }
    }
    if (!holdOwner && !ownerWord) return CreateNativeClassInstance(v, className, value);
    if (!CreateNativeClassInstance(v, className, nullptr)) return false;
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(ScriptNativeInstanceLocal::CScriptAlias)), MEMTAG_DEFAULT);
    if (!block) {
        v->Pop();
        return false;
    }
    auto* alias = new (block) ScriptNativeInstanceLocal::CScriptAlias();
    if (holdOwner) {
        alias->owner = owner;
        alias->offset = reinterpret_cast<uintptr_t>(value);
    } else {
        alias->ownerWord = ownerWord;
        alias->offset = uintptr_t(static_cast<uint8_t*>(value) - ownerObject);
    }
    SCInstance* raw = v->Top().Instance();
    raw->m_pUserPointer = alias;
    raw->m_pHook = &ScriptNativeInstanceLocal::ReleaseScriptAlias;
    raw->m_pUserTag = nullptr;
    return true;
}

}  // namespace ScriptBind
