// The release of unreachable cycles: counts less internal references, reachability, then emptying and freeing.
#include "script/vm/SCCollector.h"

#include "script/vm/SCSharedState.h"
#include "script/vm/SCVector.h"

namespace ScCollectorLocal {

// m_uGcState while a release runs: list marks carry kListMark for good; a candidate carries kCandidate and what
// is left of its count, and kReached once something outside the candidates is known to reach it.
constexpr uint32_t kListMark = 0x80000000u;
constexpr uint32_t kCandidate = 0x40000000u;
constexpr uint32_t kReached = 0x20000000u;
constexpr uint32_t kCountMask = 0x1FFFFFFFu;

// A reference held by a candidate does not keep its target alive from outside.
void SubtractInternal(SCRefCounted* target, void*) {
    uint32_t& state = target->m_uGcState;
    if ((state & kCandidate) && (state & kCountMask)) --state;
}

void MarkReached(SCRefCounted* target, void* context) {
    uint32_t& state = target->m_uGcState;
    if ((state & kCandidate) && !(state & kReached)) {
        state |= kReached;
        static_cast<SCVector<SCCollectable*>*>(context)->PushBack(static_cast<SCCollectable*>(target));
    }
}

}  // namespace ScCollectorLocal

SCObjectListMark::SCObjectListMark() { m_uGcState = ScCollectorLocal::kListMark; }

uint32_t SCReleaseUnreachable(SCCollectable* head, SCCollectable* end) {
    using namespace ScCollectorLocal;
    SCVector<SCCollectable*> candidates;
    SCVector<SCCollectable*> reached;
    for (SCCollectable* o = head->m_pNextObject; o != end; o = o->m_pNextObject) {
        if (o->m_uGcState & kListMark) continue;
        // A count too large for the scratch word is simply taken as held from outside.
        o->m_uGcState = o->m_uRef > kCountMask ? kCandidate | kReached : kCandidate | o->m_uRef;
        if (o->m_uGcState & kReached) reached.PushBack(o);
        candidates.PushBack(o);
    }
    if (candidates.Empty()) return 0;
    for (uint32_t i = 0; i < candidates.Size(); ++i) candidates[i]->VisitReferences(SubtractInternal, nullptr);
    // What keeps a count after that is held from outside (a stack, the host, an object made before), and so
    // is everything it reaches.
    for (uint32_t i = 0; i < candidates.Size(); ++i) {
        uint32_t& state = candidates[i]->m_uGcState;
        if ((state & kCountMask) && !(state & kReached)) {
            state |= kReached;
            reached.PushBack(candidates[i]);
        }
    }
    while (!reached.Empty()) {
        SCCollectable* o = reached.Top();
        reached.ForgetBack();
        o->VisitReferences(MarkReached, &reached);
    }
    SCVector<SCCollectable*> unreachable;
    for (uint32_t i = 0; i < candidates.Size(); ++i) {
        SCCollectable* o = candidates[i];
        if (!(o->m_uGcState & kReached)) unreachable.PushBack(o);
        o->m_uGcState = 0;  // before any release: a survivor may die in the cascades below
    }
    candidates.Free();
    // Each is held while all of them let go of their values, so none dies half-emptied; dropping the holds
    // then frees them by their counts, as any release would.
    for (uint32_t i = 0; i < unreachable.Size(); ++i) unreachable[i]->IncRef();
    for (uint32_t i = 0; i < unreachable.Size(); ++i) unreachable[i]->DropReferences();
    for (uint32_t i = 0; i < unreachable.Size(); ++i) unreachable[i]->DecRef();
    return unreachable.Size();
}

SCReleaseScope::SCReleaseScope(SCSharedState* ss) : m_pSharedState(ss) {
    if (m_pSharedState) m_Mark.LinkAfter(&m_pSharedState->m_Objects);
}

SCReleaseScope::~SCReleaseScope() {
    if (m_pSharedState) SCReleaseUnreachable(&m_pSharedState->m_Objects, &m_Mark);
}
