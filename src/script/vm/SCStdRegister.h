// Helpers shared by the standard libraries: registering native rows and raising a native's error.
#pragma once

// The libraries talk to the VM directly (its stack and objects), as the runtime's own code does; these helpers
// keep the few steps they all repeat in one place. Rows are the library's own static tables, so their type
// masks always compile.

#include <cstdint>

#include "script/vm/SCObject.h"
#include "script/vm/SCSharedState.h"
#include "script/vm/SCVM.h"

// A native closure over the row's function with the row's parameter check and type mask, named after the row
// when `named` is set.
SCObject ScStdNewNative(HSCRIPTVM v, const SCRegFunction& row, bool named);

// Adds every row as a new slot of `target` (a table or an open class); false when the VM refuses one.
bool ScStdRegisterRows(HSCRIPTVM v, const SCRawObject& target, const SCRegFunction* rows, bool named);

// Stores a plain value under a name in `target`.
bool ScStdNewSlot(HSCRIPTVM v, const SCRawObject& target, const char* name, const SCRawObject& value);

// Makes the text the thread's last error and returns the native error result (-1).
int32_t ScStdThrow(HSCRIPTVM v, const char* message);

// A new script string.
SCObject ScStdString(HSCRIPTVM v, const char* text, int32_t length = -1);

// Pushes the value and returns the native result that hands it back (1). Inline: nearly every native ends
// here, and a value made in the caller then never needs a counted temporary.
inline int32_t ScStdReturn(HSCRIPTVM v, const SCRawObject& value) {
    v->Push(value);
    return 1;
}

// ScStdReturn for numbers, pushed without a value record.
inline int32_t ScStdReturnInt(HSCRIPTVM v, int32_t value) {
    v->PushInteger(value);
    return 1;
}
inline int32_t ScStdReturnFloat(HSCRIPTVM v, float value) {
    v->PushFloat(value);
    return 1;
}

// Number of arguments of the running native, this included.
inline int32_t ScStdArgCount(HSCRIPTVM v) { return v->m_nTop - v->m_nStackBase; }
