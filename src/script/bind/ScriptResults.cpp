// Result pushing: strings, instances for engine objects and aliases, and the report of a failed creation.
#include "script/bind/ScriptResults.h"

#include <new>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "script/host/ScriptErrors.h"
#include "script/host/ScriptNames.h"
#include "script/vm/SCClass.h"
#include "script/vm/SCString.h"

namespace ScriptResultsLocal {

constexpr const char* kInstanceFailure = "Push(): could not create INSTANCE (check registration name)";
constexpr const char* kCopyFailure = "Push(): could not create INSTANCE copy (check registration name)";

// What an alias into a script-owned object holds: the owner, so the aliased storage outlives the alias.
struct CAliasOwner {
    ScriptObject owner;
};

int32_t ReleaseAliasOwner(void* holder, int32_t) {
    if (holder) {
        static_cast<CAliasOwner*>(holder)->~CAliasOwner();
        g_memoryManager->Free(holder);
    }
    return 1;
}

}  // namespace ScriptResultsLocal

namespace ScriptBind {

void PushResultString(HSCRIPTVM v, const char* text) {
    v->Push(SCObject(SCString::Create(v->m_pSharedState, text ? text : "", -1)));
}

int32_t PushResultInstance(HSCRIPTVM v, const char* className, void* word) {
    if (CreateNativeClassInstance(v, className, word)) return 1;
    ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
    return 0;
}

int32_t PushResultAlias(HSCRIPTVM v, const char* className, void* tag, void* value, const ScriptObject* owner) {
    const bool owned = owner && owner->m_Type == SCTYPE_INSTANCE && owner->Instance()->m_pHook;
    if (!owned) return PushResultInstance(v, className, value);
    if (!CreateNativeClassInstance(v, className, nullptr)) {
        ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
        return 0;
    }
    // The alias files the value under its class's tag in an object table of its own and holds the owner
    // through its release hook, the way a constructed instance holds what it owns.
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(ScriptResultsLocal::CAliasOwner)), MEMTAG_DEFAULT);
    if (!block) {
        v->Pop();
        ReportBindingError(v, ScriptResultsLocal::kInstanceFailure);
        return 0;
    }
    auto* holder = new (block) ScriptResultsLocal::CAliasOwner{*owner};
    ScriptObject alias(v->Top());
    ScriptObject table = ScriptVM::CreateTable();
    ScriptObject key;
    key = int32_t(reinterpret_cast<uintptr_t>(tag));
    table.SetValue(key, SCObject::UserPointer(value));
    alias.SetValue(ScriptNames::ot_, table);
    SCInstance* raw = alias.Instance();
    raw->m_pUserPointer = holder;
    raw->m_pHook = &ScriptResultsLocal::ReleaseAliasOwner;
    return 1;
}

int32_t ReportFailedCopy(HSCRIPTVM v) {
    ReportBindingError(v, ScriptResultsLocal::kCopyFailure);
    return 0;
}

}  // namespace ScriptBind
