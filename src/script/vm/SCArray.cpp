// SCArray: growth, shrinking and the editing operations.
#include "script/vm/SCArray.h"

#include "script/vm/SCSharedState.h"
#include "script/vm/ScriptMemory.h"

SCArray* SCArray::Create(SCSharedState* ss, int32_t n) {
    SCArray* a = ScriptNew<SCArray>(sizeof(SCArray));
    a->m_pSharedState = ss;
    if (ss) ss->Track(a);
    if (n > 0) a->m_Values.Resize(uint32_t(n));
    return a;
}

SCArray* SCArray::TryCreate(SCSharedState* ss, int32_t n) {
    SCArray* a = Create(ss, 0);
    if (n > 0 && !a->m_Values.TryResize(uint32_t(n))) {
        a->Release();
        return nullptr;
    }
    return a;
}

void SCArray::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCArray));
    EndDestroy();
}

void SCArray::VisitReferences(SCREFVISITOR visit, void* context) {
    for (uint32_t i = 0; i < m_Values.Size(); ++i)
        if (m_Values[i].IsRefCounted()) visit(m_Values[i].RefCounted(), context);
}

void SCArray::DropReferences() {
    SCVector<SCObject> dropped;  // released once the array is consistent again
    m_Values.CutInto(0, dropped);
}

// Dropped values die last: their release may free this array.
void SCArray::Pop() {
    SCObject dropped = m_Values.TakeBack();
    ShrinkIfNeeded();
}

bool SCArray::Insert(int32_t i, const SCRawObject& val) {
    if (i < 0 || uint32_t(i) > m_Values.Size()) return false;
    m_Values.Insert(uint32_t(i), SCObject(val));
    return true;
}

void SCArray::Remove(uint32_t i) {
    SCObject dropped = m_Values.Take(i);
    ShrinkIfNeeded();
}

void SCArray::Resize(uint32_t n, const SCRawObject& fill) { m_Values.Resize(n, SCObject(fill)); }

bool SCArray::TryResize(uint32_t n, const SCRawObject& fill) { return m_Values.TryResize(n, SCObject(fill)); }

bool SCArray::Extend(const SCArray* other) {
    uint32_t n = other->Size();
    const uint64_t target = uint64_t(m_Values.Size()) + n;
    if (target > UINT32_MAX) return false;
    // Reserved up front, but to the capacity the appends one by one would reach (doubling, 4 from none), so
    // the later shrink checks see the same storage as after a loop of appends.
    uint64_t capacity = m_Values.Capacity();
    while (capacity < target) capacity = capacity ? capacity * 2 : 4;
    if (capacity > UINT32_MAX) capacity = target;
    if (!m_Values.TryReserve(uint32_t(capacity))) return false;
    for (uint32_t i = 0; i < n; ++i) m_Values.PushBack(other->m_Values[i]);
    return true;
}

void SCArray::Reverse() {
    uint32_t n = m_Values.Size();
    for (uint32_t i = 0; i < n / 2; ++i) m_Values[i].Swap(m_Values[n - 1 - i]);
}

void SCArray::ShrinkIfNeeded() {
    uint32_t size = m_Values.Size();
    if (size <= m_Values.Capacity() / 4 && size > 4) m_Values.ShrinkToFit();
}

SCArray* SCArray::Clone() const {
    SCArray* a = Create(m_pSharedState, 0);
    a->m_Values = m_Values;
    return a;
}
