// The permutation naming of mesh chunks: the opaque, translucent and forward-lit families, their render
// lists and raster values, and the shader fetch of a chunk's bindings.
#include "render/ChunkShaderNames.h"

#include <string>

#include "render/GeometryRes.h"
#include "render/ShaderRes.h"
#include "resources/MaterialRes.h"

namespace ChunkShaderNamesLocal {

// The use-flags the shadow names carry, in their fixed order.
constexpr const char* kUseFlags[] = {
    "USE_ALPHA_TEST",          "USE_BASE_UV_SCROLL",          "USE_WIND",
    "USE_GEOMETRY_DISTORTION", "USE_GEOMETRY_DISTORTION_DIR", "USE_GEOMETRY_DISTORTION_MASK"};
// Must match the number of strings above, as it sizes MaterialView::useFlags and bounds the loops
// over it. Entries 0 (alpha test) and 2 (wind) are also read by index, so reordering the strings
// changes render lists and wind flags.
constexpr uint32_t kUseFlagCount = 6;

struct MaterialView {
    std::string family;
    bool hasCustom = false;
    std::string custom;
    uint32_t srm = 0;
    bool useFlags[kUseFlagCount] = {};
    bool refraction = false;
    bool decal = false;
    bool alphaTestedDecal = false;
    bool alphaBlendedDecal = false;
    bool normalDecal = false;
    int32_t blendMode = 0;
    // These have no default values; ViewOf assigns each of them before the view is used.
    bool fog, mood, shadow, shadowLocal, lighting, noDraw, blockSunShafts, instancing, windDirection;
};

// Gathers what the name builders need from the material. A material without a "Name" text counts
// as opaque.
MaterialView ViewOf(const CMaterialRes& material) {
    MaterialView view;
    const String* family = material.textParameters.FindValue(String("Name"));
    view.family = family ? family->c_str() : "opaque";
    if (const String* custom = material.textParameters.FindValue(String("CustomParams"))) {
        view.hasCustom = true;
        view.custom = custom->c_str();
    }
    view.srm = material.specialRenderMode;
    view.blendMode = material.blendMode;
    for (uint32_t i = 0; i < kUseFlagCount; ++i) {
        // This is a substring search, so one define can set two flags: USE_GEOMETRY_DISTORTION_DIR
        // also contains USE_GEOMETRY_DISTORTION, and the shadow names then carry both.
        view.useFlags[i] = view.hasCustom && view.custom.find(kUseFlags[i]) != std::string::npos;
    }
    view.refraction = view.hasCustom && view.custom.find("USE_REFRACTION") != std::string::npos;
    const int32_t decal = material.decalMode;
    view.decal = decal != 0;
    // Mode 1 is alpha-tested and 2 alpha-blended; 3 and 4 are the same pair with normals added.
    // Any other non-zero mode sets only decal.
    view.alphaTestedDecal = decal == 1 || decal == 3;
    view.alphaBlendedDecal = decal == 2 || decal == 4;
    view.normalDecal = decal == 3 || decal == 4;
    view.fog = material.HasFlag(MATERIAL_FOG_RECEIVER);
    view.mood = material.HasFlag(MATERIAL_MOOD_COLOR_RECEIVER);
    view.shadow = material.HasFlag(MATERIAL_SHADOW_CASTER);
    view.shadowLocal = material.HasFlag(MATERIAL_SHADOW_CASTER_LOCAL);
    view.lighting = material.HasFlag(MATERIAL_LIGHTING);
    view.noDraw = material.HasFlag(MATERIAL_NO_DRAW);
    view.blockSunShafts = material.HasFlag(MATERIAL_BLOCK_SUN_SHAFTS);
    view.instancing = (material.flags2 & MATERIAL_INSTANCING) != 0;
    view.windDirection = material.HasFlag(MATERIAL_WIND_DIRECTION);
    return view;
}

// Each define brings its own trailing comma. The finished text is the key given to
// g_shaderManager.Get, so the order of the calls is part of the name.
void Append(std::string& name, bool condition, const char* define) {
    if (condition) {
        name += define;
    }
}

void AppendCustom(std::string& name, const MaterialView& view) {
    // Tests for presence, not content: an empty CustomParams text still adds a comma to the name.
    if (view.hasCustom) {
        name += view.custom;
        name += ",";
    }
}

void SetLists(CMeshMetaInfo& chunk, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    chunk.renderList[0] = a;
    chunk.renderList[1] = b;
    chunk.renderList[2] = c;
    chunk.renderList[3] = d;
}

// Builds the names of all four passes first, then clears those the material does not take part in;
// BuildChunkShaderNames gives a pass with an empty name list 0. A skinned, lit material with fog
// and no other options gets "opaque(ONLY_NORMALS,SKINNED,)" and "opaque(SKINNED,FOG,)".
void BuildOpaque(const MaterialView& v, bool skinned, CMeshMetaInfo& chunk, std::string n[4]) {
    n[0] = "opaque(ONLY_NORMALS,";
    Append(n[0], skinned, "SKINNED,");
    Append(n[0], v.srm == 1, "WEAPON,");
    Append(n[0], v.srm == 3, "XRAY_BLOCKER,");
    Append(n[0], !v.lighting, "NO_LIGHTING,");
    AppendCustom(n[0], v);
    n[0] += ")";
    n[1] = "opaque(";
    Append(n[1], skinned, "SKINNED,");
    Append(n[1], v.fog, "FOG,");
    Append(n[1], v.mood, "MOOD_COLOR,");
    Append(n[1], v.alphaBlendedDecal, "ALPHA_BLEND,");
    Append(n[1], v.alphaTestedDecal, "USE_ALPHA_TEST,");
    Append(n[1], v.blockSunShafts, "BLOCK_SUN_SHAFTS,");
    Append(n[1], !v.lighting, "NO_LIGHTING,");
    AppendCustom(n[1], v);
    n[1] += ")";
    std::string shadowDefines;
    Append(shadowDefines, skinned, "SKINNED,");
    for (uint32_t i = 0; i < kUseFlagCount; ++i) {
        if (v.useFlags[i]) {
            shadowDefines += kUseFlags[i];
            shadowDefines += ",";
        }
    }
    // Shadow names carry skinning and the known use-flags instead of the whole custom text, so
    // materials that differ in other options share shadow shaders.
    n[2] = "shadow(BIAS_LIGHT_DIR," + shadowDefines + ")";
    n[3] = "shadow(LINEAR_Z," + shadowDefines + ")";
    // Decals lose both shadow passes. They keep the normals pass only if they write normals or
    // have special render mode 1.
    if (v.decal) {
        n[2].clear();
        n[3].clear();
        if (v.srm != 1 && !v.normalDecal) {
            n[0].clear();
        }
    }
    if (!v.shadow) {
        n[2].clear();
    }
    if (!v.shadowLocal) {
        n[3].clear();
    }
    // The shadow names stay, so a no-draw material can still cast shadows.
    if (v.noDraw) {
        n[0].clear();
        n[1].clear();
    }
    // Special modes 1 and 5 are tested before decals, so a decal with either mode takes that
    // mode's lists.
    if (v.srm == 1) {
        SetLists(chunk, 1, 6, 0, 0);
    } else if (v.srm == 5) {
        SetLists(chunk, 2, 7, 0, 0);
    } else if (v.decal) {
        // Decal mode 4 with special mode 6 gives lists 5 and 11; decal mode 1 gives 0 and 9.
        SetLists(chunk, v.normalDecal ? 5 : 0, v.alphaBlendedDecal ? (v.srm == 6 ? 11 : 10) : 9, 0, 0);
        if (!v.refraction) {
            chunk.passFlags[1] |= CHUNK_FLAG_ALPHA_BLEND;
        }
    } else {
        // List 3 is also the condition for dissolve variants in BuildChunkShaderNames, so an
        // alpha-tested material on list 4 gets none.
        SetLists(chunk, v.useFlags[0] ? 4 : 3, 8, v.shadow ? 26 : 0, v.shadowLocal ? 27 : 0);
    }
    if (v.srm != 1) {
        chunk.stencilMask[0] = chunk.stencilMask[1] = 2;
    }
}

// The values every family other than opaque shares: one forward pass of list 13.
void SetForwardPassValues(const MaterialView& v, CMeshMetaInfo& chunk, bool forwardLit) {
    SetLists(chunk, 13, 0, 0, 0);
    // Replaces the references BuildChunkShaderNames set beforehand, which suit the opaque passes.
    for (uint8_t& ref : chunk.stencilRef) {
        ref = 0;
    }
    chunk.stencilPassOp[0] = 1;
    chunk.stencilMask[0] = 2;
    if (forwardLit) {
        chunk.passFlags[0] |= CHUNK_FLAG_FORWARD_LIT;
    }
    // Refraction and alpha blending exclude each other here.
    chunk.passFlags[0] |= v.refraction ? CHUNK_FLAG_REFRACTION : CHUNK_FLAG_ALPHA_BLEND;
}

void BuildTranslucent(const MaterialView& v, bool skinned, CMeshMetaInfo& chunk, std::string n[4]) {
    n[0] = "translucent(";
    // The additive define appears only together with fog or refraction; a blend mode on its own
    // leaves the name unchanged.
    Append(n[0], v.blendMode != 0 && (v.fog || v.refraction), "BLEND_MODE_ADD,");
    Append(n[0], v.fog, "FOG,");
    Append(n[0], v.mood, "MOOD_COLOR,");
    Append(n[0], skinned, "SKINNED,");
    Append(n[0], v.refraction, "REFRACTION,");
    Append(n[0], !v.lighting, "NO_LIGHTING,");
    AppendCustom(n[0], v);
    // Has to run before the switch, whose cases overwrite single values such as list 13 and
    // stencil mask 2.
    SetForwardPassValues(v, chunk, v.lighting);
    switch (v.srm) {
        case 1:
            chunk.renderList[0] = 16;
            chunk.stencilMask[0] = 8;
            break;
        case 2:
            chunk.renderList[0] = 17;
            chunk.stencilMask[0] = 6;
            break;
        case 3:
            chunk.stencilRef[0] = 4;
            chunk.stencilPassOp[0] = 3;
            break;
        case 4:
            chunk.renderList[0] = 17;
            break;
        case 5:
            chunk.renderList[0] = 15;
            n[0] += "WEAPON2,";
            break;
        case 7:
            chunk.renderList[0] = 19;
            n[0] += "USE_LDR_ENCODE,";
            break;
        default:
            break;
    }
    // A forward-lit name stays open because BuildChunkShaderNames still appends the light defines
    // and the closing bracket.
    if (!(chunk.passFlags[0] & CHUNK_FLAG_FORWARD_LIT)) {
        n[0] += ")";
    }
}

// A variant: the name without its closing ")" and with the define in its place.
String Variant(const std::string& name, const char* define) {
    // "opaque(FOG,)" with INSTANCING becomes "opaque(FOG,INSTANCING)". The name must already be
    // closed, since its last character is dropped unchecked.
    return String((name.substr(0, name.size() - 1) + define + ")").c_str());
}

}  // namespace ChunkShaderNamesLocal

// Writes the chunk's render lists and raster values and fills out with either sixteen forward
// names or up to three names per pass. General values are set first, and the family builder then
// overrides what differs.
void BuildChunkShaderNames(const CMaterialRes& material, CMeshMetaInfo& chunk, ChunkShaderNames* out) {
    using namespace ChunkShaderNamesLocal;
    *out = ChunkShaderNames();
    const MaterialView v = ViewOf(material);
    const bool skinned = (chunk.passFlags[0] & CHUNK_FLAG_SKINNED) != 0;
    for (uint32_t pass = 0; pass < CHUNK_PASS_COUNT; ++pass) {
        // Only the skinned bit survives from the old flags; the rest is derived again, so
        // rebinding with another material leaves no stale bits. The family builders add their
        // flags afterwards.
        chunk.passFlags[pass] =
            uint8_t((chunk.passFlags[pass] & CHUNK_FLAG_SKINNED) | (v.useFlags[2] ? CHUNK_FLAG_WIND : 0) |
                    (v.windDirection ? CHUNK_FLAG_WIND_DIRECTION : 0));
        chunk.stencilMask[pass] = 0;
    }
    chunk.stencilRef[0] = v.lighting ? 3 : 2;
    chunk.stencilRef[1] = v.srm == 3 ? 4 : 0;
    chunk.stencilRef[2] = chunk.stencilRef[3] = 0;
    chunk.stencilPassOp[0] = 3;
    chunk.stencilPassOp[1] = v.srm == 3 ? 3 : 1;
    chunk.stencilPassOp[2] = chunk.stencilPassOp[3] = 1;
    chunk.cullMode[0] = chunk.cullMode[1] = material.cullTest;
    // The two shadow passes use fixed cull modes and ignore the material's.
    chunk.cullMode[2] = 1;
    chunk.cullMode[3] = 2;
    chunk.windMultiplier = material.windMultiplier;
    // The stored direction is already scaled: (1, 0) with a multiplier of 0.5 becomes (0.5, 0, 0).
    chunk.windDirection = Vec3{material.windDirection[0] * material.windMultiplier,
                               material.windDirection[1] * material.windMultiplier, 0.0f};

    std::string n[4];
    if (v.family == "opaque") {
        BuildOpaque(v, skinned, chunk, n);
    } else if (v.family == "translucent") {
        BuildTranslucent(v, skinned, chunk, n);
    } else {
        // The name is left open, as this branch asks for the forward-lit flag whatever the
        // material's lighting flag says.
        n[0] = v.family + "(MOOD_COLOR,";
        Append(n[0], v.fog, "FOG,");
        AppendCustom(n[0], v);
        SetForwardPassValues(v, chunk, true);
    }

    if ((chunk.passFlags[0] & CHUNK_FLAG_FORWARD_LIT) && !n[0].empty()) {
        out->forwardLit = true;
        // The column is the light count; bit 0 of the row adds the ambient cube and bit 1 turns
        // lighting off. Row 3 with 2 lights ends in
        // "AMBIENT_CUBE,NO_LIGHTING,FORWARD_LIGHT4_CNT=2)".
        for (uint32_t lights = 0; lights < 4; ++lights) {
            for (uint32_t row = 0; row < 4; ++row) {
                out->forward[row][lights] =
                    String::Format("%s%s%sFORWARD_LIGHT4_CNT=%d)", n[0].c_str(), (row & 1) ? "AMBIENT_CUBE," : "",
                                   (row & 2) ? "NO_LIGHTING," : "", int(lights));
            }
        }
        // Forward-lit chunks get neither dissolve nor instanced variants.
        return;
    }
    for (uint32_t pass = 0; pass < CHUNK_PASS_COUNT; ++pass) {
        if (n[pass].empty()) {
            chunk.renderList[pass] = 0;
            continue;
        }
        out->bindings[pass] = String(n[pass].c_str());
        // Pass 0 is handled first, so if its name was empty renderList[0] is already 0 here and
        // the later passes get no dissolve variant either.
        if (material.dissolveMode != 0 && chunk.renderList[0] == 3) {
            out->bindings[PASS_VARIANT_DISSOLVE * 4 + pass] =
                Variant(n[pass], material.dissolveMode == 2 ? "DISSOLVE_FROM_DIFFUSE" : "DISSOLVE");
        }
        // Built from the plain name, so no variant combines instancing with dissolve. Skinned
        // chunks are left out.
        if (!skinned && v.instancing) {
            out->bindings[PASS_VARIANT_INSTANCED * 4 + pass] = Variant(n[pass], "INSTANCING");
        }
    }
}

// Turns the chunk's names into shaders. Without a material it uses the shared fallback for naming,
// while chunk.material stays null.
void CGeometryBaseRes::BuildChunkShaders(CMeshMetaInfo& chunk) {
    const CMaterialRes* material = chunk.material;
    if (!material) {
        // Only when not even the default material exists: its option defaults stand in.
        static CMaterialRes fallback{String("data/materials/generic")};
        fallback.ApplyDefaults();
        material = &fallback;
    }
    ChunkShaderNames names;
    BuildChunkShaderNames(*material, chunk, &names);
    // Cleared first because later steps take a non-null slot as in use; a rebound chunk would
    // otherwise keep shaders of its former material.
    for (CMeshMetaInfo::CPassBinding& binding : chunk.bindings) {
        for (auto& row : binding.shaders) {
            for (CShaderRes*& shader : row) {
                shader = nullptr;
            }
        }
    }
    if (names.forwardLit) {
        for (uint32_t lights = 0; lights < 4; ++lights) {
            for (uint32_t row = 0; row < 4; ++row) {
                // All sixteen go into binding 0, so the other bindings stay without shaders.
                chunk.bindings[0].shaders[row][lights] = g_shaderManager.Get(names.forward[row][lights]);
            }
        }
        return;
    }
    // Pass by pass, each followed by its dissolve and instanced variants.
    for (uint32_t pass = 0; pass < CHUNK_PASS_COUNT; ++pass) {
        for (uint32_t variant = 0; variant < 3; ++variant) {
            // The same variant * 4 + pass layout that BuildChunkShaderNames writes: variant 2 of
            // pass 1 is binding 9.
            const uint32_t index = variant * 4 + pass;
            if (!names.bindings[index].IsEmpty()) {
                chunk.bindings[index].shaders[0][0] = g_shaderManager.Get(names.bindings[index]);
            }
        }
    }
}
