// The shadow maps' frame-to-frame cache: casters matched by hash, footprints of those that changed.
#include "render/ShadowMapCache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/HeapSort.h"

namespace ShadowMapCacheLocal {

// Texels added on each side of a footprint: the rasteriser's pixel offset and the slope of a texel's edge.
constexpr float kTexelMargin = 2.0f;
// A box's share added on each side, for vertices the producer's box holds only loosely.
constexpr float kBoxMargin = 0.05f;
// Clip w at or under this lies on or behind the projection's eye: no footprint there.
constexpr float kMinW = 1e-4f;

int32_t CompareHashes(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace ShadowMapCacheLocal

uint64_t CShadowMapCache::Hash(const void* data, size_t bytes, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto step = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        hash = step(hash, word);
    }
    if (i < bytes) {
        // The last bytes with their count in the top byte, which they never reach.
        uint64_t word = 0;
        std::memcpy(&word, p + i, bytes - i);
        hash = step(hash, word | uint64_t(bytes - i) << 56);
    }
    return hash;
}

void ShadowMapRect::Add(const ShadowMapRect& other) {
    if (other.Empty()) {
        return;
    }
    if (Empty()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

ShadowMapRect CShadowMapCache::Footprint(const ShadowMapViewport& viewport, const RenderItem& item) {
    namespace L = ShadowMapCacheLocal;
    ShadowMapRect whole;
    whole.left = int32_t(viewport.x);
    whole.top = int32_t(viewport.y);
    whole.right = int32_t(viewport.x + viewport.width);
    whole.bottom = int32_t(viewport.y + viewport.height);
    // A viewport drawing every item (layer bit -1) draws those without a layer too.
    if (viewport.layerBit != 0xFFFFFFFFu && (item.layerMask & viewport.layerBit) == 0) {
        return ShadowMapRect();
    }
    const bool boxed = (item.flags & RenderItem::FLAG_CULL) && item.boundsMin[0] <= item.boundsMax[0] &&
                       item.boundsMin[1] <= item.boundsMax[1] && item.boundsMin[2] <= item.boundsMax[2];
    if (!boxed || !viewport.worldToClip) {
        return whole;
    }
    float lo[3];
    float hi[3];
    for (int a = 0; a < 3; ++a) {
        const float grow = (item.boundsMax[a] - item.boundsMin[a]) * L::kBoxMargin;
        lo[a] = item.boundsMin[a] - grow;
        hi[a] = item.boundsMax[a] + grow;
    }
    const float* m = viewport.worldToClip;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (uint32_t k = 0; k < 16; ++k) {
        const float* push = viewport.push;
        const float s = (k & 8) ? 1.0f : 0.0f;
        const float p[3] = {((k & 1) ? hi[0] : lo[0]) + push[0] * s, ((k & 2) ? hi[1] : lo[1]) + push[1] * s,
                            ((k & 4) ? hi[2] : lo[2]) + push[2] * s};
        const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        if (!(w > L::kMinW)) {
            return whole;
        }
        const float px = float(viewport.x) + (x / w * 0.5f + 0.5f) * float(viewport.width);
        const float py = float(viewport.y) + (0.5f - y / w * 0.5f) * float(viewport.height);
        minX = k == 0 ? px : std::min(minX, px);
        maxX = k == 0 ? px : std::max(maxX, px);
        minY = k == 0 ? py : std::min(minY, py);
        maxY = k == 0 ? py : std::max(maxY, py);
    }
    // Clamped in floats first: a box far outside would overflow the integers.
    const auto clampTo = [](float v, int32_t low, int32_t high) {
        return v < float(low) ? low : v > float(high) ? high : int32_t(v);
    };
    ShadowMapRect rect;
    rect.left = clampTo(std::floor(minX - L::kTexelMargin), whole.left, whole.right);
    rect.top = clampTo(std::floor(minY - L::kTexelMargin), whole.top, whole.bottom);
    rect.right = clampTo(std::ceil(maxX + L::kTexelMargin), whole.left, whole.right);
    rect.bottom = clampTo(std::ceil(maxY + L::kTexelMargin), whole.top, whole.bottom);
    return rect;
}

bool CShadowMapCache::Update(uint64_t passKey, const ShadowMapViewport* viewports, uint32_t viewportCount,
                             const uint64_t* hashes, const RenderItem* const* items, uint32_t count,
                             ShadowMapRect dirty[]) {
    namespace L = ShadowMapCacheLocal;
    viewportCount = std::min(viewportCount, kMaxViewports);
    const TCasters& held = m_lists[m_held];
    TCasters& next = m_lists[m_held ^ 1];
    next.Resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        next[i].hash = hashes[i];
        next[i].item = i;
    }
    HeapSortAscending(next.Data(), next.Data() + next.Count(),
                      [](const Caster& a, const Caster& b) { return L::CompareHashes(a.hash, b.hash); });
    // The viewports belong to the pass: a viewport that moved, or whose matrix changed, leaves nothing of the
    // map where it was.
    for (uint32_t v = 0; v < viewportCount; ++v) {
        const ShadowMapViewport& viewport = viewports[v];
        passKey = Hash(&viewport, offsetof(ShadowMapViewport, worldToClip), passKey);
        passKey = Hash(&viewport.layerBit, sizeof(viewport.layerBit), passKey);
        passKey = Hash(viewport.push, sizeof(viewport.push), passKey);
        if (viewport.worldToClip) {
            passKey = Hash(viewport.worldToClip, sizeof(float) * 16, passKey);
        }
    }
    const bool whole = !m_valid || passKey != m_passKey || viewportCount != m_viewportCount;
    const auto takeFootprints = [&](Caster& caster) {
        for (uint32_t v = 0; v < kMaxViewports; ++v) {
            caster.rects[v] = v < viewportCount ? Footprint(viewports[v], *items[caster.item]) : ShadowMapRect();
        }
    };
    for (uint32_t v = 0; v < viewportCount; ++v) {
        dirty[v] = ShadowMapRect();
    }
    // Both lists ascend by hash: a caster found in both is unchanged; the others changed, came or went.
    uint32_t a = 0;
    uint32_t b = 0;
    // A caster's hash holds everything its footprint reads of it: in an unchanged pass, an unchanged caster's
    // footprints are the held ones.
    const uint32_t heldCount = whole ? 0 : held.Count();
    while (a < heldCount || b < next.Count()) {
        const bool takeOld = b == next.Count() || (a < heldCount && held[a].hash < next[b].hash);
        const bool takeNew = a == heldCount || (b < next.Count() && next[b].hash < held[a].hash);
        if (!takeOld && !takeNew) {
            std::memcpy(next[b].rects, held[a].rects, sizeof(next[b].rects));
            ++a;
            ++b;
            continue;
        }
        if (takeNew) {
            takeFootprints(next[b]);
        }
        const Caster& changed = takeOld ? held[a++] : next[b++];
        for (uint32_t v = 0; v < viewportCount; ++v) {
            dirty[v].Add(changed.rects[v]);
        }
    }
    m_held ^= 1;
    m_passKey = passKey;
    m_viewportCount = viewportCount;
    m_valid = true;
    return whole;
}
