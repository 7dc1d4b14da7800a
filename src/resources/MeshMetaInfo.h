// CMeshMetaInfo and CMeshPartInfo: the chunk and mesh part records of a geometry, with the chunk's per-pass
// shader bindings.
#pragma once

// A chunk is one draw of a mesh: a material and a range of triangles. The loader fills its ranges, bounds
// and parameter maps; the material binding fills the rest (render lists, raster values, shaders, textures,
// constants, run ids) for the mesh entities to turn into render items.

#include <cfloat>
#include <cstdint>

#include "core/CrtNumbers.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"

class CMaterialRes;
class CShaderRes;
class CTextureRes;

// The passes a chunk is drawn in.
enum EChunkPass : uint32_t {
    CHUNK_PASS_BASE = 0,
    CHUNK_PASS_COMPOSITION = 1,
    CHUNK_PASS_SUN_SHADOW = 2,
    CHUNK_PASS_LOCAL_SHADOW = 3,
    CHUNK_PASS_COUNT = 4
};

// The shader variants of a pass: binding index = variant x 4 + pass.
enum EPassVariant : uint32_t { PASS_VARIANT_PLAIN = 0, PASS_VARIANT_DISSOLVE = 1, PASS_VARIANT_INSTANCED = 2 };
constexpr uint32_t kChunkBindingCount = 12;

// Bits of a chunk's per-pass flags.
enum EChunkPassFlag : uint8_t {
    CHUNK_FLAG_SKINNED = 0x01,
    CHUNK_FLAG_REFRACTION = 0x02,
    CHUNK_FLAG_ALPHA_BLEND = 0x04,
    CHUNK_FLAG_FORWARD_LIT = 0x08,
    CHUNK_FLAG_WIND = 0x10,
    CHUNK_FLAG_WIND_DIRECTION = 0x20,
};

using TChunkAllocator = TaggedAllocator<MEMTAG_RESOURCE_CHUNKS>;

class CMeshMetaInfo {
public:
    // A value for a shader register.
    struct CConstantValue {
        uint32_t registerIndex = 0;
        Vec4 value{0.0f, 0.0f, 0.0f, 0.0f};
    };
    // A texture for a sampler stage.
    struct CStageTexture {
        uint32_t stage = 0;
        CTextureRes* texture = nullptr;
        bool operator==(const CStageTexture& other) const { return stage == other.stage && texture == other.texture; }
    };

    // What one pass and variant draws with: shaders (only [0][0] unless the pass is forward lit, where the row
    // is bit 0 ambient cube, bit 1 no lighting and the column the light count), constants and textures.
    class CPassBinding {
    public:
        CShaderRes* shaders[4][4] = {};
        TDynArray<CConstantValue, TChunkAllocator> vertexConstants;
        TDynArray<CConstantValue, TChunkAllocator> pixelConstants;
        TDynArray<CStageTexture, TChunkAllocator> textures;
        TDynArray<CStageTexture, TChunkAllocator> alternateTextures;
        uint32_t runId = 0;

        // Fills the constants and textures from the shader [0][0]'s maps and the merged chunk and material
        // parameters; every texture got here is owned by the caller (the geometry's dependencies).
        void Bind(const TMap<String, Vec4>& parameters, const TMap<String, String>& textParameters);
    };

    String name;
    Vec3 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t baseIndex = 0;
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
    uint32_t vertexRange = 0;
    uint8_t passFlags[CHUNK_PASS_COUNT] = {};
    uint8_t stencilRef[CHUNK_PASS_COUNT] = {};
    uint8_t stencilPassOp[CHUNK_PASS_COUNT] = {};
    uint8_t stencilMask[CHUNK_PASS_COUNT] = {};
    int32_t cullMode[CHUNK_PASS_COUNT] = {};
    uint32_t renderList[CHUNK_PASS_COUNT] = {};
    CPassBinding bindings[kChunkBindingCount];
    float windMultiplier = 0.0f;
    Vec3 windDirection{0.0f, 0.0f, 0.0f};
    CMaterialRes* material = nullptr;
    TMap<String, Vec4, TChunkAllocator> parameters;
    TMap<String, String, TChunkAllocator> textParameters;
    // False when the chunk's index range leaves the mesh data (it then yields no triangles).
    bool rangeValid = true;
};

class CMeshPartInfo {
public:
    String name;
    Vec3 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t chunkStart = 0;
    uint32_t chunkCount = 0;
    uint32_t childCount = 0;
};

// Sorts a value of a chunk section or a material's Shader section: a quoted text goes to the text
// parameters (without its quotes), "( x, y, z, w )" or a single number to the parameters; anything else is
// ignored.
template <typename TVecMap, typename TTextMap>
void SortParameterValue(const String& key, const String& value, TVecMap& parameters, TTextMap& textParameters) {
    const char* text = value.c_str();
    const int32_t length = value.Length();
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        textParameters.Set(key, value.SubString(length - 2, 1));
        return;
    }
    Vec4 v{0.0f, 0.0f, 0.0f, 0.0f};
    float* const four[] = {&v.x, &v.y, &v.z, &v.w};
    if (CrtScanFloats(text, "( %f, %f, %f, %f )", four) == 4) {
        parameters.Set(key, v);
        return;
    }
    float single = 0.0f;
    float* const one[] = {&single};
    if (CrtScanFloats(text, "%f", one) == 1) {
        parameters.Set(key, Vec4{single, single, single, single});
    }
}
