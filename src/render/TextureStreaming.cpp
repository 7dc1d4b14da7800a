// The per-frame texture streaming decision: nearest distances, stream requests and the out-of-range list.
#include <cfloat>
#include <cstdint>

#include "console/CVarTable.h"
#include "render/Renderer.h"
#include "render/TextureStreaming.h"
#include "resources/AsyncIOThread.h"

namespace TextureStreamingLocal {

bool IsOnList(const TDynArray<int32_t, TaggedAllocator<MEMTAG_RENDER>>& list, int32_t slot) {
    for (int32_t entry : list) {
        if (entry == slot) {
            return true;
        }
    }
    return false;
}

}  // namespace TextureStreamingLocal

void CRenderer::ResetTextureDistances() {
    textureDistances.Resize(textureTable.Count());
    for (float& distance : textureDistances) {
        distance = FLT_MAX;
    }
}

void CRenderer::NoteTextureDistance(uint32_t slot, float distance) {
    if (slot < textureDistances.Count() && distance < textureDistances[slot]) {
        textureDistances[slot] = distance;
    }
}

void CRenderer::UpdateTextureStreaming() {
    // Entries whose slot went out of use meanwhile (released, failed) hold nothing worth evicting, and a
    // queued eviction would hit the slot's next owner.
    for (uint32_t i = outOfRangeTextures.Count(); i > 0; --i) {
        const uint32_t slot = uint32_t(outOfRangeTextures[i - 1]);
        if (!textureTable.IsValid(slot) || !textureTable[slot].inUse || !textureTable[slot].streamable) {
            outOfRangeTextures.Remove(outOfRangeTextures[i - 1]);
        }
    }
    const float inRange = float(r_tex_in_range.GetInt());
    const uint32_t count = textureTable.Count();
    for (uint32_t index = 1; index < count; ++index) {
        TextureSlot& slot = textureTable[index];
        if (!slot.streamable || !slot.inUse) {
            continue;
        }
        const float distance = index < textureDistances.Count() ? textureDistances[index] : FLT_MAX;
        if (distance <= inRange || slot.background) {
            if (!slot.fullTexture) {
                g_asyncIOThread.RequestTextureStream(int32_t(index), distance);
            } else {
                outOfRangeTextures.Remove(int32_t(index));
            }
        } else if (slot.fullTexture && !slot.evictPending &&
                   !TextureStreamingLocal::IsOnList(outOfRangeTextures, int32_t(index))) {
            outOfRangeTextures.Add(int32_t(index));
        }
    }
    // The newest entries stay while they fit the budget; the first one that breaks it goes, with everything
    // older than it.
    const double budget = double(r_tex_lru_size.GetFloat()) * double(1u << 20);
    uint64_t total = 0;
    uint32_t keepFrom = 0;
    for (uint32_t i = outOfRangeTextures.Count(); i > 0; --i) {
        total += textureTable[uint32_t(outOfRangeTextures[i - 1])].sizeBytes;
        if (double(total) > budget) {
            keepFrom = i;
            break;
        }
    }
    outOfRangeBytes = total;
    if (keepFrom == 0) {
        return;
    }
    for (uint32_t i = 0; i < keepFrom; ++i) {
        const int32_t slot = outOfRangeTextures[i];
        textureTable[uint32_t(slot)].evictPending = true;
        g_asyncIOThread.Enqueue(AsyncIOJob{ASYNC_JOB_EVICT_TEXTURE, slot});
    }
    TDynArray<int32_t, TaggedAllocator<MEMTAG_RENDER>> kept;
    for (uint32_t i = keepFrom; i < outOfRangeTextures.Count(); ++i) {
        kept.Add(outOfRangeTextures[i]);
    }
    outOfRangeTextures = kept;
}

void RunTextureStreamingDecision(CRenderer& renderer, const float* distances, uint32_t count) {
    // The frame's filing fills the renderer's own table; a table from elsewhere is taken over first.
    if (distances != renderer.textureDistances.Data()) {
        renderer.ResetTextureDistances();
        for (uint32_t slot = 0; slot < count; ++slot) {
            renderer.NoteTextureDistance(slot, distances[slot]);
        }
    }
    renderer.UpdateTextureStreaming();
}
