// The script file bridge over the host's file table.
#include "script/host/ScriptFileBridge.h"

#include "core/File.h"

namespace ScriptFileBridgeLocal {
// Turns script file handles back into engine files and runs seek, tell and close on them. Each
// operation looks the handle up in the current file table, then works on the container's file
// under a counted reference. Both kinds of seek end in one helper that turns the engine's true
// into the script's 0, and a missing file into 1. Closing shuts the file first and drops the table
// entry second.
int32_t SeekBridgedFile(IFile* file, int32_t offset, int32_t origin) {
    if (!file) return 1;
    switch (origin) {
        case 0:
            return file->Seek(offset) ? 0 : 1;
        case 1:
            return file->SeekRelative(offset) ? 0 : 1;
        // The offset applies only once the file stands at its end.
        case 2:
            // For a 100-byte file an offset of -10 ends at 90. When the move to the end fails, the
            // relative move is not tried.
            return file->SeekToEnd() && file->SeekRelative(offset) ? 0 : 1;
        default:
            return 1;
    }
}
}  // namespace ScriptFileBridgeLocal

Ptr<CFileWriterContainer> ScriptHandleToWriter(uint32_t handle, const ScriptFileTable* table) {
    return table ? table->HandleToWriter(handle) : Ptr<CFileWriterContainer>();
}

Ptr<CFileReaderContainer> ScriptHandleToReader(uint32_t handle, const ScriptFileTable* table) {
    return table ? table->HandleToReader(handle) : Ptr<CFileReaderContainer>();
}

int32_t ScriptFileWriterSeek(uint32_t handle, int32_t offset, int32_t origin) {
    Ptr<CFileWriterContainer> writer = ScriptHandleToWriter(handle, ScriptFileTable::Get());
    return ScriptFileBridgeLocal::SeekBridgedFile(writer ? writer->file : nullptr, offset, origin);
}

int32_t ScriptFileReaderSeek(uint32_t handle, int32_t offset, int32_t origin) {
    Ptr<CFileReaderContainer> reader = ScriptHandleToReader(handle, ScriptFileTable::Get());
    return ScriptFileBridgeLocal::SeekBridgedFile(reader ? reader->file : nullptr, offset, origin);
}

int32_t ScriptFileWriterTell(uint32_t handle) {
    Ptr<CFileWriterContainer> writer = ScriptHandleToWriter(handle, ScriptFileTable::Get());
    // Covers both a dead handle and a container without a file.
    return writer && writer->file ? writer->file->Tell() : -1;
}

int32_t ScriptFileReaderTell(uint32_t handle) {
    Ptr<CFileReaderContainer> reader = ScriptHandleToReader(handle, ScriptFileTable::Get());
    return reader && reader->file ? reader->file->Tell() : -1;
}

int32_t ScriptFileWriterClose(uint32_t handle) {
    ScriptFileTable* table = ScriptFileTable::Get();
    // Our reference keeps the container alive past the table entry; it goes when this returns.
    Ptr<CFileWriterContainer> writer = ScriptHandleToWriter(handle, table);
    // Also covers a missing table, since the lookup then yields null; the table can be used
    // without a check below.
    if (!writer) return 1;
    // The result is taken before the entry is dropped, and a container without a file counts as
    // not closed.
    const bool closed = writer->file && writer->file->Close();
    table->CloseWriter(handle);
    return closed ? 0 : 1;
}

int32_t ScriptFileReaderClose(uint32_t handle) {
    ScriptFileTable* table = ScriptFileTable::Get();
    Ptr<CFileReaderContainer> reader = ScriptHandleToReader(handle, table);
    if (!reader) return 1;
    const bool closed = reader->file && reader->file->Close();
    // Runs even when the file did not close, so the handle cannot be used for a second attempt.
    table->CloseReader(handle);
    return closed ? 0 : 1;
}
