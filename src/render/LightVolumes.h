// The light-volume meshes that deferred lighting draws: sphere, cone, capsule and unit box.
#pragma once

// Vertices are float4 (x, y, z, w) with 16-bit indices. Ring shapes use 16 segments around the y axis at
// multiples of pi/8; w carries what the light shaders scale separately (the cone's radius, the capsule's half).

#include <cstdint>

#include "core/DynArray.h"
#include "core/MemoryTags.h"

struct LightVolumeVertex {
    float x, y, z, w;
};

using TLightVolumeVertices = TDynArray<LightVolumeVertex, TaggedAllocator<MEMTAG_RENDER>>;
using TLightVolumeIndices = TDynArray<uint16_t, TaggedAllocator<MEMTAG_RENDER>>;

// Fills the vertices, the triangle list and the enclosing scale of a shape (ELightVolumeShape); false for the
// empty shapes 3 to 6.
bool BuildLightVolume(uint32_t shape, TLightVolumeVertices& vertices, TLightVolumeIndices& indices,
                      float* enclosingScale);
