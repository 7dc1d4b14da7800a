// The flare draw builder's shared piece: the quad buffer the flares' volumetric shafts are written into.
#pragma once

// Every shaft of a frame reserves four vertices of one dynamic buffer and draws them through a single quad's
// index list (0, 1, 2, 0, 2, 3) with its first vertex as base. Main thread (the start-up may run on the init
// thread).

#include <cstdint>

#include "core/Vec.h"

constexpr uint32_t kFlareVolumetricVertexBytes = 32;
constexpr uint32_t kFlareVolumetricBufferBytes = 65536;

// One shaft vertex: world position, A8R8G8B8 colour, (u, v, intensity) as texture coordinate 0.
struct SFlareVolumetricVertex {
    Vec3 position;
    uint32_t colour;
    float u, v;
    float intensity;
    uint32_t unused;
};
static_assert(sizeof(SFlareVolumetricVertex) == kFlareVolumetricVertexBytes, "the flare declaration reads 32 bytes");

// The shared buffer's handle (0 before its start-up or after its release).
extern uint32_t g_flareGeometryBuffer;

// Builds the quad's index list and registers the buffer with the renderer.
void InitFlareGeometryBuffer();
// Queues the release of the buffer; the handle is 0 afterwards.
void ReleaseFlareGeometryBuffer();
