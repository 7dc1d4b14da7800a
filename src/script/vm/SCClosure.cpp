// Creation, copying and release of script and native closures.
#include "script/vm/SCClosure.h"

#include "script/vm/ScriptMemory.h"

SCClosure* SCClosure::Create(SCSharedState* ss, SCFunctionProto* proto) {
    SCClosure* c = ScriptNew<SCClosure>(sizeof(SCClosure));
    c->m_pSharedState = ss;
    c->m_Function = proto;
    return c;
}

SCClosure* SCClosure::Clone() const {
    SCClosure* c = Create(m_pSharedState, m_Function.FuncProto());
    c->m_Env = m_Env;
    c->m_OuterValues = m_OuterValues;
    c->m_DefaultParams = m_DefaultParams;
    return c;
}

void SCClosure::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCClosure));
    EndDestroy();
}

SCNativeClosure* SCNativeClosure::Create(SCSharedState* ss, SCFUNCTION func) {
    SCNativeClosure* c = ScriptNew<SCNativeClosure>(sizeof(SCNativeClosure));
    c->m_pSharedState = ss;
    c->m_Function = func;
    return c;
}

SCNativeClosure* SCNativeClosure::Clone() const {
    SCNativeClosure* c = Create(m_pSharedState, m_Function);
    c->m_Env = m_Env;
    c->m_Name = m_Name;
    c->m_nParamsCheck = m_nParamsCheck;
    c->m_OuterValues = m_OuterValues;
    c->m_TypeCheck = m_TypeCheck;
    return c;
}

void SCNativeClosure::Release() {
    if (!BeginDestroy()) return;
    ScriptDelete(this, sizeof(SCNativeClosure));
    EndDestroy();
}
