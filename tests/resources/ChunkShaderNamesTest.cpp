// The permutation names, render lists and raster values a chunk gets from its material.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "render/ChunkShaderNames.h"
#include "resources/MaterialRes.h"

namespace ChunkShaderNamesTestLocal {

// Checks the shader names, render lists, stencil, cull and wind values that BuildChunkShaderNames
// derives from a material. BuildNames applies the material defaults, lets the case change them,
// and returns the filled chunk together with the names. A name is the shader family followed by
// its defines in a fixed order, compared as a whole string, so a reordered define fails too.
// Materials that are not forward lit fill the binding list, which the first test compares entry by
// entry; forward-lit ones fill a four by four table instead.
struct NameCase {
    const char* label;
    std::function<void(CMaterialRes&)> setup;
    bool skinned;
    // The key is the pass number, plus 4 for the dissolve variant or 8 for the instanced one: 5 is
    // pass 1 dissolving, 11 is pass 3 instanced.
    std::map<uint32_t, std::string> bindings;  // every other binding has no name
    // Indexed by pass, with 0 where the case expects no list.
    uint32_t lists[4];
};

// The "Name" key selects the shader family, and "CustomParams" adds defines such as
// USE_ALPHA_TEST.
void SetText(CMaterialRes& m, const char* key, const char* value) { m.textParameters.Set(String(key), String(value)); }

// A material as a .mat file without options leaves it, changed by the case.
struct Built {
    CMeshMetaInfo chunk;
    ChunkShaderNames names;
};
Built BuildNames(const std::function<void(CMaterialRes&)>& setup, bool skinned) {
    CMaterialRes material(String("test"));
    // Defaults come before the case's setup, or they would overwrite its changes.
    material.ApplyDefaults();
    setup(material);
    Built built;
    // The skinned flag is an input and must be set before the build, which also writes its own
    // flags into passFlags.
    built.chunk.passFlags[0] = skinned ? CHUNK_FLAG_SKINNED : 0;
    BuildChunkShaderNames(material, built.chunk, &built.names);
    return built;
}

}  // namespace ChunkShaderNamesTestLocal

using ChunkShaderNamesTestLocal::BuildNames;
using ChunkShaderNamesTestLocal::NameCase;
using ChunkShaderNamesTestLocal::SetText;

TEST(ChunkShaderNamesTest, NamesAndRenderListsPerMaterial) {
    // The common start of the pass 1 names. It does not fit skinned chunks, where SKINNED comes
    // before FOG. Each define brings its own comma, so a name without a variant define ends in
    // ",)".
    const std::string n1 = "opaque(FOG,MOOD_COLOR,BLOCK_SUN_SHAFTS,";
    // The first case is the baseline, and the others differ by what their setup changes. For
    // decals, mode 3 adds USE_ALPHA_TEST to pass 1, while mode 2 adds ALPHA_BLEND and has no pass
    // 0 name; neither has a shadow name.
    const NameCase cases[] = {
        {"defaults",
         [](CMaterialRes&) {},
         false,
         {{0, "opaque(ONLY_NORMALS,)"},
          {1, n1 + ")"},
          {2, "shadow(BIAS_LIGHT_DIR,)"},
          {4, "opaque(ONLY_NORMALS,DISSOLVE)"},
          {5, n1 + "DISSOLVE)"},
          {6, "shadow(BIAS_LIGHT_DIR,DISSOLVE)"}},
         {3, 8, 26, 0}},
        {"dissolve from diffuse, skinned",
         [](CMaterialRes& m) {
             // Mode 2 gives DISSOLVE_FROM_DIFFUSE where the default gives DISSOLVE. Instancing is
             // switched on as well, yet this skinned, dissolving chunk expects no binding from 8
             // up.
             m.dissolveMode = 2;
             m.flags2 |= MATERIAL_INSTANCING;
         },
         true,
         {{0, "opaque(ONLY_NORMALS,SKINNED,)"},
          {1, "opaque(SKINNED,FOG,MOOD_COLOR,BLOCK_SUN_SHAFTS,)"},
          {2, "shadow(BIAS_LIGHT_DIR,SKINNED,)"},
          {4, "opaque(ONLY_NORMALS,SKINNED,DISSOLVE_FROM_DIFFUSE)"},
          {5, "opaque(SKINNED,FOG,MOOD_COLOR,BLOCK_SUN_SHAFTS,DISSOLVE_FROM_DIFFUSE)"},
          {6, "shadow(BIAS_LIGHT_DIR,SKINNED,DISSOLVE_FROM_DIFFUSE)"}},
         {3, 8, 26, 0}},
        {"distortion dir sets two use-flags",
         [](CMaterialRes& m) {
             // The one parameter yields two defines in the shadow name but only its own define in
             // passes 0 and 1.
             SetText(m, "CustomParams", "USE_GEOMETRY_DISTORTION_DIR");
             m.dissolveMode = 0;
         },
         false,
         {{0, "opaque(ONLY_NORMALS,USE_GEOMETRY_DISTORTION_DIR,)"},
          {1, n1 + "USE_GEOMETRY_DISTORTION_DIR,)"},
          {2, "shadow(BIAS_LIGHT_DIR,USE_GEOMETRY_DISTORTION,USE_GEOMETRY_DISTORTION_DIR,)"}},
         {3, 8, 26, 0}},
        {"alpha test: list 4, no dissolve",
         [](CMaterialRes& m) { SetText(m, "CustomParams", "USE_ALPHA_TEST"); },
         false,
         {{0, "opaque(ONLY_NORMALS,USE_ALPHA_TEST,)"},
          {1, n1 + "USE_ALPHA_TEST,)"},
          {2, "shadow(BIAS_LIGHT_DIR,USE_ALPHA_TEST,)"}},
         {4, 8, 26, 0}},
        {"translucent unlit, instanced",
         [](CMaterialRes& m) {
             SetText(m, "Name", "translucent");
             // Lighting has to be off here: a lit translucent material is forward lit and would
             // leave the bindings empty.
             m.flags &= uint8_t(~MATERIAL_LIGHTING);
             m.flags2 |= MATERIAL_INSTANCING;
         },
         false,
         {{0, "translucent(FOG,MOOD_COLOR,NO_LIGHTING,)"}, {8, "translucent(FOG,MOOD_COLOR,NO_LIGHTING,INSTANCING)"}},
         {13, 0, 0, 0}},
        {"translucent weapon",
         [](CMaterialRes& m) {
             SetText(m, "Name", "translucent");
             m.flags &= uint8_t(~MATERIAL_LIGHTING);
             // Mode 5 adds WEAPON2 and moves the chunk from list 13 to list 15; blend mode 1 adds
             // BLEND_MODE_ADD at the front.
             m.specialRenderMode = 5;
             m.blendMode = 1;
         },
         false,
         {{0, "translucent(BLEND_MODE_ADD,FOG,MOOD_COLOR,NO_LIGHTING,WEAPON2,)"}},
         {15, 0, 0, 0}},
        {"no draw keeps the sun shadow",
         [](CMaterialRes& m) { m.flags |= MATERIAL_NO_DRAW; },
         false,
         {{2, "shadow(BIAS_LIGHT_DIR,)"}},
         {0, 0, 26, 0}},
        {"decal mode 3",
         [](CMaterialRes& m) { m.decalMode = 3; },
         false,
         {{0, "opaque(ONLY_NORMALS,)"}, {1, "opaque(FOG,MOOD_COLOR,USE_ALPHA_TEST,BLOCK_SUN_SHAFTS,)"}},
         {5, 9, 0, 0}},
        {"decal mode 2",
         [](CMaterialRes& m) { m.decalMode = 2; },
         false,
         {{1, "opaque(FOG,MOOD_COLOR,ALPHA_BLEND,BLOCK_SUN_SHAFTS,)"}},
         {0, 10, 0, 0}},
        {"local shadow, instanced",
         [](CMaterialRes& m) {
             // The local shadow flag brings in pass 3, with its LINEAR_Z name and list 27. With
             // dissolve off, bindings 4 to 6 stay empty.
             m.flags |= MATERIAL_SHADOW_CASTER_LOCAL;
             m.flags2 |= MATERIAL_INSTANCING;
             m.dissolveMode = 0;
         },
         false,
         {{0, "opaque(ONLY_NORMALS,)"},
          {1, n1 + ")"},
          {2, "shadow(BIAS_LIGHT_DIR,)"},
          {3, "shadow(LINEAR_Z,)"},
          {8, "opaque(ONLY_NORMALS,INSTANCING)"},
          {9, n1 + "INSTANCING)"},
          {10, "shadow(BIAS_LIGHT_DIR,INSTANCING)"},
          {11, "shadow(LINEAR_Z,INSTANCING)"}},
         {3, 8, 26, 27}},
        {"weapon, unlit",
         [](CMaterialRes& m) {
             // WEAPON appears in the pass 0 name only. The shadow pass keeps its name although its
             // render list is 0, so a name does not imply a list.
             m.specialRenderMode = 1;
             m.flags &= uint8_t(~MATERIAL_LIGHTING);
         },
         false,
         {{0, "opaque(ONLY_NORMALS,WEAPON,NO_LIGHTING,)"},
          {1, "opaque(FOG,MOOD_COLOR,BLOCK_SUN_SHAFTS,NO_LIGHTING,)"},
          {2, "shadow(BIAS_LIGHT_DIR,)"}},
         {1, 6, 0, 0}},
    };
    for (const NameCase& c : cases) {
        const auto built = BuildNames(c.setup, c.skinned);
        EXPECT_FALSE(built.names.forwardLit) << c.label;
        // Goes through all bindings, not just the listed ones, so a name the case does not expect
        // fails against the empty string.
        for (uint32_t i = 0; i < kChunkBindingCount; ++i) {
            const auto expected = c.bindings.find(i);
            EXPECT_STREQ(built.names.bindings[i].c_str(), expected == c.bindings.end() ? "" : expected->second.c_str())
                << c.label << ", binding " << i;
        }
        for (uint32_t pass = 0; pass < 4; ++pass) {
            EXPECT_EQ(built.chunk.renderList[pass], c.lists[pass]) << c.label << ", pass " << pass;
        }
    }
}

TEST(ChunkShaderNamesTest, ForwardLitFamiliesGetTheSixteenNameTable) {
    const auto lit = BuildNames([](CMaterialRes& m) { SetText(m, "Name", "translucent"); }, false);
    ASSERT_TRUE(lit.names.forwardLit);
    // The column is the light count. In the row, 1 adds AMBIENT_CUBE and 2 adds NO_LIGHTING, so
    // row 3 has both.
    EXPECT_STREQ(lit.names.forward[1][2].c_str(), "translucent(FOG,MOOD_COLOR,AMBIENT_CUBE,FORWARD_LIGHT4_CNT=2)");
    EXPECT_STREQ(lit.names.forward[0][0].c_str(), "translucent(FOG,MOOD_COLOR,FORWARD_LIGHT4_CNT=0)");
    EXPECT_STREQ(lit.names.forward[3][3].c_str(),
                 "translucent(FOG,MOOD_COLOR,AMBIENT_CUBE,NO_LIGHTING,FORWARD_LIGHT4_CNT=3)");
    EXPECT_EQ(lit.chunk.passFlags[0], CHUNK_FLAG_FORWARD_LIT | CHUNK_FLAG_ALPHA_BLEND);
    EXPECT_EQ(lit.chunk.renderList[0], 13u);
    // A forward-lit material uses the table alone; every ordinary binding stays empty.
    for (const String& name : lit.names.bindings) {
        EXPECT_TRUE(name.IsEmpty());
    }
    // Another family: always MOOD_COLOR and forward lit, whatever its switches; refraction instead of blending.
    const auto water = BuildNames(
        [](CMaterialRes& m) {
            SetText(m, "Name", "water");
            SetText(m, "CustomParams", "USE_REFRACTION");
            m.flags &= uint8_t(~(MATERIAL_MOOD_COLOR_RECEIVER | MATERIAL_LIGHTING));
        },
        false);
    ASSERT_TRUE(water.names.forwardLit);
    // MOOD_COLOR comes before FOG here, the reverse of the translucent family.
    EXPECT_STREQ(water.names.forward[2][1].c_str(),
                 "water(MOOD_COLOR,FOG,USE_REFRACTION,NO_LIGHTING,FORWARD_LIGHT4_CNT=1)");
    EXPECT_EQ(water.chunk.passFlags[0], CHUNK_FLAG_FORWARD_LIT | CHUNK_FLAG_REFRACTION);
}

TEST(ChunkShaderNamesTest, StencilCullAndWindValues) {
    const auto plain = BuildNames([](CMaterialRes&) {}, false);
    // Indexed by pass. Only pass 0 has a reference value, and only passes 0 and 1 have a mask.
    const uint8_t refs[4] = {3, 0, 0, 0}, ops[4] = {3, 1, 1, 1}, masks[4] = {2, 2, 0, 0};
    const int32_t culls[4] = {1, 1, 1, 2};
    for (uint32_t pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(plain.chunk.stencilRef[pass], refs[pass]) << pass;
        EXPECT_EQ(plain.chunk.stencilPassOp[pass], ops[pass]) << pass;
        EXPECT_EQ(plain.chunk.stencilMask[pass], masks[pass]) << pass;
        EXPECT_EQ(plain.chunk.cullMode[pass], culls[pass]) << pass;
    }
    const auto xray = BuildNames(
        [](CMaterialRes& m) {
            // Together these settings move the pass 0 stencil reference from 3 to 2, the pass 1
            // reference from 0 to 4 and the pass 1 operation from 1 to 3.
            m.specialRenderMode = 3;
            m.cullTest = 0;
            m.flags &= uint8_t(~MATERIAL_LIGHTING);
            SetText(m, "CustomParams", "USE_WIND");
            m.windMultiplier = 2.0f;
            m.windDirection[0] = 0.0f;
            m.windDirection[1] = 1.0f;
            m.flags |= MATERIAL_WIND_DIRECTION;
        },
        false);
    EXPECT_EQ(xray.chunk.stencilRef[0], 2);
    EXPECT_EQ(xray.chunk.stencilRef[1], 4);
    EXPECT_EQ(xray.chunk.stencilPassOp[1], 3);
    EXPECT_EQ(xray.chunk.cullMode[0], 0);
    EXPECT_STREQ(xray.names.bindings[0].c_str(), "opaque(ONLY_NORMALS,XRAY_BLOCKER,NO_LIGHTING,USE_WIND,)");
    // USE_WIND reaches the shadow name too, because wind moves the shape; XRAY_BLOCKER and
    // NO_LIGHTING do not.
    EXPECT_STREQ(xray.names.bindings[2].c_str(), "shadow(BIAS_LIGHT_DIR,USE_WIND,)");
    for (uint32_t pass = 0; pass < 4; ++pass) {
        // Compared for equality, so each pass must carry the two wind flags and no others.
        EXPECT_EQ(xray.chunk.passFlags[pass], CHUNK_FLAG_WIND | CHUNK_FLAG_WIND_DIRECTION) << pass;
    }
    EXPECT_FLOAT_EQ(xray.chunk.windMultiplier, 2.0f);
    // The stored direction is already scaled by the multiplier: 1 times 2 gives 2. Code that
    // multiplies it again would apply the factor twice.
    EXPECT_FLOAT_EQ(xray.chunk.windDirection.y, 2.0f);
    EXPECT_FLOAT_EQ(xray.chunk.windDirection.z, 0.0f);
}
