// What a shadow map holds from the frame that drew it, so the next frame draws only what changed.
#pragma once

// A shadow map keeps its depth from one frame to the next. Each frame its owner hands the cache the pass (a key
// of everything the pass sets: matrices, biases, viewports) and a hash of each caster (everything its drawing
// reads); the cache answers whether the whole map must be drawn anew or, when the pass is unchanged, which part
// of each viewport to clear and draw again: the old and the new footprints of the casters that changed, came or
// went. Depth testing keeps the nearest of all casters whatever their order, so drawing every caster again inside
// those rectangles leaves the map as a full redraw would. Drawing thread only.

#include <cstddef>
#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"
#include "render/RenderItem.h"

// A rectangle of the map in pixels, [left, right) x [top, bottom).
struct ShadowMapRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    // Grows this rectangle to hold `other` too.
    void Add(const ShadowMapRect& other);
};

// One viewport of a shadow map: where it lies in the map, the row-vector matrix its casters are drawn with (to
// clip space), the layer bit that picks its casters and how far its shader may push a caster (world units).
struct ShadowMapViewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    const float* worldToClip = nullptr;
    uint32_t layerBit = 0xFFFFFFFFu;
    float push[3] = {0.0f, 0.0f, 0.0f};
};

class CShadowMapCache {
public:
    static constexpr uint32_t kMaxViewports = 6;
    static constexpr uint64_t kHashSeed = 14695981039346656037ull;

    // A hash of the bytes going on from `hash`, eight at a time: the pass keys and the casters' hashes. Each step
    // is one-to-one in the running hash and in the word it takes, so a change in any one word always shows.
    static uint64_t Hash(const void* data, size_t bytes, uint64_t hash = kHashSeed);

    // Compares the frame's pass (passKey with the viewports, their matrices by value) and casters (hashes[i] for
    // items[i]) with what the map holds and takes them as its content. True when the whole map must be cleared and
    // drawn; otherwise dirty[v] is the part of viewport v to clear and draw again (empty: nothing).
    bool Update(uint64_t passKey, const ShadowMapViewport* viewports, uint32_t viewportCount, const uint64_t* hashes,
                const RenderItem* const* items, uint32_t count, ShadowMapRect dirty[]);
    // Forgets the map's content: its target was made anew, or something else drew into it.
    void Invalidate() { m_valid = false; }

    // A caster's footprint in a viewport: its box and the box pushed through the viewport's matrix, two texels
    // wider on each side; the whole viewport when the box is not known or reaches behind the projection.
    static ShadowMapRect Footprint(const ShadowMapViewport& viewport, const RenderItem& item);

private:
    struct Caster {
        uint64_t hash;
        // The frame's item while the frame is planned.
        uint32_t item;
        ShadowMapRect rects[kMaxViewports];
    };
    using TCasters = TDynArray<Caster, TaggedAllocator<MEMTAG_RENDER>>;

    // The map's casters and this frame's, taking turns (the arrays keep their blocks from frame to frame).
    TCasters m_lists[2];
    uint32_t m_held = 0;
    uint64_t m_passKey = 0;
    uint32_t m_viewportCount = 0;
    bool m_valid = false;
};
