// The script file bridge: script file handles turned back into their files, and the seek, tell and close of
// each kind.
#pragma once

#include <cstdint>

#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "script/vm/ScriptFileTable.h"

// A new reference to the container of a live handle of that kind; null for a closed, out-of-range or
// other-kind handle (and for a null table).
Ptr<CFileWriterContainer> ScriptHandleToWriter(uint32_t handle, const ScriptFileTable* table);
Ptr<CFileReaderContainer> ScriptHandleToReader(uint32_t handle, const ScriptFileTable* table);

// Each operation takes the host's file table itself and holds its own reference to the container while it
// runs. Seek origins: 0 from the start, 1 from the current position, 2 from the end; seek and close give 0 on
// success and 1 otherwise (any other origin fails without touching the file), tell the position or -1. A close
// drops the handle whether or not the file closed.
int32_t ScriptFileWriterSeek(uint32_t handle, int32_t offset, int32_t origin);
int32_t ScriptFileWriterTell(uint32_t handle);
int32_t ScriptFileWriterClose(uint32_t handle);
int32_t ScriptFileReaderSeek(uint32_t handle, int32_t offset, int32_t origin);
int32_t ScriptFileReaderTell(uint32_t handle);
int32_t ScriptFileReaderClose(uint32_t handle);
