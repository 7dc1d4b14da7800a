// libFuzzer entry for video play lists: the bytes as a ".lst" file ([Main] Files = "a.bik,b.bik") must give
// their entries, or none, without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "render/VideoPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    const String name("fuzz\\videos.lst");
    fileSystem->RegisterMemoryFile(name, data, int(size));
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> entries;
    CVideoPlayer::ReadPlayList(name, entries);
    for (const String& entry : entries) {
        volatile uint32_t length = entry.Length();
        (void)length;
    }
    fileSystem->UnregisterMemoryFile(name);
    return 0;
}
