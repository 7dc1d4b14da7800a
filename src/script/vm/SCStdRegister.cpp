// Helpers shared by the standard libraries.
#include "script/vm/SCStdRegister.h"

#include "script/vm/SCClosure.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

// Turns rows of native functions into closures stored in a table or class, and makes the strings
// and errors that natives hand back. ScStdRegisterRows sends each row through ScStdNewNative and
// ScStdNewSlot, stopping at the first slot the VM refuses; rows added before that stay in the
// target. Names and messages become script strings through ScStdString.
SCObject ScStdNewNative(HSCRIPTVM v, const SCRegFunction& row, bool named) {
    SCSharedState* ss = v->m_pSharedState;
    SCObject closure(SCNativeClosure::Create(ss, row.f));
    SCNativeClosure* nc = closure.NativeClosure();
    nc->m_nParamsCheck = row.nparamscheck;
    if (row.typemask) CompileTypemask(row.typemask, nc->m_TypeCheck);
    if (named) nc->m_Name = SCString::Create(ss, row.name);
    return closure;
}

bool ScStdRegisterRows(HSCRIPTVM v, const SCRawObject& target, const SCRegFunction* rows, bool named) {
    for (const SCRegFunction* row = rows; row->name; ++row) {
        if (!ScStdNewSlot(v, target, row->name, ScStdNewNative(v, *row, named))) return false;
    }
    return true;
}

bool ScStdNewSlot(HSCRIPTVM v, const SCRawObject& target, const char* name, const SCRawObject& value) {
    return v->NewSlot(target, ScStdString(v, name), value, false);
}

int32_t ScStdThrow(HSCRIPTVM v, const char* message) {
    // The message goes into the thread before -1 is returned, so a native can end with this call's
    // result.
    v->m_LastError = ScStdString(v, message);
    return -1;
}

SCObject ScStdString(HSCRIPTVM v, const char* text, int32_t length) {
    return SCObject(SCString::Create(v->m_pSharedState, text, length));
}
