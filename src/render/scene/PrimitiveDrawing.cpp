// Primitive drawing: the primitive buffer's registration and the item builder.
#include "render/scene/PrimitiveDrawing.h"

#include "core/Placeholder.h"
#include "platform/gfx/GfxTypes.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneRendering.h"

const gfx::VertexElement kPrimitiveVertexElements[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
    {0, 16, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
    gfx::DeclEnd()};

uint32_t g_primitiveGeometryBuffer = 0;

void InitPrimitiveRendering() {
    GetDraw2D().SetPrimitiveOpacity(1.0f);
    if (g_renderer) {
        GeometryBuffer buffer;
        buffer.vertexElements = kPrimitiveVertexElements;
        buffer.vertexBytes = kPrimitiveBufferBytes;
        buffer.stride = sizeof(PrimitiveVertex);
        buffer.dynamic = 1;
        g_primitiveGeometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
    }
    GetDraw2D().SetPrimitiveClipEnabled(false);
    // The opaque, texture and "hudGamma" shader tables come with the rest of the primitive builders.
    IQ_PLACEHOLDER();
}

void ShutdownPrimitiveRendering() {
    if (g_renderer && g_primitiveGeometryBuffer != 0) {
        g_renderer->ReleaseResource(g_primitiveGeometryBuffer);
    }
    g_primitiveGeometryBuffer = 0;
}

PrimitiveVertex* BeginPrimitiveItem(RenderItem* item) {
    uint32_t vertexCount = 0;
    switch (item->primitiveType) {
        case 0:
            vertexCount = item->primitiveCount;
            break;
        case 1:
            vertexCount = item->primitiveCount * 2;
            break;
        case 2:
            vertexCount = item->primitiveCount * 3;
            break;
        default:
            return nullptr;
    }
    item->geometry = g_primitiveGeometryBuffer;
    const IDraw2D& draw = GetDraw2D();
    item->raster.flags = uint8_t((item->raster.flags & ~RasterState::FLAG_SCISSOR) |
                                 (draw.IsPrimitiveClipEnabled() ? RasterState::FLAG_SCISSOR : 0));
    const Rect16 clip = draw.GetPrimitiveClipRect();
    item->raster.scissorLeft = clip.left;
    item->raster.scissorTop = clip.top;
    item->raster.scissorRight = clip.right;
    item->raster.scissorBottom = clip.bottom;
    item->vertexCount = vertexCount;
    if (!g_renderer || g_primitiveGeometryBuffer == 0 || !g_renderer->geometryTable.IsValid(g_primitiveGeometryBuffer)) {
        return nullptr;
    }
    return reinterpret_cast<PrimitiveVertex*>(
        g_renderer->geometryTable[g_primitiveGeometryBuffer].AllocVertices(vertexCount, &item->firstVertex));
}
