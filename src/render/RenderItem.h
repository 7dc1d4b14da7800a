// RenderItem and its parts: the raster state, the sampler word, constant blocks and the render list numbers.
#pragma once

// A RenderItem is the one draw record every producer (meshes, particles, decals, Animatix, UI, text, debug
// drawing) appends to the writing frame state on the main thread; the drawing thread files the items into
// render lists by their `list` number and draws them pass by pass. Items refer to geometry, shaders and
// textures by handle (index into the renderer's tables; 0 = none) and to their shader constants by the start
// of a zero-terminated list of constant blocks in the frame state.

#include <cstdint>

#include "core/String.h"

class GpuQuery;

// The render list of an item: which pass draws it (see the list table in Renderer.h).
enum ERenderList : uint32_t {
    RENDER_LIST_NONE = 0,
    RENDER_LIST_GEOMETRY_WEAPON = 2,
    RENDER_LIST_FLARE_OCCLUSION = 12,
    RENDER_LIST_POSTPROCESS = 19,
    RENDER_LIST_HUD_2D = 23,
    RENDER_LIST_CONSOLE = 25,
    RENDER_LIST_SUN_SHADOWS = 26,
    RENDER_LIST_LOCAL_SHADOWS = 27,
    RENDER_LIST_OFFSCREEN = 28,
};
constexpr uint32_t kRenderListCount = 29;

// Fixed-function state of one item (and, once, the state the cache believes the device has).
struct RasterState {
    int16_t scissorLeft;
    int16_t scissorTop;
    int16_t scissorRight;
    int16_t scissorBottom;
    uint8_t cullMode;       // 0 none, 1 clockwise, 2 counter-clockwise (device value + 1)
    uint8_t stencilPassOp;  // device stencil operation
    uint8_t stencilMask;
    uint8_t stencilRef;
    uint8_t blendMode;  // 0..4, see the state cache
    uint8_t flags;      // bit 0 scissor test, bit 2 alpha blending; bit 1 only marks a rectangle change
    uint8_t reserved[2];

    enum : uint8_t { FLAG_SCISSOR = 1, FLAG_RECT_CHANGED = 2, FLAG_BLEND = 4 };

    // Rectangle 0, cull 1, stencil pass 1 (keep), mask, ref and blend 0, flag bits 0 and 2 cleared; the other
    // flag bits and the reserved bytes keep what they held.
    RasterState();
};
static_assert(sizeof(RasterState) == 16, "the state cache compares raster states as 16 bytes");

// One sampler stage as a 32-bit word: six signed 4-bit fields from the low bits up (address U, V, W, then
// mag, min and mip filter, in the device's numbers), then a byte that is compared but never applied.
struct SamplerState {
    uint32_t word;

    SamplerState() : word(0) { SetDefault(); }
    explicit SamplerState(uint32_t w) : word(w) {}

    // Addresses wrap (1), filters linear (2): the low 24 bits become 0x222111; the top byte stays.
    void SetDefault() { word = (word & 0xFF000000u) | 0x222111u; }

    enum EField : uint32_t { ADDRESS_U = 0, ADDRESS_V, ADDRESS_W, MAG_FILTER, MIN_FILTER, MIP_FILTER };
    // A field read as a signed 4-bit value.
    int32_t GetField(EField field) const {
        const int32_t v = int32_t((word >> (field * 4)) & 0xF);
        return v >= 8 ? v - 16 : v;
    }
    void SetField(EField field, int32_t value) {
        word = (word & ~(0xFu << (field * 4))) | ((uint32_t(value) & 0xF) << (field * 4));
    }

    // Keywords of a shader's sampler blocks, matched exactly (case included). Unknown filter words give 2
    // (linear); unknown or empty address words give 1 (wrap).
    static int32_t ParseFilterKeyword(const String& word);
    static int32_t ParseAddressKeyword(const String& word);
};

// A run of float4 constants in the frame's pool and the first register it loads.
struct RenderConstantBlock {
    uint32_t first;
    uint32_t count;
    uint32_t registerIndex;
};

// The per-tree record of an Animatix tree drawn through the off-screen target with post-processing.
struct AnimatixSurfaceRecord {
    uint32_t firstItem = 0;
    uint32_t itemCount = 0;
    float contentWidth = 0.0f;
    float contentHeight = 0.0f;
    uint8_t isPart = 0;
    float partBox[6] = {};
    float treeBox[6] = {};
    uint8_t halfTexel = 0;
    uint8_t enabled = 0;
    uint8_t active = 0;
    uint8_t distortionOn = 0;
    uint8_t aberrationOn = 0;
    uint8_t desaturationOn = 0;
    float aberrationX = 0.0f;
    float aberrationY = 0.0f;
    float distortionAmount = 0.0f;
    float distortionParamA = 0.0f;
    float distortionParamB = 0.0f;
    float distortionStart = 0.0f;
    float distortionLength = 0.0f;
    float desaturationTint[3] = {};
    float desaturationAmount = 0.0f;
};

struct RenderItem {
    float boundsMin[3];
    float boundsMax[3];
    float sortDepth;         // written by sorting
    float sortOffset;        // added to the sort depth
    uint32_t objectKey;      // (owner id << 16) | part number
    uint64_t stateKey;       // computed by sorting for list 8
    uint32_t layerMask;      // passes drawing with a mask other than -1 draw only items sharing a bit
    uint32_t list;           // ERenderList
    uint32_t primitiveType;  // 0 points, 1 lines, 2 triangles
    uint32_t firstVertex;
    uint32_t firstInstance;
    uint32_t startIndex;
    uint32_t primitiveCount;
    uint32_t vertexCount;
    uint32_t instanceCount;     // 0 = no instancing
    uint32_t geometry;          // geometry handle of stream 0
    uint32_t instanceGeometry;  // geometry handle of stream 1, 0 = none
    uint32_t shader;            // device shader handle
    uint32_t animatixSurface;   // 1-based index into the frame's Animatix surfaces, 0 = none
    uint32_t flags;             // FLAG_*
    uint32_t textures[11];      // texture handles of sampler stages 0..10
    RasterState raster;
    uint32_t vertexConstants;  // start of the vertex constant list, 0 = empty
    uint32_t pixelConstants;   // start of the pixel constant list, 0 = empty
    GpuQuery* query;

    enum : uint32_t {
        FLAG_CULL = 1,        // cull against the view frustum and measure the camera distance
        FLAG_COPY_SCENE = 2,  // copy the scene behind the item before drawing it
        FLAG_REFRACTION = 4,  // draw inside a refraction group
    };

    // Bounds empty (+FLT_MAX / -FLT_MAX), sortOffset 0, layerMask 1, firstInstance and instanceCount 0,
    // instanceGeometry 0, animatixSurface 0, flags 0, default raster state, no constants, no query. The
    // fields every producer sets (list, counts, geometry, shader, textures, ...) start unset.
    RenderItem();
    void CopyFrom(const RenderItem& other) { *this = other; }
};
