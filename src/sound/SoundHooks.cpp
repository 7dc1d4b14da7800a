// The event system's memory and file hooks: engine allocations under tag 3, files from the engine file system.
#include "sound/SoundHooks.h"

#include "core/FileContainer.h"
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/String.h"

// The handle the file hooks give out for one open file (memory tag 0).
struct CSoundFileHandle {
    // The reference keeps the file container alive from open to close; deleting the record drops
    // it.
    Ptr<CFileReaderContainer> file;
    String name;

    // Declared noexcept so that a null from the allocator makes the new expression yield null
    // without running the constructors; SoundFileOpen tests for that.
    static void* operator new(size_t size) noexcept { return g_memoryManager->Alloc(uint32_t(size), 0); }
    static void operator delete(void* address) { g_memoryManager->Free(address); }
};

void* SoundMemAlloc(uint32_t size, uint32_t, const char*) { return g_memoryManager->Alloc(size, MEMTAG_FMOD); }

void* SoundMemRealloc(void* block, uint32_t size, uint32_t, const char*) {
    // The manager takes the size first and the block second, the reverse of this hook's order.
    return g_memoryManager->Realloc(size, block, MEMTAG_FMOD);
}

void SoundMemFree(void* block, uint32_t, const char*) { g_memoryManager->Free(block); }

audio::Result SoundFileOpen(const char* name, int, uint32_t* fileSize, void** handle, void**) {
    if (!name || !g_fileSystem) return audio::RESULT_FILE_NOT_FOUND;
    Ptr<CFileReaderContainer> file = g_fileSystem->OpenFile(String(name));
    // The container, its file and the open state are tested in turn, so a handle that is given out
    // starts with an open file.
    if (!file || !file->file || !file->file->IsOpen()) return audio::RESULT_FILE_NOT_FOUND;
    auto* record = new CSoundFileHandle();
    if (!record) return audio::RESULT_FILE_NOT_FOUND;
    record->file = file;
    record->name = String(name);
    const int size = file->file->GetSize();
    // A negative size would turn into a huge unsigned number, so it is reported as 0.
    if (fileSize) *fileSize = size > 0 ? uint32_t(size) : 0;
    *handle = record;
    return audio::RESULT_OK;
}

audio::Result SoundFileClose(void* handle, void*) {
    if (!handle) return audio::RESULT_INVALID_PARAM;
    auto* record = static_cast<CSoundFileHandle*>(handle);
    record->file->file->Close();
    delete record;
    return audio::RESULT_OK;
}

audio::Result SoundFileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void*) {
    if (!handle) return audio::RESULT_INVALID_PARAM;
    if (!bytesRead) return audio::RESULT_OK;
    auto* record = static_cast<CSoundFileHandle*>(handle);
    // Read counts in int, so a request above 0x7FFFFFFF is cut to that value rather than turning
    // negative.
    const int got = record->file->file->Read(buffer, int(bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes));
    *bytesRead = got > 0 ? uint32_t(got) : 0;
    // A short read still hands over its bytes: asked for 4096 with 1000 left, it stores 1000 and
    // returns RESULT_FILE_EOF.
    return *bytesRead == bytes ? audio::RESULT_OK : audio::RESULT_FILE_EOF;
}

audio::Result SoundFileSeek(void* handle, uint32_t position, void*) {
    if (!handle) return audio::RESULT_INVALID_PARAM;
    auto* record = static_cast<CSoundFileHandle*>(handle);
    // A larger position would not fit the int that Seek takes.
    if (position > 0x7FFFFFFFu) return audio::RESULT_FILE_EOF;
    return record->file->file->Seek(int(position)) ? audio::RESULT_OK : audio::RESULT_FILE_EOF;
}

audio::FileHooks SoundFileHooks() {
    audio::FileHooks hooks;
    hooks.open = SoundFileOpen;
    hooks.close = SoundFileClose;
    hooks.read = SoundFileRead;
    hooks.seek = SoundFileSeek;
    return hooks;
}
