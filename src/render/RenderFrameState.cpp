// RenderFrameState: appends and the clearing at the flip.
#include "render/RenderFrameState.h"

#include <cstring>

// Collects one frame's items, constants, records and commands in growing arrays and empties them
// for the next frame. Items refer to constants by index: values go to the pool, a block names a
// range of the pool, and a list names blocks. The entry 0 added here to the blocks and the lists
// stands for "empty", so Clear has to leave it in place. Pointers returned by the appends last
// only until the same array grows.
RenderFrameState::RenderFrameState() {
    constantBlocks.Add(RenderConstantBlock{0, 0, 0});
    constantLists.Add(0u);
}

RenderItem* RenderFrameState::AddRenderItem() {
    // Built once: its constructor sets every byte, padding and the fields sorting writes too.
    static const RenderItem kStart;
    return AddRenderItem(kStart);
}

// The source must lie outside items: Add may move the array, and the memcpy after it would then
// read freed memory.
RenderItem* RenderFrameState::AddRenderItem(const RenderItem& from) {
    RenderItem* item = items.Add(from);
    if (item) {
        // Every byte of the source, padding included: equal frames compare equal as bytes.
        std::memcpy(static_cast<void*>(item), &from, sizeof(RenderItem));
    }
    return item;
}

// The block records where its values start, so the pool's count is read before the loop. With 5
// values in the pool and count 3, the block is {5, 3, registerIndex}.
uint32_t RenderFrameState::AddConstantBlock(uint32_t registerIndex, const RenderFloat4* values, uint16_t count) {
    const uint32_t first = constantPool.Count();
    for (uint16_t i = 0; i < count; ++i) {
        constantPool.Add(values[i]);
    }
    constantBlocks.Add(RenderConstantBlock{first, count, registerIndex});
    return constantBlocks.Count() - 1;
}

// A full array grows by a single slot: 8 of 8 becomes 9 of 9. Null means no memory, so callers
// must test the result before they write to it.
template <typename T, typename A>
T* RenderFrameState::AddOneExactly(TDynArray<T, A>& array) {
    if (array.Count() == array.Capacity() && !array.Reserve(array.Count() + 1)) {
        return nullptr;
    }
    if (!array.Resize(array.Count() + 1)) {
        return nullptr;
    }
    return &array[array.Count() - 1];
}

RenderLightRecord* RenderFrameState::AddLightRecord(uint32_t* index) {
    RenderLightRecord* record = AddOneExactly(lights);
    if (index) {
        *index = lights.Count() - 1;
    }
    return record;
}

RenderRainBoxRecord* RenderFrameState::AddRainBoxRecord() { return AddOneExactly(rainBoxes); }
RenderFogVolumeRecord* RenderFrameState::AddFogVolumeRecord() { return AddOneExactly(fogVolumes); }
RenderFlareRecord* RenderFrameState::AddFlareRecord() { return AddOneExactly(flares); }

// The index is the count after the append: with two records present the new one gets 3, and 0
// never names a record.
AnimatixSurfaceRecord* RenderFrameState::AddAnimatixSurface(uint32_t* index) {
    AnimatixSurfaceRecord* record = animatixSurfaces.Add(AnimatixSurfaceRecord());
    if (index) {
        *index = animatixSurfaces.Count();
    }
    return record;
}

void RenderFrameState::AddCommandPayload(const uint32_t* values, RenderCommand& command) {
    AddCommandPayloadBytes(values, kCaptureParameterCount * 4, command);
}

// On failure the command's offset and size keep their earlier values. Payloads are packed without
// alignment: after 68 and then 10 bytes, the next offset is 78.
void RenderFrameState::AddCommandPayloadBytes(const void* bytes, uint32_t size, RenderCommand& command) {
    const uint32_t offset = commandPayload.Count();
    // The payload grows to exactly what it needs.
    if (!commandPayload.Reserve(offset + size) || !commandPayload.Resize(offset + size)) {
        return;
    }
    if (size) {
        std::memcpy(commandPayload.Data() + offset, bytes, size);
    }
    // An offset stays valid when a later append moves the payload; a pointer would not.
    command.payloadOffset = offset;
    command.payloadSize = size;
}

// Camera matrices, distances, frame times and environment are left as they were, so the producer
// has to overwrite them. noScene drops to 0 and must be set again for each frame without a level.
void RenderFrameState::Clear() {
    items.Clear();
    lights.Clear();
    rainBoxes.Clear();
    fogVolumes.Clear();
    flares.Clear();
    constantPool.Clear();
    commands.Clear();
    commandPayload.Clear();
    animatixSurfaces.Clear();
    // Cut to one entry instead of cleared: otherwise the next block added would take index 0,
    // which means the empty block.
    constantBlocks.Resize(1);
    constantLists.Resize(1);
    particleCounter = 0;
    flareCounter = 0;
    animatixSurfaceCounter = 0;
    lightCounter = 0;
    shadowCasterItemCount = 0;
    modeChangeRequested = 0;
    noScene = 0;
}
