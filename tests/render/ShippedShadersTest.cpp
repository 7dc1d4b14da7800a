// Every shipped shader family compiles in every permutation the engine asks for, and its sampler blocks
// name samplers it has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../SanitizerRuntime.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/ChunkShaderNames.h"
#include "render/RenderRecords.h"
#include "render/ShaderRes.h"
#include "render/scene/ParticleRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/MaterialRes.h"

namespace ShippedShadersLocal {

// The permutations the engine names whose family ships a source: the render scene's built-in, primitive and
// Animatix tables, the fonts', the decal builder's and the particle builder's. Families without a source fall back to
// "generic" at run time.
std::vector<std::string> ShippedIds() {
    std::vector<std::string> ids = {"generic",
                                    "font",
                                    "font_out",
                                    "decal(ONLY_NORMALS,USE_ALPHA_TEST)",
                                    "decal(ONLY_NORMALS,USE_ALPHA_TEST,USE_DISPLACEMENT_MAP)",
                                    "decal",
                                    "decal(USE_DISPLACEMENT_MAP)"};
    for (uint32_t i = 0; i < kParticlePermutationCount; ++i) ids.push_back(ParticleShaderName(i).c_str());
    TDynArray<String> engine;
    GetBuiltinShaderIds(engine, true);
    for (const String& id : engine) {
        const std::string text = id.c_str();
        const std::string family = text.substr(0, text.find('('));
        if (g_fileSystem->FileExists(String::Format("data/shaders/%s.glsl", family.c_str()))) {
            ids.push_back(text);
        }
    }
    return ids;
}

}  // namespace ShippedShadersLocal

TEST(ShippedShadersTest, EveryFamilyCompilesInEveryPermutationAndCapsMode) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string root = std::string(IQ_TEST_DATA_DIR) + "/../..";
    ASSERT_EQ(chdir(root.c_str()), 0);
    CFileSystem* saved = g_fileSystem;
    auto fileSystem = std::make_unique<CFileSystem>(root.c_str(), "");
    g_fileSystem = fileSystem.get();
    const int32_t savedHwDepth = r_caps_hw_depth.intValue;
    r_caps_hw_depth.SetInt(1);

    const std::vector<std::string> ids = ShippedShadersLocal::ShippedIds();
    // The families of the primitive and Animatix tables at least; later families join through their tables.
    EXPECT_GE(ids.size(), 3u + 3u + 33u + 64u + 8u);
    // The post-processing and composition families ship every permutation the passes bind.
    std::map<std::string, size_t> permutations;
    for (const std::string& id : ids) {
        ++permutations[id.substr(0, id.find('('))];
    }
    const std::map<std::string, size_t> passes = {{"ppToneMapping", 129},
                                                  {"ppGlowSource", 1},
                                                  {"ppBlur", 1},
                                                  {"ppDOF", 4},
                                                  {"ppChromaticAberration", 1},
                                                  {"ppRadialBlur", 1},
                                                  {"sshCreateMask", 2},
                                                  {"sshCreate", 1},
                                                  {"fxaa", 1},
                                                  {"downsample", 1},
                                                  {"fillStencil", 2},
                                                  {"refractionCompose", 1},
                                                  {"sunBillboard", 1},
                                                  {"deferredLight", 227},
                                                  {"deferredParticleLight", 1},
                                                  {"flare", 193}};
    for (const auto& [family, count] : passes) {
        EXPECT_EQ(permutations[family], count) << family;
    }
    // Each block of a family's .cfg must name a pixel sampler of one of its permutations.
    std::map<std::string, std::set<std::string>> samplers;
    const bool supports[3][2] = {{true, false}, {false, true}, {false, false}};
    // Under the sanitizers, where the compiler's own allocations make each compile several times slower, every
    // name compiles in one caps mode, the modes taken in turn: each name and each mode still goes through the
    // whole compile and table read, and the optimised build compiles every name in every mode.
    const bool everyMode = !UnderSanitizer();
    for (size_t index = 0; index < ids.size(); ++index) {
        const char* id = ids[index].c_str();
        for (uint32_t mode = 0; mode < 3; ++mode) {
            if (!everyMode && mode != index % 3) continue;
            SetShaderDepthFormatSupport(supports[mode][0], supports[mode][1]);
            SCOPED_TRACE(std::string(id) + " in caps mode " + std::to_string(mode));
            CShaderRes shader{String(id)};
            ShaderByteCodePair pair;
            std::string errors;
            ASSERT_TRUE(shader.Compile(pair, &errors)) << errors;

            std::vector<gfx::ShaderConstant> table;
            ASSERT_TRUE(gfx::ReadConstantTable(pair.psData.Data(), pair.psSize(), table));
            std::set<std::string>& names = samplers[shader.name.c_str()];
            for (const gfx::ShaderConstant& constant : table) {
                if (constant.registerSet == gfx::REGSET_SAMPLER) names.insert(constant.name);
            }
        }
    }
    for (const auto& [family, names] : samplers) {
        TDynArray<CFileSystem::CSimpleINISection> sections;
        g_fileSystem->LoadSimpleINI(sections, String::Format("data/shaders/%s.cfg", family.c_str()));
        for (const CFileSystem::CSimpleINISection& section : sections) {
            EXPECT_TRUE(names.count(section.name.c_str()))
                << family << ": block [" << section.name.c_str() << "] names no sampler";
        }
    }

    SetShaderDepthFormatSupport(false, false);
    r_caps_hw_depth.SetInt(savedHwDepth);
    g_fileSystem = saved;
    fileSystem.reset();
    ASSERT_EQ(chdir(cwd), 0);
}

// The mesh families compile every name a chunk's material makes: the demo's material and the fixtures' kinds
// (lit and unlit, skinned, weapon and x-ray, decals, alpha test, wind, dissolves, instancing, translucents with
// fog, refraction and forward lights), in every caps mode.
TEST(ShippedShadersTest, MeshFamiliesCompileForEveryChunkMaterial) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string root = std::string(IQ_TEST_DATA_DIR) + "/../..";
    ASSERT_EQ(chdir(root.c_str()), 0);
    CFileSystem* saved = g_fileSystem;
    auto fileSystem = std::make_unique<CFileSystem>(root.c_str(), "");
    g_fileSystem = fileSystem.get();

    using Setup = void (*)(CMaterialRes&);
    const Setup setups[] = {
        [](CMaterialRes&) {},
        [](CMaterialRes& m) {
            m.dissolveMode = 2;
            m.flags2 |= MATERIAL_INSTANCING;
        },
        [](CMaterialRes& m) {
            m.flags &= uint8_t(~(MATERIAL_LIGHTING | MATERIAL_FOG_RECEIVER));
            m.specialRenderMode = 1;
        },
        [](CMaterialRes& m) {
            m.specialRenderMode = 3;
            m.flags |= MATERIAL_SHADOW_CASTER_LOCAL;
        },
        [](CMaterialRes& m) {
            m.textParameters.Set(String("CustomParams"),
                                 String("USE_ALPHA_TEST,USE_WIND,USE_BASE_UV_SCROLL,USE_GEOMETRY_DISTORTION"));
            m.flags |= MATERIAL_SHADOW_CASTER_LOCAL;
            m.flags2 |= MATERIAL_INSTANCING;
        },
        [](CMaterialRes& m) { m.decalMode = 3; },
        [](CMaterialRes& m) { m.decalMode = 2; },
        [](CMaterialRes& m) { m.textParameters.Set(String("Name"), String("translucent")); },
        [](CMaterialRes& m) {
            m.textParameters.Set(String("Name"), String("translucent"));
            m.textParameters.Set(String("CustomParams"), String("USE_REFRACTION"));
            m.blendMode = 1;
            m.flags &= uint8_t(~MATERIAL_LIGHTING);
            m.flags2 |= MATERIAL_INSTANCING;
        },
        [](CMaterialRes& m) {
            m.textParameters.Set(String("Name"), String("translucent"));
            m.flags &= uint8_t(~MATERIAL_LIGHTING);
            m.specialRenderMode = 7;
        },
    };
    std::set<std::string> names;
    for (Setup setup : setups) {
        for (bool skinned : {false, true}) {
            CMaterialRes material(String("test"));
            material.ApplyDefaults();
            setup(material);
            CMeshMetaInfo chunk;
            chunk.passFlags[0] = skinned ? CHUNK_FLAG_SKINNED : 0;
            ChunkShaderNames built;
            BuildChunkShaderNames(material, chunk, &built);
            for (const String& name : built.bindings) {
                if (!name.IsEmpty()) names.insert(name.c_str());
            }
            for (const auto& row : built.forward) {
                for (const String& name : row) {
                    if (!name.IsEmpty()) names.insert(name.c_str());
                }
            }
        }
    }
    // The demo's fallback material.
    CMaterialRes generic(String("data/materials/generic"));
    ASSERT_TRUE(generic.Load());
    CMeshMetaInfo genericChunk;
    ChunkShaderNames genericNames;
    BuildChunkShaderNames(generic, genericChunk, &genericNames);
    for (const String& name : genericNames.bindings) {
        if (!name.IsEmpty()) names.insert(name.c_str());
    }
    EXPECT_TRUE(names.count("opaque(ONLY_NORMALS,)"));
    EXPECT_TRUE(names.count("shadow(LINEAR_Z,)"));
    EXPECT_TRUE(names.count("translucent(FOG,MOOD_COLOR,FORWARD_LIGHT4_CNT=3)"));
    EXPECT_GE(names.size(), 60u);

    const bool supports[3][2] = {{true, false}, {false, true}, {false, false}};
    for (const std::string& id : names) {
        for (uint32_t mode = 0; mode < 3; ++mode) {
            SetShaderDepthFormatSupport(supports[mode][0], supports[mode][1]);
            SCOPED_TRACE(id + " in caps mode " + std::to_string(mode));
            CShaderRes shader{String(id.c_str())};
            ShaderByteCodePair pair;
            std::string errors;
            EXPECT_TRUE(shader.Compile(pair, &errors)) << errors;
        }
    }
    SetShaderDepthFormatSupport(false, false);
    g_fileSystem = saved;
    fileSystem.reset();
    ASSERT_EQ(chdir(cwd), 0);
}
