// RenderFrameCopy: the frame without a scene handed over last, kept to tell whether the next one is the same.
#pragma once

// A front-end frame (no level: 2-D layers only) that equals the one before it draws the same picture, so on a
// device nobody watches the renderer need not draw it again. The copy holds the frame's items, constants,
// Animatix records and scalar state as bytes; the frame times are left out (a 2-D frame does not read them).
// A frame with anything else in it (commands, lights, flares, rain, fog volumes, queries) is never kept and
// never matches. Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"

class RenderFrameState;

class RenderFrameCopy {
public:
    // A frame that may be kept and matched: no scene and nothing but items, constants and Animatix records.
    static bool CanRepeat(const RenderFrameState& frame);
    // Keeps the frame when it can repeat, else forgets the one kept.
    void Keep(const RenderFrameState& frame);
    void Forget() { m_kept = false; }
    // The frame can repeat and equals the kept one.
    bool Matches(const RenderFrameState& frame) const;

private:
    using TBytes = TDynArray<uint8_t, TaggedAllocator<MEMTAG_RENDER_LIST>>;
    bool m_kept = false;
    TBytes m_items;
    TBytes m_constantBlocks;
    TBytes m_constantPool;
    TBytes m_constantLists;
    TBytes m_animatixSurfaces;
    TBytes m_scalars;
};
