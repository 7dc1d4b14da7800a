// SCUserData: creation and release.
#include "script/vm/SCUserData.h"

#include <cstring>

#include "script/vm/SCSharedState.h"
#include "script/vm/SCTable.h"
#include "script/vm/ScriptMemory.h"

// Allocates header and payload as one block, and on release runs the hook while the payload still
// exists.
SCUserData* SCUserData::Create(SCSharedState* ss, int32_t size) {
    if (size < 0) size = 0;
    SCUserData* ud = ScriptNew<SCUserData>(HeaderSize() + size_t(size));
    ud->m_nSize = size;
    ud->m_pSharedState = ss;
    if (size) std::memset(ud->Payload(), 0, size_t(size));
    if (ss) ss->Track(ud);
    return ud;
}

void SCUserData::VisitReferences(SCREFVISITOR visit, void* context) {
    if (m_pDelegate) visit(m_pDelegate, context);
}

void SCUserData::DropReferences() { SetDelegate(nullptr); }

SCUserData::~SCUserData() { SetDelegate(nullptr); }

void SCUserData::SetDelegate(SCTable* delegate) {
    SCTable* old = m_pDelegate;
    // Counting the new delegate before releasing the old keeps the table alive when both are the
    // same.
    if (delegate) delegate->IncRef();
    m_pDelegate = delegate;
    if (old) old->DecRef();
}

void SCUserData::Release() {
    // A release from the queue skips the weak reference and the hook.
    if (!IsReleasedFromQueue()) {
        ClearWeakRef();
        if (m_pHook) m_pHook(Payload(), m_nSize);
    }
    if (!BeginDestroy()) return;
    // This size must match the one Create allocated, so m_nSize must not change after creation.
    ScriptDelete(this, HeaderSize() + size_t(m_nSize));
    EndDestroy();
}
