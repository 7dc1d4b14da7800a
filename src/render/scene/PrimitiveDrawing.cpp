// Primitive drawing: the primitive buffer, its shader tables, the item builders and the 2-D operations.
#include "render/scene/PrimitiveDrawing.h"

#include <atomic>
#include <cstring>

#include "platform/gfx/GfxTypes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneRendering.h"

// Turns simple drawing calls into render items of the frame being written, with their vertices
// placed in one shared dynamic buffer. Start-up registers that buffer, loads the shader tables and
// only then raises a ready flag; shutdown lowers the flag first. The 2-D operations go through
// AddPrimitiveItem, which adds the item, reserves vertices through BeginPrimitiveItem and picks
// shader and blending from the list number. They then fill the returned memory, or give up when it
// is null. Opacity and clipping come from the shared 2-D drawing state.
const gfx::VertexElement kPrimitiveVertexElements[] = {{0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
                                                       {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
                                                       {0, 16, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                                       gfx::DeclEnd()};

uint32_t g_primitiveGeometryBuffer = 0;

namespace PrimitiveDrawingLocal {

CShaderRes* g_opaqueShaders[kOpaquePrimitiveShaderCount] = {};
CShaderRes* g_textureShaders[kTexturePrimitiveShaderCount] = {};
CShaderRes* g_hudGammaShader = nullptr;
// Published last by the init thread: the main thread may start drawing before start-up is through.
std::atomic<bool> g_ready{false};

// Handle 0 stands for a shader that is not loaded, so items can be built without null checks at
// each use.
uint32_t HandleOf(const CShaderRes* shader) { return shader ? uint32_t(shader->deviceHandle) : 0u; }

constexpr uint32_t kList3D = 8;
constexpr uint32_t kListNormals = 3;
constexpr uint32_t kListOpaque = 10;
constexpr uint32_t kListHdr = 13;
constexpr uint32_t kListHudGamma = 24;

// The shader and blending of an item by its list; list 8 gets its partner from AddPrimitiveItem.
void ApplyListRule(RenderItem& item, bool worldSpace, bool textured) {
    // The table index is 4 for world space, plus 2 for textured, plus 1 for the colour variant, in
    // the bit order that GetOpaquePrimitiveShaderName reads. A textured world-space item thus
    // takes entry 7.
    const uint32_t opaqueBase = 4u * worldSpace + 2u * textured;
    item.raster.stencilMask = 2;
    if (item.list == kList3D || item.list == kListOpaque) {
        item.shader = HandleOf(g_opaqueShaders[opaqueBase + 1]);
        // Only the blend bit is touched here, since the scissor bit set by BeginPrimitiveItem has
        // to survive.
        item.raster.flags = uint8_t(item.raster.flags & ~RasterState::FLAG_BLEND);
    } else if (item.list == kListHudGamma) {
        item.shader = HandleOf(g_hudGammaShader);
        item.raster.flags |= RasterState::FLAG_BLEND;
    } else {
        // Every other list blends with the plain texture shader, and list 13 alone takes its HDR
        // variant.
        item.shader = GetPrimitiveShader(worldSpace, textured, item.list == kListHdr);
        item.raster.flags |= RasterState::FLAG_BLEND;
    }
}

// Lets callers name any two opposite corners: (5, 1) and (2, 8) become minimum (2, 1) and maximum
// (5, 8).
void SortCorners(Vec2 a, Vec2 b, Vec2& minimum, Vec2& maximum) {
    minimum = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
    maximum = {a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
}

void Put(PrimitiveVertex*& out, float x, float y, uint32_t colour, float u = 0.0f, float v = 0.0f) {
    *out++ = PrimitiveVertex{x, y, 0.0f, colour, u, v};
}

// Triangles (A, D, B) and (B, D, C) of the sorted rectangle; left and right colours by x.
void PutRect(PrimitiveVertex* out, Vec2 lo, Vec2 hi, uint32_t left, uint32_t right) {
    Put(out, lo.x, lo.y, left);
    Put(out, hi.x, lo.y, right);
    Put(out, lo.x, hi.y, left);
    Put(out, lo.x, hi.y, left);
    Put(out, hi.x, lo.y, right);
    Put(out, hi.x, hi.y, right);
}

}  // namespace PrimitiveDrawingLocal

// Bit 2 selects world space, bit 1 the texture colour, bit 0 the colour output. Index 4 gives
// "opaque(WORLD_SPACE,VERTEX_COLOR,ONLY_NORMALS,)". The getters compute indices with the same
// weights, so both sides must change together.
String GetOpaquePrimitiveShaderName(uint32_t index) {
    const bool worldSpace = index & 4;
    const bool textureColour = index & 2;
    const bool withColour = index & 1;
    char name[96] = "opaque(";
    if (worldSpace) std::strcat(name, "WORLD_SPACE,");
    std::strcat(name, textureColour ? "TEXTURE_COLOR," : "VERTEX_COLOR,");
    if (!withColour) std::strcat(name, "ONLY_NORMALS,");
    std::strcat(name, ")");
    return String(name);
}

// The index is 3 * bits + mode. Index 17 splits into mode 2 and bits 5, which gives
// "texture(WORLD_SPACE,VERTEX_COLOR,HDR,SOFT,BLEND_MODE_ADD,)". Mode 2 includes SOFT as well,
// because the test for it is mode >= 1.
String GetTexturePrimitiveShaderName(uint32_t index) {
    const uint32_t mode = index % 3;
    const uint32_t bits = index / 3;
    const bool hdr = bits & 1;
    const bool textureColour = bits & 2;
    const bool worldSpace = bits & 4;
    char name[96] = "texture(";
    if (worldSpace) std::strcat(name, "WORLD_SPACE,");
    std::strcat(name, textureColour ? "TEXTURE_COLOR," : "VERTEX_COLOR,");
    if (hdr) std::strcat(name, "HDR,");
    if (mode >= 1) std::strcat(name, "SOFT,");
    if (mode == 2) std::strcat(name, "BLEND_MODE_ADD,");
    std::strcat(name, ")");
    return String(name);
}

// The acquire load pairs with the release store that ends start-up: a thread that reads true also
// sees the buffer handle and the shader tables written before it.
bool IsPrimitiveRenderingReady() { return PrimitiveDrawingLocal::g_ready.load(std::memory_order_acquire); }

void InitPrimitiveRendering() {
    namespace L = PrimitiveDrawingLocal;
    GetDraw2D().SetPrimitiveOpacity(1.0f);
    // Without a renderer the handle stays as it is and the shaders are still requested; the
    // drawing functions check the renderer themselves.
    if (g_renderer) {
        GeometryBuffer buffer;
        buffer.vertexElements = kPrimitiveVertexElements;
        buffer.vertexBytes = kPrimitiveBufferBytes;
        buffer.stride = sizeof(PrimitiveVertex);
        buffer.dynamic = 1;
        g_primitiveGeometryBuffer = g_renderer->RegisterGeometryBuffer(buffer);
    }
    GetDraw2D().SetPrimitiveClipEnabled(false);
    for (uint32_t i = 0; i < kOpaquePrimitiveShaderCount; ++i) {
        L::g_opaqueShaders[i] = g_shaderManager.Get(GetOpaquePrimitiveShaderName(i));
    }
    for (uint32_t i = 0; i < kTexturePrimitiveShaderCount; ++i) {
        L::g_textureShaders[i] = g_shaderManager.Get(GetTexturePrimitiveShaderName(i));
    }
    L::g_hudGammaShader = g_shaderManager.Get(String("hudGamma"));
    // Has to stay the last step, since anything stored after it could be missed by a thread that
    // already draws.
    L::g_ready.store(true, std::memory_order_release);
}

void ReleasePrimitiveShaders() {
    namespace L = PrimitiveDrawingLocal;
    // Lowered before the shaders go, so that calls which check the flag from here on add no item
    // with a released shader.
    L::g_ready.store(false, std::memory_order_release);
    for (CShaderRes*& shader : L::g_opaqueShaders) {
        if (shader) shader->Release();
        shader = nullptr;
    }
    for (CShaderRes*& shader : L::g_textureShaders) {
        if (shader) shader->Release();
        shader = nullptr;
    }
    if (L::g_hudGammaShader) {
        L::g_hudGammaShader->Release();
        L::g_hudGammaShader = nullptr;
    }
}

// Shaders go first, because that also lowers the ready flag before the buffer is released. The
// handle is zeroed even without a renderer, which makes a second call harmless.
void ShutdownPrimitiveRendering() {
    ReleasePrimitiveShaders();
    if (g_renderer && g_primitiveGeometryBuffer != 0) {
        g_renderer->ReleaseResource(g_primitiveGeometryBuffer);
    }
    g_primitiveGeometryBuffer = 0;
}

// Expects primitiveType and primitiveCount to be set already. It fills in the geometry, the clip
// state and the vertex range, and returns the memory for exactly vertexCount vertices. An unknown
// type returns null before the item is changed.
PrimitiveVertex* BeginPrimitiveItem(RenderItem* item) {
    uint32_t vertexCount = 0;
    // Vertices are not shared between primitives: type 1 takes two for each and type 2 three, so a
    // rectangle of two triangles needs six.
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
    // The clip state is copied at this moment, so a later change of the clip rectangle does not
    // affect items already added.
    item->raster.flags = uint8_t((item->raster.flags & ~RasterState::FLAG_SCISSOR) |
                                 (draw.IsPrimitiveClipEnabled() ? RasterState::FLAG_SCISSOR : 0));
    const Rect16 clip = draw.GetPrimitiveClipRect();
    item->raster.scissorLeft = clip.left;
    item->raster.scissorTop = clip.top;
    item->raster.scissorRight = clip.right;
    item->raster.scissorBottom = clip.bottom;
    item->vertexCount = vertexCount;
    // The item may already be part of the frame, so its counts are zeroed to make it draw nothing.
    if (!IsPrimitiveRenderingReady() || !g_renderer || g_primitiveGeometryBuffer == 0 ||
        !g_renderer->geometryTable.IsValid(g_primitiveGeometryBuffer)) {
        item->vertexCount = 0;
        item->primitiveCount = 0;
        return nullptr;
    }
    return reinterpret_cast<PrimitiveVertex*>(
        g_renderer->geometryTable[g_primitiveGeometryBuffer].AllocVertices(vertexCount, &item->firstVertex));
}

// The caller must write every vertex it asked for through the returned pointer. Texture, matrix
// and bounds are optional; a null matrix selects the world-space shaders. Null is returned without
// adding an item when drawing is not ready.
PrimitiveVertex* AddPrimitiveItem(uint32_t primitiveCount, uint32_t list, uint32_t primitiveType, CTextureRes* texture,
                                  const float* matrix, const float* boundsBox) {
    namespace L = PrimitiveDrawingLocal;
    if (!IsPrimitiveRenderingReady() || !g_renderer) {
        return nullptr;
    }
    RenderFrameState* frame = g_renderer->GetWritingFrameState();
    RenderItem* item = frame->AddRenderItem();
    // Fields not set below, such as the texture slots and the flags, count on starting at zero.
    std::memset(static_cast<void*>(item), 0, sizeof(*item));
    item->list = list;
    item->primitiveType = primitiveType;
    item->primitiveCount = primitiveCount;
    // The box is six floats, the minimum followed by the maximum. Only items with a box get the
    // cull flag.
    if (boundsBox) {
        std::memcpy(item->boundsMin, boundsBox, sizeof(item->boundsMin));
        std::memcpy(item->boundsMax, boundsBox + 3, sizeof(item->boundsMax));
        item->flags |= RenderItem::FLAG_CULL;
    }
    // Runs before the partner of list 8 is made, so that the copy carries the same vertex range
    // and clip state.
    PrimitiveVertex* vertices = BeginPrimitiveItem(item);
    if (texture) {
        item->textures[0] = uint32_t(texture->deviceHandle);
    }
    if (matrix) {
        RenderFloat4 columns[4];
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                // Transposes the matrix: element 4 * r + c goes to component r of vector c, so
                // elements 0, 4, 8 and 12 form the first constant.
                columns[c].v[r] = matrix[r * 4 + c];
            }
        }
        // Records where this item's constant list begins, so it must be read before the entry is
        // pushed.
        item->vertexConstants = frame->constantLists.Count();
        frame->PushConstantListEntry(frame->AddConstantBlock(16, columns, 4));
        frame->EndVertexConstantList();
    }
    const bool worldSpace = matrix == nullptr;
    const bool textured = texture != nullptr;
    L::ApplyListRule(*item, worldSpace, textured);
    if (list == L::kList3D) {
        RenderItem* partner = frame->AddRenderItem();
        item = &frame->items[frame->items.Count() - 2];  // the append may have moved the array
        // The whole item is copied so that both draw the same vertices with the same constants;
        // only the list, the shader and the stencil values then differ. The partner takes the
        // normals-only shader, which is the table entry without the + 1.
        std::memcpy(static_cast<void*>(partner), item, sizeof(*partner));
        partner->list = L::kListNormals;
        partner->shader = L::HandleOf(L::g_opaqueShaders[4u * worldSpace + 2u * textured]);
        partner->raster.stencilRef = 2;
        partner->raster.stencilMask = 2;
    }
    return vertices;
}

// The factor 3 skips over the modes, so this always returns mode 0, neither soft nor additive.
// World space with texture colour and no HDR gives entry 18.
uint32_t GetPrimitiveShader(bool worldSpace, bool textureColour, bool hdr) {
    return PrimitiveDrawingLocal::HandleOf(
        PrimitiveDrawingLocal::g_textureShaders[3u * (4u * worldSpace + 2u * textureColour + hdr)]);
}

uint32_t GetOpaquePrimitiveShader(bool worldSpace, bool textureColour, bool withColour) {
    return PrimitiveDrawingLocal::HandleOf(
        PrimitiveDrawingLocal::g_opaqueShaders[4u * worldSpace + 2u * textureColour + withColour]);
}

// An index past the table gives null, and so does a shader that is not loaded.
CShaderRes* GetOpaquePrimitiveShaderRes(uint32_t index) {
    return index < kOpaquePrimitiveShaderCount ? PrimitiveDrawingLocal::g_opaqueShaders[index] : nullptr;
}
CShaderRes* GetTexturePrimitiveShaderRes(uint32_t index) {
    return index < kTexturePrimitiveShaderCount ? PrimitiveDrawingLocal::g_textureShaders[index] : nullptr;
}
CShaderRes* GetHudGammaShaderRes() { return PrimitiveDrawingLocal::g_hudGammaShader; }

// --- 2-D operations ---

void DrawLine2D(uint32_t colour, Vec2 from, Vec2 to) {
    namespace L = PrimitiveDrawingLocal;
    PrimitiveVertex* out = AddPrimitiveItem(1, kDraw2DDefaultList, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = GetDraw2D().ApplyDrawAlpha(colour);
    L::Put(out, from.x, from.y, colour);
    L::Put(out, to.x, to.y, colour);
}

void DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count) {
    namespace L = PrimitiveDrawingLocal;
    if (!points || count < 2) return;
    // A strip is sent as separate lines, so each inner point is written twice: 4 points make 3
    // lines and 6 vertices.
    PrimitiveVertex* out = AddPrimitiveItem(count - 1, kDraw2DDefaultList, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = GetDraw2D().ApplyDrawAlpha(colour);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        L::Put(out, points[i].x, points[i].y, colour);
        L::Put(out, points[i + 1].x, points[i + 1].y, colour);
    }
}

// The points come in pairs, two for each segment, so segments need not join. The array must hold 2
// * segmentCount points.
void DrawPolyline2D(const Vec2* segmentPoints, uint32_t segmentCount, uint32_t colour, bool closed) {
    namespace L = PrimitiveDrawingLocal;
    if (!segmentPoints || segmentCount == 0) return;
    PrimitiveVertex* out =
        AddPrimitiveItem(segmentCount + (closed ? 1 : 0), kDraw2DDefaultList, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    colour = GetDraw2D().ApplyDrawAlpha(colour);
    for (uint32_t i = 0; i < 2 * segmentCount; ++i) {
        L::Put(out, segmentPoints[i].x, segmentPoints[i].y, colour);
    }
    // Adds one line from the last point back to the first, which is the extra primitive requested
    // above. Three closed segments write 6 + 2 = 8 vertices, matching the 4 lines.
    if (closed) {
        const Vec2 last = segmentPoints[2 * segmentCount - 1];
        L::Put(out, last.x, last.y, colour);
        L::Put(out, segmentPoints[0].x, segmentPoints[0].y, colour);
    }
}

void DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour) {
    DrawHorizontalGradientRect2D(corner, opposite, colour, colour);
}

void DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t leftColour, uint32_t rightColour) {
    namespace L = PrimitiveDrawingLocal;
    const IDraw2D& draw = GetDraw2D();
    const uint32_t left = draw.ApplyDrawAlpha(leftColour);
    const uint32_t right = draw.ApplyDrawAlpha(rightColour);
    // The 2-D list blends by source alpha: a rectangle with alpha 0 at both sides leaves every pixel as it was,
    // and on a software rasteriser a window-sized one costs as much as the window's picture.
    if ((left >> 24) == 0 && (right >> 24) == 0) return;
    PrimitiveVertex* out = AddPrimitiveItem(2, kDraw2DDefaultList, 2, nullptr, nullptr, nullptr);
    if (!out) return;
    Vec2 lo, hi;
    // Sorting comes before the colours are placed, so the left colour goes to the smaller x
    // whichever corner was passed first.
    L::SortCorners(corner, opposite, lo, hi);
    L::PutRect(out, lo, hi, left, right);
}

void DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                       uint32_t colour4, uint32_t list) {
    namespace L = PrimitiveDrawingLocal;
    PrimitiveVertex* out = AddPrimitiveItem(4, list, 1, nullptr, nullptr, nullptr);
    if (!out) return;
    Vec2 lo, hi;
    L::SortCorners(corner, opposite, lo, hi);
    const IDraw2D& draw = GetDraw2D();
    const Vec2 a{lo.x, lo.y}, b{lo.x, hi.y}, c{hi.x, hi.y}, d{hi.x, lo.y};
    // Going round from the smallest corner, colour1 lands on the side at minimum x, colour2 at
    // maximum y, colour3 at maximum x and colour4 at minimum y. Repeating the first corner closes
    // the loop without a special case.
    const Vec2 ends[5] = {a, b, c, d, a};
    const uint32_t colours[4] = {colour1, colour2, colour3, colour4};
    for (int side = 0; side < 4; ++side) {
        const uint32_t colour = draw.ApplyDrawAlpha(colours[side]);
        L::Put(out, ends[side].x, ends[side].y, colour);
        L::Put(out, ends[side + 1].x, ends[side + 1].y, colour);
    }
}

// The first colour covers the sides at minimum x and maximum y, the second the two opposite ones,
// which gives the raised or sunken look.
void DrawBevelRect2D(Vec2 corner, Vec2 opposite, uint32_t colourA, uint32_t colourB, uint32_t list) {
    DrawRectOutline2D(corner, opposite, colourA, colourA, colourB, colourB, list);
}

void DrawFrameRect2D(Vec2 corner, Vec2 opposite, uint32_t colour, uint32_t list) {
    DrawRectOutline2D(corner, opposite, colour, colour, colour, colour, list);
}

void DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour, uint32_t list) {
    namespace L = PrimitiveDrawingLocal;
    if (!texture) return;
    const uint32_t w = texture->GetWidth();
    const uint32_t h = texture->GetHeight();
    // Both sizes are divisors below, so an empty texture draws nothing.
    if (w == 0 || h == 0) return;
    PrimitiveVertex* out = AddPrimitiveItem(2, list, 2, texture, nullptr, nullptr);
    if (!out) return;
    Vec2 lo, hi;
    L::SortCorners(corner, opposite, lo, hi);
    colour = GetDraw2D().ApplyDrawAlpha(colour);
    // Shifts the coordinates by half a texel: for a width of 256, u runs from -0.5 / 256 to 255.5
    // / 256 across the rectangle.
    const float du = -0.5f / float(w);
    const float dv = -0.5f / float(h);
    // v runs against y: the smaller y gets the v near 1 and the larger y the v near 0.
    L::Put(out, lo.x, lo.y, colour, du, 1.0f + dv);
    L::Put(out, hi.x, lo.y, colour, 1.0f + du, 1.0f + dv);
    L::Put(out, lo.x, hi.y, colour, du, dv);
    L::Put(out, lo.x, hi.y, colour, du, dv);
    L::Put(out, hi.x, lo.y, colour, 1.0f + du, 1.0f + dv);
    L::Put(out, hi.x, hi.y, colour, 1.0f + du, dv);
}

void DrawTextureAt2D(CTextureRes* texture, Vec2 position) {
    if (!texture) return;
    // One unit per texel, so the texture is drawn unscaled. The far corner may be passed first
    // below, because the corners are sorted there.
    const Vec2 far{position.x + float(texture->GetWidth()), position.y + float(texture->GetHeight())};
    DrawTexturedRect2D(far, position, texture, 0xFFFFFFFFu, 25);
}
