// The decal draw builder and the particle light buffer.
#include "render/scene/DecalRendering.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "platform/gfx/GfxTypes.h"
#include "render/RenderFrameState.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DebugShapes.h"

// Turns a decal into two draw records for the frame being written, one for normals and one for
// colour, which share one range of vertices and the same constant blocks. InitDecalRendering must
// have registered the dynamic vertex buffer before BuildDecalRenderItems can emit anything; with
// no valid handle it returns 0. ShutdownDecalRendering gives back the shaders and the buffer. The
// sprite quad buffer is separate, with its own init and release, and gets its index data filled in
// once at creation.
DecalRenderResources g_decalRenderResources;
uint32_t g_spriteQuadGeometryBuffer = 0;

namespace DecalRenderingLocal {

// Position, colour and texture coordinates take 12 + 4 + 8 = 24 bytes. The vertices are copied in
// as raw bytes, so the caller's layout has to match these offsets.
const gfx::VertexElement kDecalVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                                   {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
                                                   {0, 16, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                   gfx::DeclEnd()};

const gfx::VertexElement kSpriteQuadVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_POSITION, 0},
                                                        {0, 16, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                        {0, 32, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_TEXCOORD, 1},
                                                        gfx::DeclEnd()};

// At 64 bytes a vertex this holds 4096 vertices, or 1024 quads of four. The declaration above
// reads only the first 44 bytes of each vertex.
constexpr uint32_t kSpriteQuadBufferBytes = 0x40000;
constexpr uint32_t kSpriteQuadStride = 64;

// A missing texture or shader becomes handle 0, the same value a cleared record already holds.
uint32_t TextureHandle(const CTextureRes* texture) { return texture ? uint32_t(texture->deviceHandle) : 0u; }
uint32_t ShaderHandle(const CShaderRes* shader) { return shader ? uint32_t(shader->deviceHandle) : 0u; }

// The first three columns of a row-major matrix as three registers.
uint32_t AddTransposedBlock(RenderFrameState& frame, uint32_t registerIndex, const float m[16]) {
    // Points are row vectors, so each output coordinate is a dot product with one matrix column.
    // With the columns in registers, the translation m[12] to m[14] ends up in the fourth
    // components; the fourth column is dropped, so the matrix must be affine.
    const RenderFloat4 rows[3] = {
        {{m[0], m[4], m[8], m[12]}}, {{m[1], m[5], m[9], m[13]}}, {{m[2], m[6], m[10], m[14]}}};
    return frame.AddConstantBlock(registerIndex, rows, 3);
}

// The first three rows as they stand.
uint32_t AddRowsBlock(RenderFrameState& frame, uint32_t registerIndex, const float m[16]) {
    const RenderFloat4 rows[3] = {{{m[0], m[1], m[2], m[3]}}, {{m[4], m[5], m[6], m[7]}}, {{m[8], m[9], m[10], m[11]}}};
    return frame.AddConstantBlock(registerIndex, rows, 3);
}

// A record cleared to zero but for what every decal draw shares.
RenderItem* AddCleared(RenderFrameState& frame, const SDecalDrawInput& decal, uint32_t first, const float box[6]) {
    RenderItem* item = frame.AddRenderItem();
    // Whatever is not set here or by the caller, such as unused texture slots and raster fields,
    // must read as zero in both passes.
    std::memset(static_cast<void*>(item), 0, sizeof(RenderItem));
    for (int k = 0; k < 3; ++k) {
        item->boundsMin[k] = box[k];
        item->boundsMax[k] = box[3 + k];
    }
    // The id sits above 16 zero bits, so id 5 gives 0x50000.
    item->objectKey = uint32_t(decal.id) << 16;
    item->primitiveType = 2;
    item->firstVertex = first;
    item->primitiveCount = decal.vertexCount / 3;
    item->vertexCount = decal.vertexCount;
    item->geometry = uint32_t(g_decalRenderResources.geometryHandle);
    item->flags = RenderItem::FLAG_CULL;
    item->raster.cullMode = 1;
    item->layerMask = 1;
    return item;
}

}  // namespace DecalRenderingLocal

void InitDecalRendering() {
    namespace L = DecalRenderingLocal;
    // Only the buffer depends on the renderer; the shaders are fetched either way. There are four
    // of them because each of the two passes has a variant with and without displacement.
    if (g_renderer) {
        GeometryBuffer buffer;
        buffer.vertexElements = L::kDecalVertexElements;
        buffer.vertexBytes = kDecalBufferBytes;
        buffer.stride = kDecalVertexBytes;
        buffer.dynamic = 1;
        g_decalRenderResources.geometryHandle = int32_t(g_renderer->RegisterGeometryBuffer(buffer));
    }
    g_decalRenderResources.shaderNormalsOnly = g_shaderManager.Get(String("decal(ONLY_NORMALS,USE_ALPHA_TEST)"));
    g_decalRenderResources.shaderNormalsOnlyDisplacement =
        g_shaderManager.Get(String("decal(ONLY_NORMALS,USE_ALPHA_TEST,USE_DISPLACEMENT_MAP)"));
    g_decalRenderResources.shaderDecal = g_shaderManager.Get(String("decal"));
    g_decalRenderResources.shaderDecalDisplacement = g_shaderManager.Get(String("decal(USE_DISPLACEMENT_MAP)"));
}

// Builds the index list once, so that sprite code only has to write four vertices per quad.
// Without a renderer or index memory the handle keeps its earlier value.
void InitSpriteQuadBuffer() {
    namespace L = DecalRenderingLocal;
    if (!g_renderer) {
        return;
    }
    const uint32_t indexBytes = kSpriteQuadCount * 6 * sizeof(uint16_t);
    auto* indices = static_cast<uint16_t*>(g_memoryManager->Alloc(indexBytes, MEMTAG_RENDER));
    if (!indices) {
        return;
    }
    for (uint32_t k = 0; k < kSpriteQuadCount; ++k) {
        // Quad 0 uses 0, 1, 2 and 0, 2, 3; quad 1 uses 4, 5, 6 and 4, 6, 7. Indices are 16 bits,
        // so kSpriteQuadCount may not exceed 16384, whose last index is 65535.
        const uint16_t base = uint16_t(4 * k);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        std::memcpy(indices + 6 * k, quad, sizeof(quad));
    }
    GeometryBuffer buffer;
    buffer.vertexElements = L::kSpriteQuadVertexElements;
    buffer.vertexBytes = L::kSpriteQuadBufferBytes;
    buffer.stride = L::kSpriteQuadStride;
    buffer.dynamic = 1;
    buffer.indexBytes = indexBytes;
    buffer.initialIndexData = indices;
    g_spriteQuadGeometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
}

void ReleaseSpriteQuadBuffer() {
    if (g_renderer && g_spriteQuadGeometryBuffer != 0) {
        g_renderer->ReleaseResource(g_spriteQuadGeometryBuffer);
    }
    // The handle is cleared even without a renderer, so a second call releases nothing.
    g_spriteQuadGeometryBuffer = 0;
}

void ShutdownDecalRendering() {
    DecalRenderResources& r = g_decalRenderResources;
    // The list holds the addresses of the members, so each pointer is set to null in the struct
    // itself after its release and a repeated shutdown does nothing.
    for (CShaderRes** shader :
         {&r.shaderNormalsOnly, &r.shaderNormalsOnlyDisplacement, &r.shaderDecal, &r.shaderDecalDisplacement}) {
        if (*shader) {
            (*shader)->Release();
        }
        *shader = nullptr;
    }
    if (g_renderer && r.geometryHandle != 0) {
        g_renderer->ReleaseResource(uint32_t(r.geometryHandle));
    }
    r.geometryHandle = 0;
}

// Returns the number of draw records added: 2, or 0 when the decal is skipped. All the refusals
// come before the first constant block or record, so a skipped decal leaves nothing half built in
// the frame.
uint32_t BuildDecalRenderItems(const SDecalDrawInput& decal) {
    namespace L = DecalRenderingLocal;
    // Only whole triangles are copied; 37 vertices give 12 triangles and the last vertex is
    // dropped.
    const uint32_t triangles = decal.vertexCount / 3;
    if (triangles == 0 || !g_renderer || !decal.vertices) {
        return 0;
    }
    // The product is taken in 64 bits so that a huge vertex count cannot wrap round and pass the
    // test. A decal that would fill the buffer exactly is refused as well.
    if (uint64_t(triangles) * 3 * kDecalVertexBytes >= kDecalBufferBytes) {
        return 0;  // one decal never takes the whole buffer
    }
    const DecalRenderResources& r = g_decalRenderResources;
    if (r.geometryHandle == 0 || !g_renderer->geometryTable.IsValid(uint32_t(r.geometryHandle))) {
        return 0;
    }
    GeometryBuffer& buffer = g_renderer->geometryTable[uint32_t(r.geometryHandle)];
    uint32_t first = 0;
    // On success, first is the position of these vertices in the shared buffer, and both records
    // draw from it.
    uint8_t* target = buffer.AllocVertices(triangles * 3, &first);
    if (!target) {
        return 0;
    }
    std::memcpy(target, decal.vertices, size_t(triangles) * 3 * kDecalVertexBytes);

    RenderFrameState& frame = *g_renderer->GetWritingFrameState();
    // Each block is uploaded once and both records refer to it by index. Three registers each from
    // 16, 28 and 31 cover 16 to 18, 28 to 30 and 31 to 33, so they do not overlap.
    const uint32_t world = L::AddTransposedBlock(frame, 16, decal.worldMatrix);
    const uint32_t projection = L::AddTransposedBlock(frame, 28, decal.textureProjection);
    const uint32_t tangent = L::AddRowsBlock(frame, 31, decal.tangentFrame);
    const RenderFloat4 fades{{decal.fadeA, decal.fadeB, decal.shaderParameter, 0.0f}};
    const uint32_t fade = frame.AddConstantBlock(12, &fades, 1);

    // The local box through the world matrix (centre and extents).
    const float* m = decal.worldMatrix;
    const float c[3] = {(decal.localMin.x + decal.localMax.x) * 0.5f, (decal.localMin.y + decal.localMax.y) * 0.5f,
                        (decal.localMin.z + decal.localMax.z) * 0.5f};
    const float h[3] = {decal.localMax.x - c[0], decal.localMax.y - c[1], decal.localMax.z - c[2]};
    float box[6];
    for (int k = 0; k < 3; ++k) {
        const float centre = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + m[12 + k];
        // Absolute values give the extent of the turned box along each world axis. A quarter turn
        // about z takes half sizes (1, 2, 3) to (2, 1, 3); at other angles the box is looser but
        // still encloses the decal.
        const float half = h[0] * std::fabs(m[k]) + h[1] * std::fabs(m[4 + k]) + h[2] * std::fabs(m[8 + k]);
        box[k] = centre - half;
        box[3 + k] = centre + half;
    }
    if (r_show_box.GetInt() != 0) {
        DrawBox3D(DebugBox{Vec3{box[0], box[1], box[2]}, Vec3{box[3], box[4], box[5]}}, 0xFFFF0000u, 13);
    }

    RenderItem* normals = L::AddCleared(frame, decal, first, box);
    normals->list = 5;
    normals->shader = L::ShaderHandle(decal.hasDetailMap ? r.shaderNormalsOnlyDisplacement : r.shaderNormalsOnly);
    normals->textures[0] = L::TextureHandle(decal.diffuse);
    normals->textures[3] = L::TextureHandle(decal.normal);
    normals->raster.stencilPassOp = 3;
    normals->raster.stencilMask = 2;
    normals->raster.stencilRef = 3;
    // The current count is the index where this record's list will begin, so it has to be read
    // before the first entry is pushed. The vertex list must be ended before the pixel list's
    // start is taken in the same way.
    normals->vertexConstants = frame.constantLists.Count();
    for (uint32_t block : {world, projection, tangent}) frame.PushConstantListEntry(block);
    frame.EndVertexConstantList();
    normals->pixelConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(fade);
    frame.EndPixelConstantList();

    RenderItem* colour = L::AddCleared(frame, decal, first, box);
    colour->list = 10;
    colour->shader = L::ShaderHandle(decal.hasDetailMap ? r.shaderDecalDisplacement : r.shaderDecal);
    colour->textures[0] = L::TextureHandle(decal.diffuse);
    colour->textures[1] = L::TextureHandle(decal.specular);
    colour->textures[2] = L::TextureHandle(decal.emissive);
    // Without a detail map the colour pass leaves slot 3 at zero and, below, leaves the tangent
    // block out of its list. The normals pass always binds both.
    if (decal.hasDetailMap) {
        colour->textures[3] = L::TextureHandle(decal.normal);
    }
    colour->raster.flags = RasterState::FLAG_BLEND;
    colour->raster.blendMode = 0;
    colour->raster.stencilPassOp = 1;
    colour->raster.stencilMask = 2;
    colour->raster.stencilRef = 0;
    colour->vertexConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(world);
    frame.PushConstantListEntry(projection);
    if (decal.hasDetailMap) {
        frame.PushConstantListEntry(tangent);
    }
    frame.EndVertexConstantList();
    colour->pixelConstants = frame.constantLists.Count();
    frame.PushConstantListEntry(fade);
    frame.EndPixelConstantList();
    return 2;
}
