// The script io library: the file class and the loading, running and saving of script files.
#pragma once

// Script files are read and written only through the script file handles (ScriptFileTable.h), so scripts see
// in-memory, loose and packed files alike. The loader recognises a compiled script by its first two bytes
// (0xFAFA) and otherwise picks the source encoding from the byte-order mark: UTF-8, UTF-16 little- or
// big-endian, else plain bytes.

#include <cstdint>

#include "script/vm/SCApi.h"
#include "script/vm/SCSharedState.h"

extern const SCRegFunction g_ScFileMethods[];
extern const SCRegFunction g_ScIoGlobals[];

// declare_stream of the file class and the io globals into the table on the stack top.
int32_t scstd_register_iolib(HSCRIPTVM v);

// Loads a script file (compiled or source) and pushes its main closure; raiseerror reports compile errors
// through the compile-error handler. The file is closed on every path.
SCRESULT scstd_loadfile(HSCRIPTVM v, const char* filename, bool raiseerror);
// scstd_loadfile, then calls the closure with the value below it as this (errors raised); the closure is
// removed and, with retval, the result pushed.
SCRESULT scstd_dofile(HSCRIPTVM v, const char* filename, bool retval, bool raiseerror);
// Writes the closure on the stack top to the file in the compiled-script form.
SCRESULT scstd_writeclosuretofile(HSCRIPTVM v, const char* filename);
