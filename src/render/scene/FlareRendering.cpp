// The flare draw builder's shared quad buffer.
#include "render/scene/FlareRendering.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "render/Renderer.h"

uint32_t g_flareGeometryBuffer = 0;

void InitFlareGeometryBuffer() {
    if (!g_renderer) {
        return;
    }
    static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    // The buffer entry owns its initial index block and frees it with the entry.
    auto* indices = static_cast<uint16_t*>(g_memoryManager->Alloc(sizeof(kQuad), MEMTAG_RENDER));
    if (!indices) {
        return;
    }
    std::memcpy(indices, kQuad, sizeof(kQuad));
    GeometryBuffer buffer;
    buffer.vertexElements = kFlareVertexElements;
    buffer.vertexBytes = kFlareVolumetricBufferBytes;
    buffer.stride = kFlareVolumetricVertexBytes;
    buffer.dynamic = 1;
    buffer.indexBytes = sizeof(kQuad);
    buffer.initialIndexData = indices;
    g_flareGeometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
}

void ReleaseFlareGeometryBuffer() {
    if (g_renderer && g_flareGeometryBuffer != 0) {
        g_renderer->ReleaseResource(g_flareGeometryBuffer);
    }
    g_flareGeometryBuffer = 0;
}
