// Type names, weak references and the counted-object base.
#include "script/vm/SCObject.h"

#include "script/vm/ScriptMemory.h"

namespace {
// The pending-release queue of this thread (see SCRefCounted::BeginDestroy): a list linked through the queued
// objects themselves, so queueing never allocates.
thread_local SCRefCounted* tScReleaseQueueHead = nullptr;
thread_local SCRefCounted* tScReleaseQueueTail = nullptr;
thread_local SCRefCounted* tScReleaseQueueCurrent = nullptr;  // the queued object being freed now
thread_local bool tScReleaseQueueActive = false;              // an outermost release is in progress

const char* const kTypeNames[SCID_COUNT] = {"null",   "integer",  "float",    "bool",     "string",    "table",
                                            "array",  "userdata", "function", "function", "generator", "userdata",
                                            "thread", "function", "class",    "instance", "weakref"};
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

bool SCRefCounted::BeginDestroy() {
    if (this == tScReleaseQueueCurrent) return true;
    ClearWeakRef();
    if (!tScReleaseQueueActive) {
        tScReleaseQueueActive = true;
        return true;
    }
    // Freed in release order: first queued, first freed.
    m_pNextPending = nullptr;
    if (tScReleaseQueueTail)
        tScReleaseQueueTail->m_pNextPending = this;
    else
        tScReleaseQueueHead = this;
    tScReleaseQueueTail = this;
    return false;
}

void SCRefCounted::EndDestroy() {
    if (tScReleaseQueueCurrent) return;  // a queued object is done; the loop below goes on
    while (SCRefCounted* o = tScReleaseQueueHead) {
        tScReleaseQueueHead = o->m_pNextPending;
        if (!tScReleaseQueueHead) tScReleaseQueueTail = nullptr;
        o->m_pWeakRef = nullptr;
        tScReleaseQueueCurrent = o;
        o->Release();
        tScReleaseQueueCurrent = nullptr;
    }
    tScReleaseQueueActive = false;
}

bool SCRefCounted::IsReleasedFromQueue() const { return this == tScReleaseQueueCurrent; }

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
