// Item drawing: an item's state, the item loop of a pass, and the screen-space triangle and quad.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/scene/RenderSceneResources.h"

namespace DrawRenderItemsLocal {

// Submits a pass's render items to the device and draws screen-covering triangles and quads.
// DrawRenderItems walks the items in the order given: it filters them, prepares what they depend
// on, uploads dynamic vertices, then has ApplyRenderItemState bind raster state, textures, shader
// and geometry before the constants and the draw. Items and the screen-space draws share one
// RenderStateCache, so a texture bound around it would leave the cache out of step with the
// device. Two further functions choose a texture's mip cap and match its name against patterns.
constexpr uint32_t kPrimitiveTypes[3] = {gfx::PT_POINTLIST, gfx::PT_LINELIST, gfx::PT_TRIANGLELIST};

// Sampler states are passed as 32-bit integers, but the device reads a mip bias as the bits of a
// float. Copying the bytes turns 1.0 into 0x3F800000; a numeric cast would give 1, which reads
// back as almost zero.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Uploads a frame state's zero-terminated list of constant blocks.
template <typename SetConstants>
void UploadConstantList(const RenderFrameState& frame, uint32_t start, SetConstants set) {
    // A start of 0 means the item has no list, so a real list has to begin at index 1 or later.
    if (start == 0) {
        return;
    }
    for (uint32_t i = start; i < frame.constantLists.Count(); ++i) {
        const uint32_t blockIndex = frame.constantLists[i];
        // Block 0 is the terminator. An index past the block table ends the list as well, whereas
        // a block that runs past the constant pool is skipped and the walk goes on.
        if (blockIndex == 0 || blockIndex >= frame.constantBlocks.Count()) {
            break;
        }
        const RenderConstantBlock& block = frame.constantBlocks[blockIndex];
        if (block.first + block.count <= frame.constantPool.Count()) {
            set(block.registerIndex, frame.constantPool[block.first].v, block.count);
        }
    }
}

}  // namespace DrawRenderItemsLocal

// Expects the dynamic uploads to be done already, because firstInstance is where this item's
// instances landed. An invalid geometry or shader handle falls back to slot 0 of its table, and an
// invalid instance geometry counts as none.
void CRenderer::ApplyRenderItemState(RenderStateCache& cache, const RenderItem& item, uint32_t firstInstance) {
    const GeometryBuffer& main = geometryTable[geometryTable.IsValid(item.geometry) ? item.geometry : 0];
    const GeometryBuffer* instance = item.instanceGeometry != 0 && geometryTable.IsValid(item.instanceGeometry)
                                         ? &geometryTable[item.instanceGeometry]
                                         : nullptr;
    const CShaderObject& shader = shaderTable[shaderTable.IsValid(item.shader) ? item.shader : 0];
    RasterState raster = item.raster;
    // Intersects the item's scissor with the caster clip, or imposes the clip on an item without
    // one. The outer max keeps the result from inverting: a clip of 0 to 512 against a scissor of
    // 600 to 700 gives left 600 and right 600, an empty rectangle. It works on a copy, so the item
    // keeps its own raster state.
    if (clipCasters) {
        ShadowMapRect clip = casterClip;
        if (raster.flags & RasterState::FLAG_SCISSOR) {
            clip.left = std::max(clip.left, int32_t(raster.scissorLeft));
            clip.top = std::max(clip.top, int32_t(raster.scissorTop));
            clip.right = std::max(clip.left, std::min(clip.right, int32_t(raster.scissorRight)));
            clip.bottom = std::max(clip.top, std::min(clip.bottom, int32_t(raster.scissorBottom)));
        }
        raster.scissorLeft = int16_t(clip.left);
        raster.scissorTop = int16_t(clip.top);
        raster.scissorRight = int16_t(clip.right);
        raster.scissorBottom = int16_t(clip.bottom);
        raster.flags = uint8_t(raster.flags | RasterState::FLAG_SCISSOR);
    }
    ApplyRasterState(raster, cache);
    for (uint32_t stage = 0; stage < 11; ++stage) {
        const int32_t handle = int32_t(item.textures[stage]);
        // The cache compares handles, not textures, so the slot's bound texture and mip bias are
        // read only when the stage's handle changes.
        if (handle == cache.textures[stage]) {
            continue;
        }
        cache.textures[stage] = handle;
        const TextureSlot& slot = textureTable[textureTable.IsValid(uint32_t(handle)) ? uint32_t(handle) : 0];
        if (device) {
            device->SetTexture(stage, slot.GetBound());
            // The slot's bias follows its full texture, also while the thumbnail stands in for an eviction.
            const float bias = slot.fullTexture ? slot.lodBias + r_mip_lod.floatValue : 0.0f;
            device->SetSamplerState(stage, gfx::SAMP_MIPMAPLODBIAS, DrawRenderItemsLocal::FloatBits(bias));
        }
    }
    SetInstanceCount(item.instanceCount, cache);
    ApplyShaderSamplers(cache, shader);
    // The instance stream is positioned by a byte offset, while the main stream's start goes to
    // the draw call as a base vertex. Instance 10 with a stride of 64 starts at byte 640.
    BindGeometry(MakeGeometryBinding(main, instance, instance ? firstInstance * instance->stride : 0), cache);
}

void CRenderer::DrawRenderItems(RenderItem* const* items, uint32_t count, uint32_t list, uint32_t eye,
                                uint32_t layerMask) {
    if (!stateCache || !device) {
        return;
    }
    RenderStateCache& cache = *stateCache;
    const RenderFrameState& frame = *GetDrawingFrameState();
    // The box starts inverted, so the first refracting item's bounds replace both corners and
    // later ones can only widen it.
    float boxMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boxMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t index = 0; index < count; ++index) {
        const RenderItem& item = *items[index];
        // A mask of all ones lets every layer through, even items whose own layerMask is 0. With
        // any other mask such an item is dropped, as it shares no bit.
        if (!geometryTable.IsValid(item.geometry) || !geometryTable[item.geometry].drawable ||
            (layerMask != 0xFFFFFFFFu && (item.layerMask & layerMask) == 0)) {
            continue;
        }
        GeometryBuffer& entry = geometryTable[item.geometry];
        // Vertices past the end of a dynamic buffer would draw whatever the ring held: skip the item.
        if (entry.dynamic && uint64_t(entry.stride) * item.vertexCount > entry.vertexBytes) {
            continue;
        }
        // The copy is made ahead of this item's draw, so the item itself is not in it.
        if (item.flags & RenderItem::FLAG_COPY_SCENE) {
            CopySceneBehindItem(list, &item, eye);
        }
        // The off-screen list draws a surface's tree: a surface shown from inside it would never end.
        if (item.animatixSurface != 0 && item.animatixSurface <= frame.animatixSurfaces.Count() &&
            list != RENDER_LIST_OFFSCREEN) {
            float vertexConstant[4] = {1.0f, 1.0f, 0.0f, 0.0f};
            float pixelConstants[16] = {};
            const bool drawn = DrawAnimatixSurface(frame.animatixSurfaces[item.animatixSurface - 1], list, eye,
                                                   vertexConstant, pixelConstants);
            // The vertex constant is set even if the surface drew nothing, with 1, 1, 0, 0 as its
            // starting value, while the pixel constants are set only after a successful draw. The
            // item's own lists are uploaded later, so a block covering the same registers replaces
            // these values.
            device->SetVertexShaderConstantF(28, vertexConstant, 1);
            if (drawn) {
                device->SetPixelShaderConstantF(60, pixelConstants, 4);
            }
        }
        const bool refracts = (item.flags & RenderItem::FLAG_REFRACTION) != 0;
        if (refracts) {
            if (index == 0 || !(items[index - 1]->flags & RenderItem::FLAG_REFRACTION)) {
                BeginRefractionGroup(eye);
                boxMin[0] = boxMin[1] = boxMin[2] = FLT_MAX;
                boxMax[0] = boxMax[1] = boxMax[2] = -FLT_MAX;
            }
            for (int axis = 0; axis < 3; ++axis) {
                if (item.boundsMin[axis] < boxMin[axis]) {
                    boxMin[axis] = item.boundsMin[axis];
                }
                if (item.boundsMax[axis] > boxMax[axis]) {
                    boxMax[axis] = item.boundsMax[axis];
                }
            }
        }
        // Both uploads come before ApplyRenderItemState, which needs the instance start for its
        // stream offset. The vertex start is added to each index by the draw, so indices stay
        // relative to the item's own vertices.
        const uint32_t baseVertex = UploadDynamicVertices(entry, item.vertexCount, item.firstVertex);
        uint32_t firstInstance = 0;
        if (item.instanceGeometry != 0 && geometryTable.IsValid(item.instanceGeometry)) {
            firstInstance =
                UploadDynamicVertices(geometryTable[item.instanceGeometry], item.instanceCount, item.firstInstance);
        }
        ApplyRenderItemState(cache, item, firstInstance);
        DrawRenderItemsLocal::UploadConstantList(frame, item.vertexConstants,
                                                 [this](uint32_t reg, const float* values, uint32_t n) {
                                                     device->SetVertexShaderConstantF(reg, values, n);
                                                 });
        DrawRenderItemsLocal::UploadConstantList(
            frame, item.pixelConstants,
            [this](uint32_t reg, const float* values, uint32_t n) { device->SetPixelShaderConstantF(reg, values, n); });
        // Begin and End enclose this one draw, so the query counts only the pixels of this item.
        // UpdateFlareOcclusion depends on that when it divides the count by the area of its test
        // square.
        if (item.query) {
            item.query->Begin();
        }
        // A primitive type outside the table is drawn as a triangle list.
        const uint32_t type = DrawRenderItemsLocal::kPrimitiveTypes[item.primitiveType < 3 ? item.primitiveType : 2];
        if (entry.indexBuffer) {
            device->DrawIndexedPrimitive(type, int32_t(baseVertex), 0, item.vertexCount, item.startIndex,
                                         item.primitiveCount);
        } else {
            device->DrawPrimitive(type, baseVertex, item.primitiveCount);
        }
        if (item.query) {
            item.query->End();
        }
        if (refracts && (index + 1 == count || !(items[index + 1]->flags & RenderItem::FLAG_REFRACTION))) {
            EndRefractionGroup(list, eye, boxMin, boxMax);
        }
    }
}

// Each vertex holds a position and two coordinate pairs. With uLeft 0 and uRight 1, the vertex at
// x = -3 gets u = -1; the screen's left edge at x = -1 lies halfway to x = 1, where u interpolates
// to 0.
void MakeFullScreenTriangle(float out[3][7], float uLeft, float vTop, float uRight, float vBottom, float sLeft,
                            float tTop, float sRight, float tBottom) {
    // One triangle past the screen's corners; its coordinates are extrapolated so the visible corners get the
    // rectangles' corners.
    const float vertices[3][7] = {{-3.0f, -1.0f, 0.0f, 2.0f * uLeft - uRight, vBottom, 2.0f * sLeft - sRight, tBottom},
                                  {1.0f, -1.0f, 0.0f, uRight, vBottom, sRight, tBottom},
                                  {1.0f, 3.0f, 0.0f, uRight, 2.0f * vTop - vBottom, sRight, 2.0f * tTop - tBottom}};
    std::memcpy(out, vertices, sizeof(vertices));
}

// The corners run around the rectangle, an order DrawScreenQuad needs because it draws them as a
// fan: 0, 1, 2 and 0, 2, 3.
void MakeScreenQuad(float out[4][7], float depth, float xA, float yA, float xB, float yB, float uA, float vA, float uB,
                    float vB, float sA, float tA, float sB, float tB) {
    // Clip-space y runs up while texture v runs down: the yA corners take vB.
    const float vertices[4][7] = {{xA, yA, depth, uA, vB, sA, tB},
                                  {xB, yA, depth, uB, vB, sB, tB},
                                  {xB, yB, depth, uB, vA, sB, tA},
                                  {xA, yB, depth, uA, vA, sA, tA}};
    std::memcpy(out, vertices, sizeof(vertices));
}

void CRenderer::DrawFullScreenTriangle(float uLeft, float vTop, float uRight, float vBottom, float sLeft, float tTop,
                                       float sRight, float tBottom) {
    if (!device || !stateCache) {
        return;
    }
    // An instanced item drawn earlier may have left its count in the cache, so it is set to 0
    // before this draw.
    SetInstanceCount(0, *stateCache);
    GeometryBinding binding;
    binding.declaration = builtinDeclarations[BUILTIN_DECL_SCREEN_QUAD];
    BindGeometry(binding, *stateCache);
    float vertices[3][7];
    MakeFullScreenTriangle(vertices, uLeft, vTop, uRight, vBottom, sLeft, tTop, sRight, tBottom);
    device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, vertices, sizeof(vertices[0]));
}

// Takes six rectangles as left, top, right, bottom and gives each its own coordinate pair on one
// triangle, extrapolated as in MakeFullScreenTriangle.
void CRenderer::DrawFullScreenTriangle6(const float rectangles[24]) {
    if (!device || !stateCache) {
        return;
    }
    SetInstanceCount(0, *stateCache);
    GeometryBinding binding;
    binding.declaration = builtinDeclarations[BUILTIN_DECL_THREE_COORDS];
    BindGeometry(binding, *stateCache);
    float vertices[3][15] = {{-3.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 3.0f, 0.0f}};
    for (uint32_t r = 0; r < 6; ++r) {
        const float left = rectangles[r * 4 + 0];
        const float top = rectangles[r * 4 + 1];
        const float right = rectangles[r * 4 + 2];
        const float bottom = rectangles[r * 4 + 3];
        // The pairs follow the three position floats. Rectangle 2 is read from rectangles[8] to
        // [11] and written to columns 7 and 8.
        vertices[0][3 + r * 2] = 2.0f * left - right;
        vertices[0][4 + r * 2] = bottom;
        vertices[1][3 + r * 2] = right;
        vertices[1][4 + r * 2] = bottom;
        vertices[2][3 + r * 2] = right;
        vertices[2][4 + r * 2] = 2.0f * top - bottom;
    }
    device->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, vertices, sizeof(vertices[0]));
}

void CRenderer::DrawScreenQuad(float depth, float xA, float yA, float xB, float yB, float uA, float vA, float uB,
                               float vB, float sA, float tA, float sB, float tB) {
    if (!device || !stateCache) {
        return;
    }
    SetInstanceCount(0, *stateCache);
    GeometryBinding binding;
    binding.declaration = builtinDeclarations[BUILTIN_DECL_SCREEN_QUAD];
    BindGeometry(binding, *stateCache);
    float vertices[4][7];
    MakeScreenQuad(vertices, depth, xA, yA, xB, yB, uA, vA, uB, vB, sA, tA, sB, tB);
    device->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, vertices, sizeof(vertices[0]));
}

uint32_t CRenderer::GetTextureMipCap(const TextureSlot& slot) const {
    const TDynArray<TextureClass>& classes = g_renderSceneResources.textureClasses;
    int32_t quality = r_texture_quality.intValue;
    // Clamped to 0 to 3 because it indexes the class's mipSkip. The class's skip is added to the
    // global one, and a texture without a valid class uses the global one alone.
    quality = quality < 0 ? 0 : quality > 3 ? 3 : quality;
    int32_t skip = r_mip_cap.intValue;
    if (slot.textureClass >= 0 && uint32_t(slot.textureClass) < classes.Count()) {
        skip += classes[uint32_t(slot.textureClass)].mipSkip[quality];
    }
    // Compared unsigned: a file without mips (count 0) limits nothing.
    const uint32_t limit = slot.imageInfo.mipLevels - 1;
    // Caps the skip so that at least one mip remains: with 10 mips a skip of 3 stays 3, while 12
    // becomes 9.
    return uint32_t(skip) < limit ? uint32_t(skip) : limit;
}

// Tests for a case-sensitive substring anywhere in the name. Only the name has its slashes turned
// into backslashes, so a pattern must be written with backslashes to match across folders. An
// empty list matches nothing.
bool TextureNameMatchesAny(const TextureSlot& slot, const TDynArray<String>& patterns) {
    std::string name = slot.name.c_str();
    for (char& c : name) {
        if (c == '/') {
            c = '\\';
        }
    }
    for (const String& pattern : patterns) {
        if (name.find(pattern.c_str()) != std::string::npos) {
            return true;
        }
    }
    return false;
}
