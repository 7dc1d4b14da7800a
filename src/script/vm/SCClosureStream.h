// Reading and writing a script closure in the compiled-script form through byte callbacks.
#pragma once

#include <cstdint>

#include "script/vm/SCApi.h"

// Byte callbacks of the compiled-script stream: the number of bytes moved.
typedef int32_t (*SCREADFUNC)(void* user, void* buffer, int32_t size);
typedef int32_t (*SCWRITEFUNC)(void* user, const void* buffer, int32_t size);

// Writes the script closure on the stack top, tag 0xFAFA first.
SCRESULT sc_writeclosure(HSCRIPTVM v, SCWRITEFUNC write, void* user);
// Reads a tagged closure and pushes it.
SCRESULT sc_readclosure(HSCRIPTVM v, SCREADFUNC read, void* user);
