// The native function tables of the base library: the rows of the ten default delegates.
#pragma once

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

// Registers the base library into the thread's root table.
void sc_base_register(HSCRIPTVM v);
