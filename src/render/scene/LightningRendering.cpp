// The lightning draw builder: the shared quad buffer, the quad writer and the lightning draw record.
#include "render/scene/LightningRendering.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/gfx/GfxTypes.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/scene/RenderSceneResources.h"

// Builds the lightning quads of a frame and the draw records that show them.
// InitLightningGeometryBuffer registers one dynamic vertex buffer with a fixed index list, and its
// handle is the state shared by the other steps. EmitLightningQuad writes four vertices at a
// moving cursor, in the corner order the index list expects. SubmitLightningItem then appends a
// record that covers a range of those vertices, so the buffer must be registered before a record
// is submitted, or the record carries geometry handle 0.
uint32_t g_lightningGeometryBuffer = 0;

namespace LightningRenderingLocal {

// The offsets follow SLightningVertex: position at 0, colour at 12, and from 16 one float4 that
// holds uv0 in xy and uv1 in zw. A change to the struct has to be repeated here.
const gfx::VertexElement kLightningVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                                       {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
                                                       {0, 16, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                       gfx::DeclEnd()};

constexpr uint32_t kGeneralTranslucents = 13;
// Softness at or below this draws with the hard-edged permutation, which also keeps the 1 /
// softness² constant from dividing by zero.
constexpr float kMinSoftness = 0.0001f;

}  // namespace LightningRenderingLocal

void InitLightningGeometryBuffer() {
    namespace L = LightningRenderingLocal;
    if (!g_renderer) {
        return;
    }
    const uint32_t indexBytes = kLightningQuadCount * 6 * sizeof(uint16_t);
    auto* indices = static_cast<uint16_t*>(g_memoryManager->Alloc(indexBytes, MEMTAG_RENDER));
    if (!indices) {
        return;
    }
    for (uint32_t k = 0; k < kLightningQuadCount; ++k) {
        // The largest index is 4 * 2047 + 3 = 8191, which fits 16 bits. The 2048 quads of four
        // 32-byte vertices fill the 262144-byte buffer exactly.
        const uint16_t b = uint16_t(4 * k);
        // Two triangles, 0-1-3 and 0-3-2, share the diagonal from corner 0 to corner 3.
        // EmitLightningQuad gives those two corners the opposite ends of the uv rectangle.
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3), b, uint16_t(b + 3), uint16_t(b + 2)};
        std::memcpy(indices + 6 * k, quad, sizeof(quad));
    }
    GeometryBuffer buffer;
    buffer.vertexElements = L::kLightningVertexElements;
    buffer.vertexBytes = kLightningBufferBytes;
    buffer.stride = kLightningVertexBytes;
    buffer.dynamic = 1;
    buffer.indexBytes = indexBytes;
    buffer.initialIndexData = indices;
    g_lightningGeometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
}

void ReleaseLightningGeometryBuffer() {
    if (g_renderer && g_lightningGeometryBuffer != 0) {
        g_renderer->ReleaseResource(g_lightningGeometryBuffer);
    }
    // Cleared even without a renderer, so a second release does nothing.
    g_lightningGeometryBuffer = 0;
}

uint32_t LightningQuadColour(uint16_t fade, uint8_t blend, bool fullGreen, bool blendBlue) {
    // The shift divides by 256, not 255: fade 255 with blend 128 gives 32640 >> 8 = 127, and even
    // 255 with 255 gives 254.
    const uint32_t r = (uint32_t(fade) * blend) >> 8;
    const uint32_t g = fullGreen ? 255u : r;
    const uint32_t b = blendBlue ? (uint32_t(fade) * (255u - blend)) >> 8 : 255u;
    // Fades above 255 never reach here from the builder; keep each channel in its byte regardless.
    return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}

// The cursor is taken by reference, so successive calls lay quads end to end; it must have room
// for four more vertices.
void EmitLightningQuad(SLightningVertex*& cursor, const SLightningRect& first, uint16_t fade, uint8_t blend,
                       bool fullGreen, bool blendBlue, const Vec3& corner0, const Vec3& corner1, const Vec3& corner2,
                       const Vec3& corner3, const SLightningRect& second) {
    const uint32_t colour = LightningQuadColour(fade, blend, fullGreen, blendBlue);
    const Vec3* corners[4] = {&corner0, &corner1, &corner2, &corner3};
    for (int k = 0; k < 4; ++k) {
        const bool uMax = (k & 2) != 0;
        const bool vMax = (k & 1) != 0;
        SLightningVertex& v = cursor[k];
        v.position = *corners[k];
        v.colour = colour;
        v.uv0 = Vec2{uMax ? first.uMax : first.uMin, vMax ? first.vMax : first.vMin};
        v.uv1 = Vec2{uMax ? second.uMax : second.uMin, vMax ? second.vMax : second.vMin};
    }
    cursor += 4;
}

void SubmitLightningItem(float softness, uint8_t pass, int32_t firstVertex, int32_t quadCount, uint32_t texture,
                         const BoundingBox& bounds, bool groupPlayer) {
    namespace L = LightningRenderingLocal;
    // A negative count would wrap to a huge number in the unsigned fields below.
    if (!g_renderer || quadCount <= 0) {
        return;
    }
    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    RenderItem* item = frame.AddRenderItem();
    item->boundsMin[0] = bounds.min.x;
    item->boundsMin[1] = bounds.min.y;
    item->boundsMin[2] = bounds.min.z;
    item->boundsMax[0] = bounds.max.x;
    item->boundsMax[1] = bounds.max.y;
    item->boundsMax[2] = bounds.max.z;
    item->list = L::kGeneralTranslucents;
    item->primitiveType = 2;
    // The start index stays 0 because every quad has the same index pattern; firstVertex alone
    // picks the bolt's range.
    item->firstVertex = uint32_t(firstVertex);
    item->startIndex = 0;
    // Two triangles and four vertices per quad: 3 quads give 6 primitives and 12 vertices.
    item->primitiveCount = uint32_t(2 * quadCount);
    item->vertexCount = uint32_t(4 * quadCount);
    item->geometry = g_lightningGeometryBuffer;
    for (uint32_t& stage : item->textures) stage = 0;
    item->textures[0] = texture;
    const bool soft = softness > L::kMinSoftness;
    // Permutations are 0 alpha hard, 1 alpha soft, 2 additive hard and 3 additive soft.
    const uint32_t permutation = (pass == 1 ? 2u : 0u) + (soft ? 1u : 0u);
    const CShaderRes* shader = g_builtinRenderResources.lightning[permutation];
    item->shader = shader ? uint32_t(shader->deviceHandle) : 0u;
    item->layerMask = groupPlayer ? 2u : 1u;
    item->raster.cullMode = 0;
    item->raster.stencilPassOp = 1;
    item->raster.stencilMask = 2;
    item->raster.stencilRef = 0;
    item->raster.blendMode = pass;
    item->raster.flags |= RasterState::FLAG_BLEND;
    item->flags = 0;
    item->vertexConstants = 0;
    item->pixelConstants = 0;
    if (soft) {
        // Stored inverted and squared: softness 0.5 gives 4.
        const RenderFloat4 value{{1.0f / (softness * softness), 0.0f, 0.0f, 0.0f}};
        const uint32_t block = frame.AddConstantBlock(8, &value, 1);
        // The list's start is read before the push, so the item points at its own first entry; the
        // end call then closes the list.
        item->pixelConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(block);
        frame.EndPixelConstantList();
    }
}
