// The base library: the root functions every script sees and the method tables of the built-in types.
#pragma once

#include <cstdint>

#include "script/vm/SCClosure.h"
#include "script/vm/SCSharedState.h"

enum SCDefaultDelegate : int32_t {
    SCDD_TABLE = 0,
    SCDD_ARRAY,
    SCDD_STRING,
    SCDD_NUMBER,
    SCDD_GENERATOR,
    SCDD_CLOSURE,
    SCDD_THREAD,
    SCDD_CLASS,
    SCDD_INSTANCE,
    SCDD_WEAKREF
};

// The rows of one default delegate, ended by a row without a name.
const SCRegFunction* SCDefaultDelegateRows(SCDefaultDelegate which);
// The pure form (SCNativeClosure::m_pPure) of a default delegate's native, or null.
SCPUREFUNC SCDefaultDelegatePureForm(SCFUNCTION native);

// Registers the base library into the thread's root table (nothing when the root table is no table), then
// _version_, _charsize_ and _intsize_.
void sc_base_register(HSCRIPTVM v);

// The number in a script string: with a '.' anywhere a float (decimal digits, fraction, exponent), else a
// 32-bit integer (saturated). Leading blanks are skipped and trailing characters ignored; false when no digit
// could be read.
bool StringToNumber(const char* text, SCObject& res);
