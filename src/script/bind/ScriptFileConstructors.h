// The script constructors of the host's file objects (QBigBuffer, QFileWriter, QFileList).
#pragma once

#include <cstdint>

#include "script/host/ScriptFileAccess.h"

// The static-bound constructors: the new object is bound to the instance being constructed.
int32_t QBigBufferConstructor(int32_t capacity, HSCRIPTVM v);
int32_t QFileWriterConstructor(const char* path, HSCRIPTVM v);
int32_t QFileListConstructor(HSCRIPTVM v);
