// The compile entry of the script C API: compiling a source into a closure, and the memory source for it.
#pragma once

#include <cstdint>

#include "script/vm/SCApi.h"
#include "script/vm/SCLexer.h"
#include "script/vm/SCObject.h"

// A source held in memory: SCBufReader reads `size` bytes from `buffer`, starting at `pos`.
struct SCBufState {
    const char* buffer;
    int32_t pos;
    int32_t size;
};

// Read function over an SCBufState: the next byte as a signed 8-bit value, 0 at the end. A zero byte inside the
// buffer therefore ends the source too.
int32_t SCBufReader(void* state);

// Compiles the source and pushes a closure over its main function (SC_OK). On failure nothing is pushed, the last
// error holds the message and, with raiseError, the compile-error handler has been called (SC_ERROR). Line
// information follows the shared state's debug-information flag. sourceName may be null ("unknown").
SCRESULT sc_compile(HSCRIPTVM vm, SCLEXREADFUNC read, void* user, const char* sourceName, bool raiseError);
