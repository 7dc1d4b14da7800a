// Primitive drawing: the shared vertex buffer of immediate-mode items, its shaders and the item builders.
#pragma once

// Producers on the main thread append a RenderItem to the writing frame state, set its list, primitive type
// and primitive count, and call BeginPrimitiveItem: it points the item at the shared primitive buffer, stamps
// the 2-D clip state of the current drawer (GetDraw2D) into its raster state and reserves its vertices at the
// end of the buffer's build array. The returned vertices stay valid until the next reservation.
//
// AddPrimitiveItem does the whole item: its shader and raster state follow the target list (list 8 also gets
// a list-3 partner drawing the same vertices). Positions are final (the "WORLD_SPACE" shaders) when no
// matrix is passed; a matrix goes to vertex c16..c19 as a transposed block.
//
// InitPrimitiveRendering runs on the init thread; nothing draws until it has published its tables (the
// builders return null and the 2-D operations append nothing before that).

#include <cstdint>

#include "core/DynArray.h"
#include "core/Vec.h"

struct RenderItem;
class CShaderRes;
class CTextureRes;
class String;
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

constexpr uint32_t kOpaquePrimitiveShaderCount = 8;
constexpr uint32_t kTexturePrimitiveShaderCount = 24;

// The permutation names of the two tables, at their table indices (see InitPrimitiveRendering).
String GetOpaquePrimitiveShaderName(uint32_t index);
String GetTexturePrimitiveShaderName(uint32_t index);

// One Release on each table shader (empty entries skipped); drawing stops until the next start-up.
void ReleasePrimitiveShaders();

// True once InitPrimitiveRendering has finished (and until ShutdownPrimitiveRendering).
bool IsPrimitiveRenderingReady();

// Completes the item and reserves its vertices: null for a primitive type other than 0, 1 or 2, before
// start-up has finished, and when the primitive buffer does not exist or cannot grow (the item then has no
// vertices).
PrimitiveVertex* BeginPrimitiveItem(RenderItem* item);

// Appends and fills one item (two for list 8) and returns its vertices, or null as BeginPrimitiveItem.
// matrix: 16 floats in rows (row vectors), or null for final positions.
PrimitiveVertex* AddPrimitiveItem(uint32_t primitiveCount, uint32_t list, uint32_t primitiveType, CTextureRes* texture,
                                  const float* matrix, const float* boundsBox);

// Device shader handles of the tables (0 before start-up).
uint32_t GetPrimitiveShader(bool worldSpace, bool textureColour, bool hdr);
uint32_t GetOpaquePrimitiveShader(bool worldSpace, bool textureColour, bool withColour);
// The shader records themselves (null before start-up), for tests and the built-in resource audit.
CShaderRes* GetOpaquePrimitiveShaderRes(uint32_t index);
CShaderRes* GetTexturePrimitiveShaderRes(uint32_t index);
CShaderRes* GetHudGammaShaderRes();

// --- The 2-D operations of the engine's drawer (pixels, z 0, colours through ApplyDrawAlpha). ---
void DrawLine2D(uint32_t colour, Vec2 from, Vec2 to);
void DrawLineStrip2D(uint32_t colour, const Vec2* points, uint32_t count);
void DrawPolyline2D(const Vec2* segmentPoints, uint32_t segmentCount, uint32_t colour, bool closed);
void DrawRect2D(Vec2 corner, Vec2 opposite, uint32_t colour);
void DrawHorizontalGradientRect2D(Vec2 corner, Vec2 opposite, uint32_t leftColour, uint32_t rightColour);
void DrawRectOutline2D(Vec2 corner, Vec2 opposite, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                       uint32_t colour4, uint32_t list);
void DrawBevelRect2D(Vec2 corner, Vec2 opposite, uint32_t colourA, uint32_t colourB, uint32_t list);
void DrawFrameRect2D(Vec2 corner, Vec2 opposite, uint32_t colour, uint32_t list);
void DrawTexturedRect2D(Vec2 corner, Vec2 opposite, CTextureRes* texture, uint32_t colour, uint32_t list);
void DrawTextureAt2D(CTextureRes* texture, Vec2 position);
