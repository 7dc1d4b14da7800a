// sc_compile and the in-memory source reader.
#include "script/vm/SCApiCompile.h"

#include "script/vm/SCClosure.h"
#include "script/vm/SCCompiler.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

// Feeds a source to the compiler one byte at a time and pushes the compiled function as a closure;
// sc_compile passes `read` and `user` on without looking into them.
int32_t SCBufReader(void* state) {
    SCBufState* buf = static_cast<SCBufState*>(state);
    if (buf->pos >= buf->size) return 0;
    // The byte 0xE9 comes back as -23, not 233.
    return static_cast<int8_t>(buf->buffer[buf->pos++]);
}

SCRESULT sc_compile(HSCRIPTVM vm, SCLEXREADFUNC read, void* user, const char* sourceName, bool raiseError) {
    SCObject proto;
    if (!CompileScript(vm, read, user, sourceName, proto, raiseError, vm->m_pSharedState->m_bDebugInfo))
        return SC_ERROR;
    vm->PushClosure(SCClosure::Create(vm->m_pSharedState, proto.FuncProto()));
    return SC_OK;
}
