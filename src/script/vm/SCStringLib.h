// The script string library: format, strip, lstrip, rstrip, split and the regexp class.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"

// Binds "regexp" to a new class in the table on the stack top, then registers the string functions there;
// the table stays on the stack. Returns 1.
int32_t scstd_register_stringlib(HSCRIPTVM v);

// Binds "regexp" to a new class with the regexp methods in the table on the stack top.
void scstd_register_regexpclass(HSCRIPTVM v);
