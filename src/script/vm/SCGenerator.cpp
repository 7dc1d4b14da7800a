// SCGenerator: creation and release.
#include "script/vm/SCGenerator.h"

#include "script/vm/ScriptMemory.h"

SCGenerator* SCGenerator::Create(SCSharedState* ss, SCClosure* closure) {
    SCGenerator* g = ScriptNew<SCGenerator>(sizeof(SCGenerator));
    g->m_pSharedState = ss;
    g->m_Closure = closure;
    return g;
}

void SCGenerator::Release() {
    ClearWeakRef();
    ScriptDelete(this, sizeof(SCGenerator));
}
