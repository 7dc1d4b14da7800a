// Script file access: QFileSystem, QBigBuffer, QFileWriter and QFileList.
#include "script/host/ScriptFileAccess.h"

#include <cstring>
#include <new>

#include "core/File.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "script/vm/SCVM.h"
#include "script/vm/ScriptFileTable.h"
#include "script/vm/ScriptValueFileWriter.h"
#include "script/vm/ScriptValueReader.h"

namespace ScriptFileAccessLocal {

// Lets scripts load and save values and text, search folders and collect bytes for writing. A
// value is loaded by reading the whole file into a temporary block and decoding it on the current
// VM, and saved by streaming it into an open writer. The found folders and the last loaded text
// stay in process-wide storage between calls, so a search must come before its results are read by
// index, and the next search or text load replaces what the last one left. Big buffers own a block
// from the memory manager, and a file writer takes their bytes in one write.
constexpr uint32_t kBigBufferHeadroom = 1000000;

// The folder list of FindDirectories and the text of the last LoadStringFrom, one per process.
TFileNameArray& FoundFolders() {
    // Made on first use and never deleted, so no static destructor can take the list away while
    // something still reads it at exit.
    static auto* folders = new TFileNameArray();
    return *folders;
}
// Owned here and handed to scripts as a plain pointer, which holds only until the next
// LoadStringFrom.
char* g_loadedText = nullptr;

}  // namespace ScriptFileAccessLocal

// --- QBigBuffer ---

QBigBuffer::~QBigBuffer() {
    if (data) g_memoryManager->Free(data);
}

// Only ever grows. The new block is filled before the old one is freed, so a failed allocation
// leaves data, size and capacity as they were.
bool QBigBuffer::Reserve(uint32_t wanted) {
    if (wanted <= capacity) return true;
    void* block = g_memoryManager->Alloc(wanted, MEMTAG_DYNARRAY);
    if (!block) return false;
    if (size) std::memcpy(block, data, size);
    if (data) g_memoryManager->Free(data);
    data = static_cast<uint8_t*>(block);
    capacity = wanted;
    return true;
}

// The bytes must not lie inside this buffer, because growing frees the old block before they are
// copied.
bool QBigBuffer::Append(const void* bytes, uint32_t length) {
    // Summed in 64 bits so that a total past the 32-bit limit is seen instead of wrapping to a
    // small number.
    const uint64_t needed = uint64_t(size) + length;
    if (needed > UINT32_MAX) return false;
    if (capacity < needed) {
        // The spare room keeps a run of small writes from reallocating each time: size 10 plus 5
        // bytes in a capacity of 12 grows to 1,000,015. Growth is also refused when the size would
        // fit in 32 bits but the size with its headroom would not.
        const uint64_t grown = needed + ScriptFileAccessLocal::kBigBufferHeadroom;
        if (grown > UINT32_MAX || !Reserve(uint32_t(grown))) return false;
    }
    if (length) std::memcpy(data + size, bytes, length);
    size = uint32_t(needed);
    return true;
}

// Null text is ignored, and a failed append is not reported to the script.
void QBigBuffer::Write(const char* text) {
    if (text) Append(text, uint32_t(std::strlen(text)));
}

QBigBuffer& QBigBuffer::operator=(const QBigBuffer& other) { return ByteArrayAssign(*this, other); }

QBigBuffer& ByteArrayAssign(QBigBuffer& destination, const QBigBuffer& source) {
    if (&destination == &source) return destination;
    // A shorter source only lowers the size and keeps the block. If a larger block cannot be had,
    // the destination keeps its old bytes and size.
    if (destination.size != source.size) {
        // Grown to exactly the source's size when the room is short; kept otherwise.
        if (source.size > destination.size && source.size > destination.capacity && !destination.Reserve(source.size))
            return destination;
        destination.size = source.size;
    }
    if (source.size) std::memcpy(destination.data, source.data, source.size);
    return destination;
}

// --- QFileWriter ---

bool QFileWriter::IsInvalid() const { return !writer || !writer->file || !writer->file->IsOpen(); }

// An invalid writer or null text is skipped silently; scripts find out through IsInvalid.
void QFileWriter::Save(const char* text) {
    if (!IsInvalid() && text) writer->file->Write(text, int(std::strlen(text)));
}

void QFileWriter::SaveBuffer(QBigBuffer* buffer) {
    if (!IsInvalid() && buffer && buffer->size) writer->file->Write(buffer->data, int(buffer->size));
}

// --- QFileList ---

void QFileList::FindFiles(const char* folder, const char* mask) {
    if (g_fileSystem) g_fileSystem->GetFileList(names, true, String(folder), String(mask));
}

// The returned text belongs to the list, so it must not be used after the list changes or goes.
const char* QFileList::Get(int32_t index) const {
    if (index < 0 || uint32_t(index) >= names.Count()) return "";
    return names[uint32_t(index)].c_str();
}

// --- QFileSystem ---

ScriptObject QFileSystem::LoadFrom(const char* path) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !g_fileSystem) return ScriptObject();
    Ptr<CFileReaderContainer> reader = g_fileSystem->OpenFile(String(path));
    if (!reader || !reader->file || !reader->file->IsOpen()) return ScriptObject();
    // The whole file goes through the memory reader, which checks every record against the bytes left.
    const int size = reader->file->GetSize();
    if (size <= 0) return ScriptObject();
    void* block = g_memoryManager->Alloc(uint32_t(size), MEMTAG_DEFAULT);
    if (!block) return ScriptObject();
    // The count actually read, not the file size, bounds the decoder, so a short read never
    // exposes unfilled bytes of the block.
    const int read = reader->file->Read(block, size);
    SCObject value;
    const bool ok = read > 0 && ReadScriptValueFromBuffer(v, block, uint32_t(read), value);
    // Freed on success and failure alike, before the result is chosen.
    g_memoryManager->Free(block);
    return ok ? ScriptObject(value) : ScriptObject();
}

const char* QFileSystem::LoadStringFrom(const char* path) {
    char*& text = ScriptFileAccessLocal::g_loadedText;
    // The old text goes before the new path is even checked, so a failed load also ends the life
    // of the pointer returned earlier.
    if (text) g_memoryManager->Free(text);
    text = nullptr;
    if (!g_fileSystem || !g_fileSystem->FileExists(String(path))) return "";
    const int size = g_fileSystem->GetFileSize(String(path));
    if (size < 0) return "";
    // One byte more than the file for the terminator; an empty file still gets a block that holds
    // just the zero.
    text = static_cast<char*>(g_memoryManager->Alloc(uint32_t(size) + 1, MEMTAG_DEFAULT));
    if (!text) return "";
    const int read = size > 0 ? g_fileSystem->ReadFileToBuffer(text, size, String(path)) : 0;
    // The terminator follows the bytes really read: 7 of 10 bytes read puts it at index 7, and a
    // failed read leaves an empty string.
    text[read > 0 ? read : 0] = 0;
    return text;
}

void QFileSystem::SaveStringTo(const char* path, const char* text) {
    if (!g_fileSystem || !ScriptFileIsWritableName(path)) return;
    g_fileSystem->SaveFile(String(path), text, int(std::strlen(text)));
}

bool QFileSystem::SaveTo(const char* path, ScriptObject value) {
    HSCRIPTVM v = g_pScriptVM;
    if (!v || !g_fileSystem || !ScriptFileIsWritableName(path)) return false;
    // The name check comes first because opening for writing already touches the disk.
    Ptr<CFileWriterContainer> writer = g_fileSystem->OpenFileForWriting(String(path));
    if (!writer || !writer->file || !writer->file->IsOpen()) return false;
    ScriptValueFileWriter stream(v, writer);
    return stream.Write(value);
}

int32_t QFileSystem::FindDirectories(const char* folder, bool recursive) {
    TFileNameArray& found = ScriptFileAccessLocal::FoundFolders();
    // Cleared first, so GetFound indexes the latest search only.
    found.Clear();
    return CFileSystem::ScanDirectory(found, recursive, String(folder));
}

const char* QFileSystem::GetFound(int32_t index) {
    const TFileNameArray& found = ScriptFileAccessLocal::FoundFolders();
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (index < 0 || uint32_t(index) >= found.Count()) return "";
    return found[uint32_t(index)].c_str();
}

bool QFileSystem::Exist(const char* path) { return g_fileSystem && g_fileSystem->FileExists(String(path)); }
