// Creation, copying and release of script and native closures.
#include "script/vm/SCClosure.h"

#include "script/vm/SCFunctionProto.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/ScriptMemory.h"

namespace ScClosureLocal {
// Serves both closure kinds; numbers, null and other uncounted values are skipped, as there is no
// object to report.
void VisitValues(const SCVector<SCObject>& values, SCREFVISITOR visit, void* context) {
    for (uint32_t i = 0; i < values.Size(); ++i)
        if (values[i].IsRefCounted()) visit(values[i].RefCounted(), context);
}
// The slots stay: running code indexes them.
void NullValues(SCVector<SCObject>& values) {
    for (uint32_t i = 0; i < values.Size(); ++i) values[i].Null();
}
}  // namespace ScClosureLocal

SCClosure* SCClosure::Create(SCSharedState* ss, SCFunctionProto* proto) {
    SCClosure* c = ScriptNew<SCClosure>(sizeof(SCClosure));
    c->m_pSharedState = ss;
    c->m_Function = proto;
    // Can be taken over directly because a new closure has no environment yet.
    c->m_nPlainArgs = proto->m_nPlainArgs;
    if (ss) ss->Track(c);
    return c;
}

// A bound environment has to be put into the `this` slot, which the plain call does not do, so -1
// sends the call to StartCall. For a prototype with 2 plain arguments the result is 2 unbound and
// -1 bound.
void SCClosure::RefreshPlainArgs() { m_nPlainArgs = m_Env.IsWeakRef() ? -1 : m_Function.FuncProto()->m_nPlainArgs; }

SCClosure* SCClosure::Clone() const {
    SCClosure* c = Create(m_pSharedState, m_Function.FuncProto());
    c->m_Env = m_Env;
    c->m_OuterValues = m_OuterValues;
    c->m_DefaultParams = m_DefaultParams;
    // Create set the count for an unbound closure; with m_Env copied it has to be decided again,
    // or a bound clone would be called without its environment.
    c->RefreshPlainArgs();
    return c;
}

void SCClosure::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCClosure));
    EndDestroy();
}

void SCClosure::VisitReferences(SCREFVISITOR visit, void* context) {
    if (m_Env.IsRefCounted()) visit(m_Env.RefCounted(), context);
    if (m_Function.IsRefCounted()) visit(m_Function.RefCounted(), context);
    ScClosureLocal::VisitValues(m_OuterValues, visit, context);
    ScClosureLocal::VisitValues(m_DefaultParams, visit, context);
}

// The prototype stays because Clone and RefreshPlainArgs read it without a check. m_nPlainArgs may
// remain -1 although the environment is gone, which only costs the slower call path.
void SCClosure::DropReferences() {
    m_Env.Null();
    ScClosureLocal::NullValues(m_OuterValues);
    ScClosureLocal::NullValues(m_DefaultParams);
}

SCNativeClosure* SCNativeClosure::Create(SCSharedState* ss, SCFUNCTION func) {
    SCNativeClosure* c = ScriptNew<SCNativeClosure>(sizeof(SCNativeClosure));
    c->m_pSharedState = ss;
    c->m_Function = func;
    if (ss) ss->Track(c);
    return c;
}

SCNativeClosure* SCNativeClosure::Clone() const {
    SCNativeClosure* c = Create(m_pSharedState, m_Function);
    c->m_Env = m_Env;
    c->m_Name = m_Name;
    c->m_nParamsCheck = m_nParamsCheck;
    // The pure and quick forms rely on the argument types that the checks let through, so they are
    // copied together with m_nParamsCheck and m_TypeCheck.
    c->m_pPure = m_pPure;
    c->m_pQuickMeta = m_pQuickMeta;
    c->m_OuterValues = m_OuterValues;
    c->m_TypeCheck = m_TypeCheck;
    return c;
}

void SCNativeClosure::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCNativeClosure));
    EndDestroy();
}

// m_TypeCheck holds plain integers and has nothing to report.
void SCNativeClosure::VisitReferences(SCREFVISITOR visit, void* context) {
    ScClosureLocal::VisitValues(m_OuterValues, visit, context);
    if (m_Env.IsRefCounted()) visit(m_Env.RefCounted(), context);
    if (m_Name.IsRefCounted()) visit(m_Name.RefCounted(), context);
}

void SCNativeClosure::DropReferences() {
    ScClosureLocal::NullValues(m_OuterValues);
    m_Env.Null();
}
