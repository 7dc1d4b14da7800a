// Diagnostics of the script world: the call-stack dump, the runtime error printer and the compile-error printer.
#pragma once

#include <cstdint>

#include "script/vm/SCObject.h"

// Prints the call stack (levels from 1) and the locals of levels 0 to 9 through the print function; nothing
// without one.
void scstd_printcallstack(HSCRIPTVM v);
// Native error handler: called with (this, error), prints the error and the call stack. Returns 0.
int32_t scstd_aux_printerror(HSCRIPTVM v);
// Compile-error handler: one line per error.
void scstd_compiler_error(HSCRIPTVM v, const char* desc, const char* source, int32_t line, int32_t column);
// Installs both: the error printer as the VM's error handler, the compile-error printer in the shared state.
void scstd_seterrorhandlers(HSCRIPTVM v);
