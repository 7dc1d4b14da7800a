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
    // Textures are found by bare name through the file system's name map. The texture is got from the manager
    // as the game gets it, so a list that names itself (or the default) meets the manager's own refusal.
    // The manager is torn down after the input, as at shutdown, when nothing else uses it: in the libFuzzer
    // program that is every input; a replay program may hold other targets' textures, and those stay.
    const bool ownsManager = g_textureManager.resources.IsEmpty() && !g_textureManager.defaultResource;
    const String fileName("fuzz\\fuzzanimated.anim");
    fileSystem->RegisterMemoryFile(fileName, data, int(size));
    fileSystem->RegisterFileName(String("fuzzanimated"), fileName);
    if (CTextureRes* texture = g_textureManager.Get(String("fuzzanimated"))) {
        // A few animation steps walk the frame list the load made. Without a device no frame has a slot, so
        // the texture is given one, as its first frame's would be.
        if (texture->frameCount != 0) {
            texture->deviceHandle = 1;
        }
        for (int step = 0; step < 4; ++step) {
            texture->Update(float(step) * 0.25f);
        }
        texture->Release();
    }
    // The texture, its frames and the default go with it, so each input starts from an empty manager.
    if (ownsManager) {
        g_textureManager.DestroyAll();
    }
    fileSystem->RemoveMappedName(String("fuzzanimated"));
    fileSystem->UnregisterMemoryFile(fileName);
    return 0;
}
