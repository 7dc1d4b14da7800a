// libFuzzer entry for animated textures: the bytes as a ".anim" frame list ([Main] Speed, Mode, Frames) must load
// into a texture resource, with its frames got from the texture manager, or be refused without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "render/TextureRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    // Textures are found by bare name through the file system's name map.
    const String fileName("fuzz\\fuzzanimated.anim");
    fileSystem->RegisterMemoryFile(fileName, data, int(size));
    fileSystem->RegisterFileName(String("fuzzanimated"), fileName);
    {
        CTextureRes texture(String("fuzzanimated"));
        if (texture.Load()) {
            // A few animation steps walk the frame list the load made.
            for (int step = 0; step < 4; ++step) {
                texture.Update(float(step) * 0.25f);
            }
        }
    }
    fileSystem->RemoveMappedName(String("fuzzanimated"));
    fileSystem->UnregisterMemoryFile(fileName);
    return 0;
}
