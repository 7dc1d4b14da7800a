// libFuzzer entry for the static mesh's drawing path: the bytes up to the first zero are the .meta text, the rest
// the .qlm; the mesh loads, queues its device buffers and has them made and filled from the .qlm on the
// recording device, then released. Every step must succeed or be refused without a fault, and no buffer may be
// made larger than the file that fills it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "resources/AsyncIOThread.h"

namespace MeshDrawFuzzLocal {

// A renderer over the recording device, made once.
struct FuzzRenderer {
    CRenderer renderer;
    FuzzRenderer() {
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer.device);
        renderer.SetSystem(system);
        g_renderer = &renderer;
    }
};

}  // namespace MeshDrawFuzzLocal

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileSystem* fileSystem = g_fileSystem;
    if (!fileSystem) {
        return 0;
    }
    static MeshDrawFuzzLocal::FuzzRenderer* s_fuzz = new MeshDrawFuzzLocal::FuzzRenderer();
    CRenderer& renderer = s_fuzz->renderer;
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t metaSize = split ? size_t(split - data) : size;
    const size_t meshOffset = split ? metaSize + 1 : size;
    fileSystem->RegisterMemoryFile("fuzz/mesh.meta", data, int(metaSize));
    fileSystem->RegisterMemoryFile("fuzz/mesh.qlm", data + meshOffset, int(size - meshOffset));
    {
        const int32_t pendingBefore = g_asyncIOThread.pendingCreates;
        CGeometryRes mesh(String("fuzz/mesh"));
        if (mesh.Load()) {
            mesh.CreateDeviceData();
            const uint32_t handle = uint32_t(mesh.deviceHandle);
            if (handle != 0 && renderer.geometryTable.IsValid(handle)) {
                const GeometryBuffer& entry = renderer.geometryTable[handle];
                const uint64_t bytes = uint64_t(entry.vertexBytes) + entry.indexBytes;
                const bool made = renderer.CreateGeometryDeviceData(handle);
                if (made && bytes > size - meshOffset) {
                    __builtin_trap();  // buffers larger than the file that fills them
                }
                CRenderer::RunReleaseGeometryJob(int32_t(handle));
            }
            mesh.deviceHandle = 0;
        }
        renderer.GetWritingFrameState()->Clear();
        g_asyncIOThread.pendingCreates = pendingBefore;
    }
    fileSystem->UnregisterMemoryFile("fuzz/mesh.meta");
    fileSystem->UnregisterMemoryFile("fuzz/mesh.qlm");
    return 0;
}
