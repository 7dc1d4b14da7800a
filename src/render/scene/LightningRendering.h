// The lightning draw builder's shared pieces: the quad vertex buffer, the quad writer and the draw record.
#pragma once

// All lightning of a frame writes camera-facing quads into one dynamic vertex buffer that draws indexed
// through a static list of quad indices; a bolt submits one or two translucent records over its range.
// Main thread (the buffer's start-up may run on the init thread).

#include <cstdint>

#include "core/BoundingBox.h"
#include "core/Vec.h"

constexpr uint32_t kLightningVertexBytes = 32;
constexpr uint32_t kLightningBufferBytes = 262144;
constexpr uint32_t kLightningQuadCount = 2048;

// One lightning vertex: world position, packed colour (alpha 0) and two uv pairs in one float4.
struct SLightningVertex {
    Vec3 position;
    uint32_t colour;
    Vec2 uv0;
    Vec2 uv1;
};
static_assert(sizeof(SLightningVertex) == kLightningVertexBytes, "the vertex declaration reads 32-byte vertices");

// (uMin, vMin, uMax, vMax).
struct SLightningRect {
    float uMin, vMin, uMax, vMax;
};

// The shared buffer's handle (0 before its start-up or after its release).
extern uint32_t g_lightningGeometryBuffer;

// Builds the quad index list and registers the buffer with the renderer.
void InitLightningGeometryBuffer();
// Queues the release of the buffer; the handle is 0 afterwards.
void ReleaseLightningGeometryBuffer();

// The colour of a lightning quad: R = fade x blend >> 8; G = 255 or R; B = fade x (255 - blend) >> 8 or 255.
uint32_t LightningQuadColour(uint16_t fade, uint8_t blend, bool fullGreen, bool blendBlue);
// Writes four vertices at the cursor (corner k takes the rect's (uMin|uMax, vMin|vMax) as k's bits 1 and 0
// say) and advances it by four.
void EmitLightningQuad(SLightningVertex*& cursor, const SLightningRect& first, uint16_t fade, uint8_t blend,
                       bool fullGreen, bool blendBlue, const Vec3& corner0, const Vec3& corner1, const Vec3& corner2,
                       const Vec3& corner3, const SLightningRect& second);
// Appends one draw record of quadCount quads from firstVertex: pass 1 additive, pass 0 alpha blended.
void SubmitLightningItem(float softness, uint8_t pass, int32_t firstVertex, int32_t quadCount, uint32_t texture,
                         const BoundingBox& bounds, bool groupPlayer);
