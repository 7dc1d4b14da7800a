// RenderFrameCopy: keeping a front-end frame's records as bytes and comparing the next frame with them.
#include "render/RenderFrameCopy.h"

#include <cstring>

#include "render/RenderFrameState.h"

namespace RenderFrameCopyLocal {

// The scalar state a 2-D frame is drawn with, gathered so it compares as one block (zeroed first: no padding
// byte differs by chance).
struct SScalars {
    // Seven 4x4 matrices, 448 bytes. A camera value that changes in a single bit already makes two
    // frames differ.
    float cameraMatrices[7][16];
    float nearDistance;
    float farDistance;
    float fieldOfView;
    RenderFogParameters fog;
    uint32_t counters[5];
    RenderEnvironment environment;
};

// Keep and Matches both fill the block here, so the two sides of the comparison share one layout.
// A field added to SScalars but not copied here stays zero on both sides, and its changes would go
// unnoticed.
void Gather(const RenderFrameState& frame, SScalars& out) {
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    std::memcpy(out.cameraMatrices, frame.cameraMatrices, sizeof out.cameraMatrices);
    out.nearDistance = frame.nearDistance;
    out.farDistance = frame.farDistance;
    out.fieldOfView = frame.fieldOfView;
    out.fog = frame.fog;
    out.counters[0] = frame.particleCounter;
    out.counters[1] = frame.flareCounter;
    out.counters[2] = frame.animatixSurfaceCounter;
    out.counters[3] = frame.lightCounter;
    out.counters[4] = frame.shadowCasterItemCount;
    // RenderEnvironment mixes single bytes with floats and so contains padding. memcpy takes that
    // padding along, where a plain assignment need not. Padding that differs between two frames
    // can only cost a redraw, not cause a false match.
    std::memcpy(static_cast<void*>(&out.environment), &frame.environment, sizeof out.environment);
}

template <typename TBytes>
void Copy(TBytes& into, const void* data, size_t size) {
    // A failed resize leaves the copy empty, so the count test in Same turns down a source that
    // had bytes.
    if (!into.Resize(uint32_t(size))) {
        into.Clear();
        return;
    }
    if (size) {
        std::memcpy(into.Data(), data, size);
    }
}

template <typename TBytes>
bool Same(const TBytes& kept, const void* data, size_t size) {
    // The count goes first because memcmp reads size bytes from both sides. Two empty arrays are
    // equal without touching their data pointers, which may be null.
    return kept.Count() == size && (size == 0 || std::memcmp(kept.Data(), data, size) == 0);
}

template <typename TArray>
size_t Bytes(const TArray& array) {
    // A length in bytes, not entries: three RenderFloat4 values give 48. sizeof does not evaluate
    // array[0], so an empty array is fine here.
    return size_t(array.Count()) * sizeof(array[0]);
}

}  // namespace RenderFrameCopyLocal

bool RenderFrameCopy::CanRepeat(const RenderFrameState& frame) {
    // A repeated frame may go undrawn, so quit, a mode change or a command would be lost with it.
    // The listed arrays are not copied, so they must be empty for the comparison to cover the
    // whole picture.
    if (!frame.noScene || frame.quit || frame.modeChangeRequested || !frame.commands.IsEmpty() ||
        !frame.lights.IsEmpty() || !frame.rainBoxes.IsEmpty() || !frame.fogVolumes.IsEmpty() ||
        !frame.flares.IsEmpty()) {
        return false;
    }
    // A query's answer is polled frame by frame.
    for (const RenderItem& item : frame.items) {
        if (item.query) {
            return false;
        }
    }
    return true;
}

void RenderFrameCopy::Keep(const RenderFrameState& frame) {
    namespace L = RenderFrameCopyLocal;
    // On false the old bytes stay in the arrays. Matches tests the flag before it looks at them.
    m_kept = CanRepeat(frame);
    if (!m_kept) {
        return;
    }
    L::Copy(m_items, frame.items.Data(), L::Bytes(frame.items));
    L::Copy(m_constantBlocks, frame.constantBlocks.Data(), L::Bytes(frame.constantBlocks));
    L::Copy(m_constantPool, frame.constantPool.Data(), L::Bytes(frame.constantPool));
    L::Copy(m_constantLists, frame.constantLists.Data(), L::Bytes(frame.constantLists));
    L::Copy(m_animatixSurfaces, frame.animatixSurfaces.Data(), L::Bytes(frame.animatixSurfaces));
    L::SScalars scalars;
    L::Gather(frame, scalars);
    L::Copy(m_scalars, &scalars, sizeof scalars);
    // A copy cut short by a failed allocation never matches.
    m_kept = m_items.Count() == L::Bytes(frame.items) && m_scalars.Count() == sizeof scalars;
}

bool RenderFrameCopy::Matches(const RenderFrameState& frame) const {
    namespace L = RenderFrameCopyLocal;
    if (!m_kept || !CanRepeat(frame)) {
        return false;
    }
    // The scalars are gathered afresh for the new frame and compared first: they are one small
    // block, and && stops at the first difference before the longer arrays are read.
    L::SScalars scalars;
    L::Gather(frame, scalars);
    return L::Same(m_scalars, &scalars, sizeof scalars) &&
           L::Same(m_items, frame.items.Data(), L::Bytes(frame.items)) &&
           L::Same(m_constantBlocks, frame.constantBlocks.Data(), L::Bytes(frame.constantBlocks)) &&
           L::Same(m_constantPool, frame.constantPool.Data(), L::Bytes(frame.constantPool)) &&
           L::Same(m_constantLists, frame.constantLists.Data(), L::Bytes(frame.constantLists)) &&
           L::Same(m_animatixSurfaces, frame.animatixSurfaces.Data(), L::Bytes(frame.animatixSurfaces));
}
