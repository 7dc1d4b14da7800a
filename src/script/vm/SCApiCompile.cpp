// sc_compile and the in-memory source reader.
#include "script/vm/SCApiCompile.h"

#include "script/vm/SCClosure.h"
#include "script/vm/SCCompiler.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

namespace {
// Pushes a value on the VM's stack, growing it when full.
void PushValue(SCVM* vm, const SCRawObject& value) {
    if (uint32_t(vm->m_nTop) >= vm->m_Stack.Size()) vm->m_Stack.Resize(vm->m_Stack.Size() ? vm->m_Stack.Size() * 2 : 16);
    vm->m_Stack[uint32_t(vm->m_nTop++)] = value;
}
}  // namespace

int32_t SCBufReader(void* state) {
    SCBufState* buf = static_cast<SCBufState*>(state);
    if (buf->pos >= buf->size) return 0;
    return static_cast<int8_t>(buf->buffer[buf->pos++]);
}

SCRESULT sc_compile(HSCRIPTVM vm, SCLEXREADFUNC read, void* user, const char* sourceName, bool raiseError) {
    SCObject proto;
    if (!CompileScript(vm, read, user, sourceName, proto, raiseError, vm->m_pSharedState->m_bDebugInfo)) return -1;
    PushValue(vm, SCObject(SCClosure::Create(vm->m_pSharedState, proto.FuncProto())));
    return 0;
}
