// SCGenerator: creation, suspension, resumption and release.
#include "script/vm/SCGenerator.h"

#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptMemory.h"

SCGenerator* SCGenerator::Create(SCSharedState* ss, SCClosure* closure) {
    SCGenerator* g = ScriptNew<SCGenerator>(sizeof(SCGenerator));
    g->m_pSharedState = ss;
    g->m_Closure = closure;
    // Without a shared state the generator is not tracked.
    if (ss) ss->Track(g);
    return g;
}

// Must report every counted reference held here; a new member holding script values needs a line
// of its own.
void SCGenerator::VisitReferences(SCREFVISITOR visit, void* context) {
    if (m_Closure.IsRefCounted()) visit(m_Closure.RefCounted(), context);
    // A saved frame is never a borrowing one; the check keeps to the rule all the same.
    if (!m_Ci.m_bPlain && m_Ci.m_Closure.IsRefCounted()) visit(m_Ci.m_Closure.RefCounted(), context);
    for (uint32_t i = 0; i < m_Stack.Size(); ++i)
        if (m_Stack[i].IsRefCounted()) visit(m_Stack[i].RefCounted(), context);
    for (uint32_t i = 0; i < m_VarArgs.Size(); ++i)
        if (m_VarArgs[i].IsRefCounted()) visit(m_VarArgs[i].RefCounted(), context);
}

void SCGenerator::DropReferences() { Kill(); }

void SCGenerator::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCGenerator));
    EndDestroy();
}

// Moves the running frame's registers out of the VM and saves its call record, extra arguments and
// traps. The VM's stack base, top and current call record are left unchanged, so unwinding the
// frame is up to the caller.
bool SCGenerator::Yield(SCVM* v) {
    if (m_State == SCGEN_SUSPENDED) {
        v->Raise_Error("internal vm error, yielding dead generator");
        return false;
    }
    if (m_State == SCGEN_DEAD) {
        v->Raise_Error("internal vm error, yielding a dead generator");
        return false;
    }
    CallInfo* ci = v->m_pCi;
    int32_t base = v->m_nStackBase;
    uint32_t size = uint32_t(v->m_nTop - base);
    m_Ci = *ci;
    m_Stack.Resize(size);
    for (uint32_t n = 0; n < size; ++n) m_Stack[n] = std::move(v->m_Stack[uint32_t(base) + n]);
    // Saved last to first, because Resume takes them from the back: a, b, c is stored as c, b, a
    // and comes out as a, b, c again.
    for (int32_t n = ci->m_VarArgs.m_nSize - 1; n >= 0; --n)
        m_VarArgs.PushBack(v->m_VarArgsStack[uint32_t(ci->m_VarArgs.m_nBase + n)]);
    m_Ci.m_pGenerator = nullptr;
    // Trap positions are stored relative to the frame, which may resume elsewhere: with base 40, a
    // stack size of 46 is saved as 6 and becomes 106 at base 100. The newest trap is saved first,
    // so Resume restores the original order.
    for (int32_t n = 0; n < ci->m_nTraps; ++n) {
        SCExceptionTrap trap = v->m_ExceptionTraps.TakeBack();
        trap.m_nStackBase -= base;
        trap.m_nStackSize -= base;
        m_ExceptionTraps.PushBack(trap);
    }
    m_State = SCGEN_SUSPENDED;
    return true;
}

// Rebuilds the saved frame on top of the caller's. The state and bounds checks come before
// anything is moved, so a refused resume leaves the saved frame intact.
bool SCGenerator::Resume(SCVM* v, int32_t target) {
    if (m_State == SCGEN_DEAD) {
        v->Raise_Error("resuming dead generator");
        return false;
    }
    if (m_State == SCGEN_RUNNING) {
        v->Raise_Error("resuming active generator");
        return false;
    }
    int32_t size = int32_t(m_Stack.Size());
    int32_t newbase = v->m_nTop;
    if (!v->CheckStackBounds(int64_t(newbase) + size, true)) return false;
    // Room before the copy: the caller's spare slots need not cover the saved frame.
    if (int64_t(newbase) + 3 * int64_t(size) > int64_t(v->m_Stack.Size())) v->GrowStack(uint32_t(2 * size));
    // Taken before the base and top change below. With base 10 and top 16, the previous top is 6
    // and the new base lies 6 above the old one.
    int32_t prevtop = v->m_nTop - v->m_nStackBase;
    int32_t prevbase = v->m_nStackBase;

    CallInfo ci = m_Ci;
    ci.m_nTarget = target;
    ci.m_pGenerator = this;
    // Read before the loop below empties m_VarArgs.
    ci.m_VarArgs.m_nSize = m_VarArgs.Size();
    ci.m_nPrevTop = prevtop;
    ci.m_nPrevStkBase = newbase - prevbase;
    v->PushCallInfo(ci);

    while (!m_ExceptionTraps.Empty()) {
        SCExceptionTrap trap = m_ExceptionTraps.TakeBack();
        trap.m_nStackBase += newbase;
        trap.m_nStackSize += newbase;
        v->m_ExceptionTraps.PushBack(trap);
    }
    for (int32_t n = 0; n < size; ++n) v->m_Stack[uint32_t(newbase + n)] = std::move(m_Stack[uint32_t(n)]);
    while (!m_VarArgs.Empty()) v->m_VarArgsStack.PushBack(m_VarArgs.TakeBack());
    // Computed after the arguments are pushed: with 5 already there and 2 added, the base is 7 - 2
    // = 5.
    v->m_pCi->m_VarArgs.m_nBase = v->m_VarArgsStack.Size() - v->m_pCi->m_VarArgs.m_nSize;
    v->m_nStackBase = newbase;
    v->m_nTop = newbase + size;
    m_State = SCGEN_RUNNING;
    return true;
}

// Marks the generator dead first, so Resume and Yield refuse it from then on. The saved values
// move into locals, which release them when the function returns, after the members have been
// emptied.
void SCGenerator::Kill() {
    m_State = SCGEN_DEAD;
    SCVector<SCObject> stack, vargs;  // released after the generator is consistent
    m_Stack.CutInto(0, stack);
    m_VarArgs.CutInto(0, vargs);
    m_ExceptionTraps.Resize(0);
    SCObject closure(std::move(m_Closure));
    m_Ci.m_Closure.Null();
}
