// Type names, weak references and the counted-object base.
#include "script/vm/SCObject.h"

#include "script/vm/ScriptMemory.h"

namespace {
const char* const kTypeNames[SCID_COUNT] = {
    "null",     "integer",  "float",     "bool",     "string",   "table",    "array",
    "userdata", "function", "function",  "generator", "userdata", "thread",  "function",
    "class",    "instance", "weakref"};
}  // namespace

const char* IdType2Name(uint32_t type) {
    uint32_t id = type & 0xFFFF;
    return id < SCID_COUNT ? kTypeNames[id] : nullptr;
}

SCWeakRef* SCRefCounted::GetWeakRef(uint32_t type) {
    if (!m_pWeakRef) m_pWeakRef = SCWeakRef::Create(type, this);
    return m_pWeakRef;
}

void SCRefCounted::ClearWeakRef() {
    if (m_pWeakRef) {
        m_pWeakRef->m_Obj.m_Type = SCTYPE_NULL;
        m_pWeakRef->m_Obj.m_Payload = 0;
        m_pWeakRef = nullptr;
    }
}

SCWeakRef* SCWeakRef::Create(uint32_t type, SCRefCounted* target) {
    SCWeakRef* ref = ScriptNew<SCWeakRef>(sizeof(SCWeakRef));
    ref->m_Obj.m_Type = type;
    ref->m_Obj.m_Payload = reinterpret_cast<uintptr_t>(target);
    return ref;
}

void SCWeakRef::Release() {
    if (m_Obj.IsRefCounted()) m_Obj.RefCounted()->m_pWeakRef = nullptr;
    ClearWeakRef();
    ScriptDelete(this, sizeof(SCWeakRef));
}
