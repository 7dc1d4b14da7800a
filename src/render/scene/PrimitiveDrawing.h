// Primitive drawing: the shared vertex buffer of immediate-mode items and the builder every 2-D producer uses.
#pragma once

// Producers on the main thread append a RenderItem to the writing frame state, set its list, primitive type
// and primitive count, and call BeginPrimitiveItem: it points the item at the shared primitive buffer, stamps
// the 2-D clip state of the current drawer (GetDraw2D) into its raster state and reserves its vertices at the
// end of the buffer's build array. The returned vertices stay valid until the next reservation.

#include <cstdint>

#include "core/DynArray.h"

struct RenderItem;
namespace gfx {
struct VertexElement;
}

// One vertex of the primitive buffer (24 bytes): position, A8R8G8B8 colour, texture coordinate.
struct PrimitiveVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PrimitiveVertex) == 24, "the primitive buffer's vertex stride is 24 bytes");

// The declaration of the primitive buffer, ended by DeclEnd().
extern const gfx::VertexElement kPrimitiveVertexElements[];
constexpr uint32_t kPrimitiveBufferBytes = 0x600000;

// Handle of the registered primitive buffer; 0 before InitPrimitiveRendering.
extern uint32_t g_primitiveGeometryBuffer;

// Completes the item and reserves its vertices: null for a primitive type other than 0, 1 or 2, and when the
// primitive buffer does not exist or cannot grow (the item then has no vertices).
PrimitiveVertex* BeginPrimitiveItem(RenderItem* item);
