// libFuzzer entry for a texture's thumbnail files: the first 28 bytes as its ".info" record and the rest as its
// ".thumb" image must load into the texture slot, or leave the slot out of use, without a fault.
#include <cstddef>
#include <cstdint>

#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"

namespace TextureInfoFuzzLocal {

constexpr size_t kInfoSize = 28;

// A renderer over the recording device, made once, with one slot the inputs reuse.
struct FuzzRenderer {
    CRenderer renderer;
    uint32_t slot = 0;
    FuzzRenderer() {
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer.device);
        renderer.SetSystem(system);
        g_renderer = &renderer;
        slot = uint32_t(renderer.textureTable.Append(TextureSlot()));
    }
};

}  // namespace TextureInfoFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    static TextureInfoFuzzLocal::FuzzRenderer* s_fuzz = new TextureInfoFuzzLocal::FuzzRenderer();
    CRenderer& renderer = s_fuzz->renderer;
    const String name("data\\textures\\fuzz.dds");
    String thumbnailPath;
    String infoPath;
    if (!MakeThumbnailPaths(name, &thumbnailPath, &infoPath)) {
        __builtin_trap();
    }
    const size_t infoSize = size < TextureInfoFuzzLocal::kInfoSize ? size : TextureInfoFuzzLocal::kInfoSize;
    fileSystem->RegisterMemoryFile(infoPath, data, int(infoSize));
    fileSystem->RegisterMemoryFile(thumbnailPath, data + infoSize, int(size - infoSize));

    TextureSlot& slot = renderer.textureTable[s_fuzz->slot];
    slot = TextureSlot();
    slot.name = name;
    slot.streamable = false;
    renderer.LoadTextureThumbnail(s_fuzz->slot);
    volatile float aspect = float(slot.imageInfo.width) / float(slot.imageInfo.height ? slot.imageInfo.height : 1);
    (void)aspect;
    gfx::SafeRelease(slot.fullTexture);
    gfx::SafeRelease(slot.thumbnail);

    fileSystem->UnregisterMemoryFile(infoPath);
    fileSystem->UnregisterMemoryFile(thumbnailPath);
    return 0;
}
