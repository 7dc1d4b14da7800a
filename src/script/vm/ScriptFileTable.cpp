// ScriptFileTable: the script file handles over the engine file system.
#include "script/vm/ScriptFileTable.h"

#include <cstring>

#include "core/FileSystem.h"
#include "core/String.h"

// Gives scripts numeric handles for files of the engine file system and carries out their reads,
// writes, seeks and closes. An open stores the file's container in one of two arrays and returns
// its index joined with a kind bit; later calls turn the handle back into the container before
// they touch the file. The table is one shared object, so Create must come before the first open,
// and after Destroy the operations return their failure or empty results.
ScriptFileTable* ScriptFileTable::s_pTable = nullptr;

namespace {

constexpr uint32_t kIndexMask = 0xFFFF;

// The index of a handle of the given kind, or -1 when the handle has other bits or the index is past the end.
template <class Array>
int64_t IndexOf(uint32_t handle, uint32_t kindBit, const Array& entries) {
    // Bits above the low 16 must equal the kind bit exactly: 0x20003 is reader 3, while 0x30003
    // fits neither kind.
    if ((handle & ~kIndexMask) != kindBit) return -1;
    uint32_t index = handle & kIndexMask;
    if (index >= entries.Count() || !entries[index]) return -1;
    return index;
}

// Closing a middle entry leaves a null in its place, because removing it would shift the entries
// behind it and make their handles name other files.
template <class Array>
bool CloseEntry(Array& entries, uint32_t handle, uint32_t kindBit) {
    int64_t index = IndexOf(handle, kindBit, entries);
    if (index < 0) return false;
    if (uint32_t(index) + 1 == entries.Count()) {
        // With entries A, null, C, closing C starts n at 2, steps over the null and resizes to 1,
        // so the next open gets index 1.
        uint32_t n = entries.Count() - 1;
        while (n > 0 && !entries[n - 1]) --n;
        entries.Resize(n);
    } else {
        entries[uint32_t(index)].Clear();
    }
    return true;
}

template <class Array, class Container>
uint32_t AddEntry(Array& entries, const Container& c, uint32_t kindBit) {
    // The highest index is 0xFFFF; 0x10000 would run into the kind bits.
    if (entries.Count() > kIndexMask) return 0;
    uint32_t index = entries.Count();
    if (!entries.Add(c)) return 0;
    // The kind bit keeps the handle for index 0 from being 0, the failure value: the first reader
    // is 0x20000.
    return index | kindBit;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void ScriptFileTable::Create() {
    // A repeated call keeps the existing table and its handles.
    if (!s_pTable) s_pTable = new ScriptFileTable();
}

void ScriptFileTable::Destroy() {
    delete s_pTable;
    // Clearing the pointer makes Get return null, which the script calls test for, and lets Create
    // build a new table.
    s_pTable = nullptr;
}

void* ScriptFileTable::operator new(size_t size) {
    void* block = g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT);
    // The block is zeroed before the constructor runs on it.
    std::memset(block, 0, size);
    return block;
}

void ScriptFileTable::operator delete(void* block) { g_memoryManager->Free(block); }

uint32_t ScriptFileTable::AddReader(const Ptr<CFileReaderContainer>& reader) {
    return AddEntry(readers, reader, SCRIPT_FILE_READER_BIT);
}

uint32_t ScriptFileTable::AddWriter(const Ptr<CFileWriterContainer>& writer) {
    return AddEntry(writers, writer, SCRIPT_FILE_WRITER_BIT);
}

Ptr<CFileReaderContainer> ScriptFileTable::HandleToReader(uint32_t handle) const {
    int64_t index = IndexOf(handle, SCRIPT_FILE_READER_BIT, readers);
    return index < 0 ? Ptr<CFileReaderContainer>() : readers[uint32_t(index)];
}

Ptr<CFileWriterContainer> ScriptFileTable::HandleToWriter(uint32_t handle) const {
    int64_t index = IndexOf(handle, SCRIPT_FILE_WRITER_BIT, writers);
    return index < 0 ? Ptr<CFileWriterContainer>() : writers[uint32_t(index)];
}

bool ScriptFileTable::CloseReader(uint32_t handle) { return CloseEntry(readers, handle, SCRIPT_FILE_READER_BIT); }

bool ScriptFileTable::CloseWriter(uint32_t handle) { return CloseEntry(writers, handle, SCRIPT_FILE_WRITER_BIT); }

bool ScriptFileIsWritableName(const char* name) {
    if (!name || !name[0]) return false;
    if (IsSeparator(name[0])) return false;
    if (std::strchr(name, ':')) return false;  // a drive ("c:") or a stream name
    const char* part = name;
    // The terminator ends a component just as a separator does, so a trailing ".." is caught too.
    // "a/../b" and "a\\.." are refused, while "a..b" and "..." pass because the component must be
    // exactly two dots.
    for (const char* p = name;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}

uint32_t ScriptFileOpen(const char* mode, const char* name) {
    ScriptFileTable* table = ScriptFileTable::Get();
    if (!table || !mode || !name || !g_fileSystem) return 0;
    bool read = false, write = false;
    for (const char* m = mode; *m; ++m) {
        switch (*m) {
            case 'r':
                read = true;
                break;
            case 'w':
                write = true;
                break;
            // "w+" is accepted but opens a plain writer, which cannot be read through its handle.
            case '+':
                if (read) return 0;
                break;
            case 'a':
                return 0;
            default:
                break;
        }
    }
    // Equal flags mean both letters or neither, so "rw" and "b" both fail.
    if (read == write) return 0;
    if (read) {
        Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(String(name));
        // The file must be open before it gets a handle; otherwise the container is dropped here
        // and the table stays unchanged.
        if (!reader || !reader->file || !reader->file->IsOpen()) return 0;
        return table->AddReader(reader);
    }
    if (!ScriptFileIsWritableName(name)) return 0;
    Ptr<CFileWriterContainer> writer = g_fileSystem->OpenFileForWriting(String(name));
    if (!writer || !writer->file || !writer->file->IsOpen()) return 0;
    return table->AddWriter(writer);
}

int32_t ScriptFileRead(uint32_t handle, int32_t elementSize, int32_t count, void* buffer) {
    ScriptFileTable* table = ScriptFileTable::Get();
    if (!table || elementSize <= 0 || count <= 0) return 0;
    Ptr<CFileReaderContainer> reader = table->HandleToReader(handle);
    if (!reader || !reader->file) return 0;
    // The product is formed in 64 bits because 65536 x 65536 would not fit in 32; a request above
    // INT32_MAX then reads nothing.
    int64_t bytes = int64_t(elementSize) * count;
    if (bytes > INT32_MAX) return 0;
    int read = reader->file->Read(buffer, int(bytes));
    // A negative result from the file becomes 0, so a script cannot tell a failed read from the
    // end of the file.
    return read > 0 ? read : 0;
}

int32_t ScriptFileWrite(uint32_t handle, const void* buffer, int32_t size) {
    ScriptFileTable* table = ScriptFileTable::Get();
    if (!table || size <= 0) return 0;
    Ptr<CFileWriterContainer> writer = table->HandleToWriter(handle);
    if (!writer || !writer->file) return 0;
    return writer->file->Write(buffer, size);
}

int32_t ScriptFileFlush(uint32_t handle) {
    // A reader handle has nothing to flush and counts as success, even without a table.
    if (!(handle & SCRIPT_FILE_WRITER_BIT)) return 0;
    ScriptFileTable* table = ScriptFileTable::Get();
    Ptr<CFileWriterContainer> writer = table ? table->HandleToWriter(handle) : Ptr<CFileWriterContainer>();
    if (!writer || !writer->file) return 1;
    return writer->file->Flush() ? 0 : 1;
}

namespace {

// The open file behind a handle of either kind, kept alive by `keep`.
IFile* HandleFile(uint32_t handle, Ptr<CFileReaderContainer>& keepReader, Ptr<CFileWriterContainer>& keepWriter) {
    ScriptFileTable* table = ScriptFileTable::Get();
    if (!table) return nullptr;
    // The bit just picks the array; the lookup still checks the whole handle, so one with both
    // bits set yields null.
    if (handle & SCRIPT_FILE_WRITER_BIT) {
        keepWriter = table->HandleToWriter(handle);
        return keepWriter ? keepWriter->file : nullptr;
    }
    keepReader = table->HandleToReader(handle);
    return keepReader ? keepReader->file : nullptr;
}

}  // namespace

int32_t ScriptFileSeek(uint32_t handle, int32_t offset, int32_t origin) {
    Ptr<CFileReaderContainer> r;
    Ptr<CFileWriterContainer> w;
    IFile* file = HandleFile(handle, r, w);
    if (!file) return 1;
    switch (origin) {
        case 0:
            return file->Seek(offset) ? 0 : 1;
        case 1:
            return file->SeekRelative(offset) ? 0 : 1;
        case 2:
            // Both steps must succeed for 0. The offset is added to the end, so -10 lands ten
            // bytes before it.
            return file->SeekToEnd() && file->SeekRelative(offset) ? 0 : 1;
        default:
            return 1;
    }
}

int32_t ScriptFileTell(uint32_t handle) {
    Ptr<CFileReaderContainer> r;
    Ptr<CFileWriterContainer> w;
    IFile* file = HandleFile(handle, r, w);
    return file ? file->Tell() : -1;
}

int32_t ScriptFileClose(uint32_t handle) {
    ScriptFileTable* table = ScriptFileTable::Get();
    if (!table) return 1;
    // These references keep the container alive until the function returns, after the table has
    // dropped its own.
    Ptr<CFileReaderContainer> r;
    Ptr<CFileWriterContainer> w;
    IFile* file = HandleFile(handle, r, w);
    if (!file) return 1;
    if (handle & SCRIPT_FILE_WRITER_BIT) file->Flush();
    // The entry is dropped whatever Close returns, so a result of 1 does not leave a handle to try
    // again.
    bool closed = file->Close();
    if (handle & SCRIPT_FILE_WRITER_BIT)
        table->CloseWriter(handle);
    else
        table->CloseReader(handle);
    return closed ? 0 : 1;
}

bool ScriptFileIsOpen(uint32_t handle) {
    Ptr<CFileReaderContainer> r;
    Ptr<CFileWriterContainer> w;
    // This tests for a live entry with a file object, without asking the file whether it is still
    // open.
    return HandleFile(handle, r, w) != nullptr;
}
