// Shadow maps kept from frame to frame: the casters' hashes, the cache's plan and the rectangles drawn again.
#include <cstring>

#include "console/CVarTable.h"
#include "render/Renderer.h"

namespace ShadowMapDrawingLocal {

// Hashes what a caster's drawing reads, piece by piece.
class CHasher {
public:
    void Add(const void* data, size_t bytes) { m_value = CShadowMapCache::Hash(data, bytes, m_value); }
    template <typename T>
    void Add(const T& value) {
        Add(&value, sizeof(value));
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = CShadowMapCache::kHashSeed;
};

// The vertex registers of the wind, the scrolled coordinates and the breathing: a caster that sets one of them
// moves with the game time.
constexpr uint32_t kFirstTimedRegister = 19;
constexpr uint32_t kLastTimedRegister = 21;

// Adds a zero-terminated constant list; true when it sets one of the timed vertex registers.
bool AddConstantList(CHasher& hasher, const RenderFrameState& frame, uint32_t start) {
    bool timed = false;
    if (start == 0) {
        return false;
    }
    for (uint32_t i = start; i < frame.constantLists.Count(); ++i) {
        const uint32_t blockIndex = frame.constantLists[i];
        if (blockIndex == 0 || blockIndex >= frame.constantBlocks.Count()) {
            break;
        }
        const RenderConstantBlock& block = frame.constantBlocks[blockIndex];
        hasher.Add(block.registerIndex);
        hasher.Add(block.count);
        if (block.first + block.count <= frame.constantPool.Count()) {
            hasher.Add(frame.constantPool[block.first].v, sizeof(float) * 4 * block.count);
        }
        timed = timed ||
                (block.registerIndex <= kLastTimedRegister && block.registerIndex + block.count > kFirstTimedRegister);
    }
    return timed;
}

// Adds the vertices a draw reads from a geometry entry: a dynamic ring's bytes (where they land in the ring
// changes every frame), else the buffers and the first element. An entry the I/O thread has not handed over
// draws nothing: only that is added, and its buffers (still being made) are not read.
void AddGeometry(CHasher& hasher, const GeometryBuffer& entry, uint32_t first, uint32_t count) {
    const uint8_t drawable = entry.drawable;
    hasher.Add(drawable);
    if (!drawable) {
        return;
    }
    hasher.Add(entry.vertexBuffer);
    hasher.Add(entry.indexBuffer);
    hasher.Add(entry.declaration);
    hasher.Add(entry.stride);
    if (!entry.dynamic) {
        hasher.Add(first);
        return;
    }
    const GeometryByteArray* bytes = entry.drawVertices;
    if (bytes && bytes->data) {
        const uint64_t from = uint64_t(first) * entry.stride;
        const uint64_t size = uint64_t(count) * entry.stride;
        if (from + size <= bytes->size) {
            hasher.Add(bytes->data + from, size_t(size));
        }
    }
}

}  // namespace ShadowMapDrawingLocal

uint64_t CRenderer::HashShadowCaster(const RenderItem& item) {
    namespace L = ShadowMapDrawingLocal;
    const RenderFrameState& frame = *GetDrawingFrameState();
    L::CHasher hasher;
    hasher.Add(item.boundsMin);
    hasher.Add(item.boundsMax);
    hasher.Add(item.layerMask);
    hasher.Add(item.primitiveType);
    hasher.Add(item.startIndex);
    hasher.Add(item.primitiveCount);
    hasher.Add(item.vertexCount);
    hasher.Add(item.instanceCount);
    hasher.Add(item.flags);
    hasher.Add(item.raster);
    hasher.Add(item.geometry);
    if (geometryTable.IsValid(item.geometry)) {
        L::AddGeometry(hasher, geometryTable[item.geometry], item.firstVertex, item.vertexCount);
    }
    hasher.Add(item.instanceGeometry);
    if (item.instanceGeometry != 0 && geometryTable.IsValid(item.instanceGeometry)) {
        L::AddGeometry(hasher, geometryTable[item.instanceGeometry], item.firstInstance, item.instanceCount);
    }
    hasher.Add(item.shader);
    if (shaderTable.IsValid(item.shader)) {
        const CShaderObject& shader = shaderTable[item.shader];
        hasher.Add(shader.vsShader);
        hasher.Add(shader.psShader);
        hasher.Add(shader.samplerStates);
    }
    for (uint32_t texture : item.textures) {
        if (textureTable.IsValid(texture)) {
            const TextureSlot& slot = textureTable[texture];
            hasher.Add(slot.GetBound());
            hasher.Add(slot.lodBias);
        } else {
            hasher.Add(texture);
        }
    }
    hasher.Add(r_mip_lod.floatValue);
    bool timed = L::AddConstantList(hasher, frame, item.vertexConstants);
    timed = L::AddConstantList(hasher, frame, item.pixelConstants) || timed;
    if (timed) {
        hasher.Add(frame.gameTime);
    }
    // What draws a scene copy or an Animatix surface first is never taken for unchanged.
    if (item.animatixSurface != 0 || (item.flags & (RenderItem::FLAG_COPY_SCENE | RenderItem::FLAG_REFRACTION))) {
        hasher.Add(frameCounter);
    }
    return hasher.Value();
}

bool CRenderer::PlanShadowMap(CShadowMapCache& cache, uint64_t passKey, const ShadowMapViewport* viewports,
                              uint32_t viewportCount, RenderItem* const* items, uint32_t count, ShadowMapRect dirty[]) {
    TDynArray<uint64_t, TaggedAllocator<MEMTAG_RENDER>>& hashes = shadowCasterHashes;
    hashes.Resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        hashes[i] = HashShadowCaster(*items[i]);
    }
    return cache.Update(passKey, viewports, viewportCount, hashes.Data(), items, count, dirty);
}

void CRenderer::DrawShadowCasters(bool whole, const ShadowMapRect& rect, RenderItem* const* items, uint32_t count,
                                  uint32_t list, uint32_t layerMask) {
    const bool clip = !whole && device && stateCache;
    if (clip) {
        // Only the rectangle is cleared, and every caster drawn again is kept inside it.
        casterClip = rect;
        clipCasters = true;
        RasterState raster = stateCache->raster;
        raster.scissorLeft = int16_t(rect.left);
        raster.scissorTop = int16_t(rect.top);
        raster.scissorRight = int16_t(rect.right);
        raster.scissorBottom = int16_t(rect.bottom);
        raster.flags = uint8_t(raster.flags | RasterState::FLAG_SCISSOR);
        ApplyRasterState(raster, *stateCache);
        device->Clear(gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    if (count) {
        DrawRenderItems(items, count, list, 0, layerMask);
    }
    if (clip) {
        clipCasters = false;
        RasterState raster = stateCache->raster;
        raster.flags = uint8_t(raster.flags & ~RasterState::FLAG_SCISSOR);
        ApplyRasterState(raster, *stateCache);
    }
}

RenderTargetRecord& CRenderer::LocalShadowTarget() {
    return localShadowMap.surface ? localShadowMap : renderTargets[0];
}
