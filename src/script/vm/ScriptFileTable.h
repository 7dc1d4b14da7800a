// ScriptFileTable: the script file handles, open readers and writers of the engine file system by index.
#pragma once

// A handle is an index into the readers (bit 0x20000) or the writers (bit 0x10000); 0 is no handle. Entries are
// appended; a closed entry becomes null, and closing the last entry trims every null entry behind it, so
// indexes are reused only at the end. Every operation validates its handle (the kind bit, the index, a live
// entry) and a bad or closed handle gives the failure result instead of touching memory.
//
// The table lives beside the VM's allocator hooks because the VM's file stream and script loader reach the
// engine's files only through it. The script host creates it at start-up (Create) and destroys it after the
// VM is closed (Destroy); while there is none every open fails. No lock: used by the thread running the VM.
// Names that scripts open for writing must stay inside the working folder: absolute paths, drive prefixes
// and ".." components are refused. Reads go to the file system unchanged (in-memory, loose, packed).

#include <cstdint>

#include "core/DynArray.h"
#include "core/FileContainer.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"

constexpr uint32_t SCRIPT_FILE_WRITER_BIT = 0x10000;
constexpr uint32_t SCRIPT_FILE_READER_BIT = 0x20000;

class ScriptFileTable {
public:
    static void Create();
    static void Destroy();
    static ScriptFileTable* Get() { return s_pTable; }

    TDynArray<Ptr<CFileReaderContainer>, TaggedAllocator<MEMTAG_DYNARRAY>> readers;
    TDynArray<Ptr<CFileWriterContainer>, TaggedAllocator<MEMTAG_DYNARRAY>> writers;

    // Append an open container; the handle, or 0 when the array could not grow.
    uint32_t AddReader(const Ptr<CFileReaderContainer>& reader);
    uint32_t AddWriter(const Ptr<CFileWriterContainer>& writer);
    // The container behind a live handle of that kind, else null.
    Ptr<CFileReaderContainer> HandleToReader(uint32_t handle) const;
    Ptr<CFileWriterContainer> HandleToWriter(uint32_t handle) const;
    // Drop the entry (trimming trailing nulls when it was the last); false for a bad handle.
    bool CloseReader(uint32_t handle);
    bool CloseWriter(uint32_t handle);

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    static ScriptFileTable* s_pTable;
};

// Whether a name is one scripts may open for writing: relative, without a drive and without "..".
bool ScriptFileIsWritableName(const char* name);

// Opens a file by mode: 'r' a reader, 'w' a writer ("b", "t" and other letters ignored); "r+", any 'a', and
// 'r' with 'w' fail. Returns the handle or 0.
uint32_t ScriptFileOpen(const char* mode, const char* name);
// Bytes read (elementSize x count requested); 0 for a bad handle or a writer.
int32_t ScriptFileRead(uint32_t handle, int32_t elementSize, int32_t count, void* buffer);
// Bytes written; 0 for a bad handle or a reader.
int32_t ScriptFileWrite(uint32_t handle, const void* buffer, int32_t size);
// Flushes a writer: 0 on success, 1 on failure or a bad writer handle; any other handle answers 0.
int32_t ScriptFileFlush(uint32_t handle);
// Origin 0 from the start, 1 from the current position, 2 from the end; 0 on success, 1 on failure.
int32_t ScriptFileSeek(uint32_t handle, int32_t offset, int32_t origin);
// The position, -1 for a bad handle.
int32_t ScriptFileTell(uint32_t handle);
// Closes (a writer is flushed first) and drops the handle: 0 when the file closed, 1 otherwise.
int32_t ScriptFileClose(uint32_t handle);
// Whether the handle names an open entry.
bool ScriptFileIsOpen(uint32_t handle);
