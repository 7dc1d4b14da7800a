// CFileReaderContainer and CFileWriterContainer, FilePrintf, FileWriteString and ReadU32.
#include "core/FileContainer.h"

#include <cstdarg>

#include "core/CrtFormat.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"

namespace {

// Ties an open file's life to its container and builds text and integer helpers on top. Both
// container destructors close the file before deleting it, since deletion alone does not close,
// and accept a null file. The text helpers funnel into one checked write that turns a missing
// writer, a closed file or a short write into false.
void CloseAndDestroy(IFile* file) {
    if (file) {
        file->Close();
        delete file;
    }
}

bool WriteAll(const Ptr<CFileWriterContainer>& writer, const char* bytes, int length) {
    IFile* file = writer ? writer->file : nullptr;
    if (!file || !file->IsOpen()) {
        return false;
    }
    // Empty text succeeds without calling Write, but only on an open file.
    return length == 0 || file->Write(bytes, length) == length;
}

constexpr int kPrintfBufferSize = 16384;

}  // namespace

CFileReaderContainer::~CFileReaderContainer() { CloseAndDestroy(file); }

void* CFileReaderContainer::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM);
}

void CFileReaderContainer::operator delete(void* address) { g_memoryManager->Free(address); }

int CFileReaderContainer::ReadU32(uint32_t& value) {
    uint8_t bytes[4] = {};
    const int count = file ? file->Read(bytes, 4) : 0;
    // Assembled by shifts, so the host's byte order does not matter: 78 56 34 12 gives 0x12345678.
    // Bytes that were not read count as zero.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return count;
}

CFileWriterContainer::~CFileWriterContainer() { CloseAndDestroy(file); }

void* CFileWriterContainer::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_FILESYSTEM);
}

void CFileWriterContainer::operator delete(void* address) { g_memoryManager->Free(address); }

bool FilePrintf(const Ptr<CFileWriterContainer>& writer, const char* format, ...) {
    char buffer[kPrintfBufferSize];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting uses up args, so a second pass over long text needs its own copy.
    va_copy(again, args);
    // The run-time's formatting, so that files read the same whatever the host library prints.
    const int length = CrtVsnprintfWhole(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return false;
    }
    // Strictly less, because the terminating zero needs a place: 16383 characters fit the buffer,
    // while 16384 go to a block of 16385 bytes.
    if (length < kPrintfBufferSize) {
        va_end(again);
        return WriteAll(writer, buffer, length);
    }
    // A long line is written whole rather than dropped.
    auto* block = static_cast<char*>(g_memoryManager->Alloc(uint32_t(length) + 1, MEMTAG_FILESYSTEM));
    bool written = false;
    if (block && CrtVsnprintfWhole(block, size_t(length) + 1, format, again) == length) {
        written = WriteAll(writer, block, length);
    }
    va_end(again);
    g_memoryManager->Free(block);
    return written;
}

bool FileWriteString(const Ptr<CFileWriterContainer>& writer, const String& text) {
    return WriteAll(writer, text.c_str(), text.Length());
}
