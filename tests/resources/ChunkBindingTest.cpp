// Chunk material binding: the material search, merged parameters, textures and constants from compiled
// shaders, dependencies and run ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/ShaderTestFixture.h"
#include "platform/gfx/ImageCodec.h"
#include "render/GeometryRes.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/MaterialRes.h"

namespace ChunkBindingTestLocal {

// A family with a sampler, a "<sampler>Size" constant in both stages and one plain constant per stage.
constexpr const char* kBindingFamily = R"(#version 450 core
#ifdef VERTEX_SHADER
layout(location = 0) uniform mat4 ViewProjection;
layout(location = 20) uniform vec4 Wind = vec4(1.0, 2.0, 3.0, 4.0);
layout(location = 21) uniform vec4 DiffuseSize = vec4(0.0, 0.0, 0.0, 0.0);
layout(location = 0) in vec3 inPosition;
void vs_main() {
    gl_Position = vec4(inPosition, 1.0) * ViewProjection + Wind + DiffuseSize;
}
#endif
#ifdef PIXEL_SHADER
layout(location = 8) uniform vec4 Tint = vec4(0.5, 0.25, 1.0, 2.0);
layout(location = 9) uniform vec4 DiffuseSize = vec4(0.0, 0.0, 0.0, 0.0);
layout(binding = 2) uniform sampler2D Diffuse;
layout(location = 0) out vec4 outColor;
void ps_main() {
    outColor = texture(Diffuse, vec2(0.5)) * Tint * DiffuseSize.z;
}
#endif
)";

// Checks what the chunks of a mesh bind when it is loaded through g_geometryManager: materials,
// textures, shader constants, run ids and references. SetUp writes a shader family, a generic
// material and four textures; each test adds its own material and mesh files. Index must run after
// the last file is written and before the first Get, since it is what makes the files findable.
// The resource managers are global, so TearDown empties them before the next test.
class ChunkBindingTest : public ShaderTestFixture {
protected:
    void SetUp() override {
        ShaderTestFixture::SetUp();
        // Replaces the global scene resources with a fresh set, so nothing left by an earlier test
        // takes part in the binding.
        g_renderSceneResources = RenderSceneResources();
        m_folder.MakeFolder("data/textures");
        m_folder.MakeFolder("data/materials");
        m_folder.WriteFile("data/materials/generic.mat", "[Shader]\nName = \"bindfx\"\n[Options]\n");
        WriteShader("bindfx.glsl", kBindingFamily);
        // The size is not square, so swapped width and height would show, and both sides are
        // powers of two, so their reciprocals are exact floats.
        for (const char* texture : {"generic", "wall", "floor", "crack"}) {
            WritePng(std::string("data/textures/") + texture + ".png", 512, 256);
        }
    }
    void TearDown() override {
        // Meshes go first because their chunks hold references to the materials, textures and
        // shaders destroyed after them.
        g_geometryManager.DestroyAll();
        g_materialManager.DestroyAll();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        ShaderTestFixture::TearDown();
    }
    // Fills every byte with 0x40, four bytes per pixel; the tests look only at size and name. A
    // failed ASSERT leaves just this helper, and the calling test goes on.
    void WritePng(const std::string& relative, uint32_t width, uint32_t height) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x40);
        std::vector<uint8_t> png;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), width, height, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(relative), png));
    }
    // Remounts the files written so far and indexes the textures by their bare names.
    void Index() {
        // The remount comes first so that the name map is built from a file system that already
        // has the new files.
        RemountFiles();
        TDynArray<String> extensions;
        // The extension list ends with a null pointer.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }
    // Returns null when the register has no value, so callers assert before they read. The pointer
    // refers into the array and holds only while the array is unchanged.
    static const Vec4* FindConstant(const TDynArray<CMeshMetaInfo::CConstantValue, TChunkAllocator>& values,
                                    uint32_t reg) {
        for (const auto& entry : values) {
            if (entry.registerIndex == reg) {
                return &entry.value;
            }
        }
        return nullptr;
    }
};

}  // namespace ChunkBindingTestLocal

using ChunkBindingTestLocal::ChunkBindingTest;

TEST_F(ChunkBindingTest, MaterialSearchClimbsTheFolderTree) {
    m_folder.WriteFile("a/materials/m.mat", "[Shader]\nName = \"bindfx\"\n");
    // From a/b the search tries a\b\materials and then a\materials. The first chunk finds "m" at
    // the second try; "none" exists in neither folder.
    m_folder.WriteFile("a/b/mesh.meta", "[Chunk]\nMaterial = \"m\"\n[Chunk]\nMaterial = \"none\"\n");
    m_folder.WriteFile("solo.meta", "[Chunk]\nMaterial = \"m\"\n");
    Index();
    CGeometryRes* mesh = g_geometryManager.Get(String("a/b/mesh"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->chunks[0].material, nullptr);
    EXPECT_STREQ(mesh->chunks[0].material->name.c_str(), "a\\materials\\m");
    EXPECT_EQ(mesh->chunks[1].material, g_materialManager.defaultResource) << "the last candidate's default stays";
    // The default was got three times (a/b, then a, for "none"; a/b for "m") and released on every failed try.
    EXPECT_EQ(g_materialManager.defaultResource->GetRefCount(), 1);
    // The failed first candidate keeps an entry in the manager, which lets the test see that this
    // path was tried.
    EXPECT_NE(g_materialManager.resources.FindValue(String("a\\b\\materials\\m")), nullptr);
    CGeometryRes* solo = g_geometryManager.Get(String("solo"));
    ASSERT_NE(solo, nullptr);
    EXPECT_NE(g_materialManager.resources.FindValue(String("\\materials\\m")), nullptr)
        << "no folder: the single candidate starts with the separator";
    solo->Release();
    mesh->Release();
}

TEST_F(ChunkBindingTest, PassBindingsTakeTexturesConstantsAndRunIds) {
    // Tint is set by material and chunk, Wind only by the chunk, and DiffuseSize only by the
    // material, so each checked value tells which source won.
    m_folder.WriteFile("level/materials/stone.mat",
                       "[Shader]\nName = \"bindfx\"\nTint = ( 1, 2, 3, 4 )\nDiffuseSize = ( 9, 9, 9, 9 )\n"
                       "DestroDiffuse = \"crack\"\n");
    std::string meta = "[Geometry]\nVertices = 8\nIndices = 12\n";
    for (const char* texture : {"wall", "wall", "wall", "floor"}) {
        meta += std::string("[Chunk]\nMaterial = \"stone\"\nDiffuse = \"") + texture +
                "\"\nTint = ( 5, 5, 5, 5 )\nWind = 0.5\nPrimCount = 1\n";
    }
    m_folder.WriteFile("level/box.meta", meta);
    Index();
    CGeometryRes* box = g_geometryManager.Get(String("level/box"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetChunkCount(), 4u);
    const CMeshMetaInfo& chunk = box->chunks[0];
    ASSERT_NE(chunk.bindings[0].shaders[0][0], nullptr);
    const CShaderRes* shader = chunk.bindings[0].shaders[0][0];
    EXPECT_STREQ(shader->name.c_str(), "bindfx");
    // The defines are in name order, with the light count last: index 2 here. The [3][3] entry has
    // AMBIENT_CUBE and NO_LIGHTING before the count, which puts NO_LIGHTING at index 3.
    ASSERT_EQ(shader->defines.Count(), 3u);
    EXPECT_STREQ(shader->defines[2].c_str(), "FORWARD_LIGHT4_CNT=0");
    ASSERT_NE(chunk.bindings[0].shaders[3][3], nullptr);
    EXPECT_STREQ(chunk.bindings[0].shaders[3][3]->defines[3].c_str(), "NO_LIGHTING");
    const CMeshMetaInfo::CPassBinding& binding = chunk.bindings[0];
    ASSERT_EQ(binding.textures.Count(), 1u);
    // Stage 2 is the binding of the Diffuse sampler in the shader source. The "DestroDiffuse"
    // texture goes to the same stage, but in the alternate list.
    EXPECT_EQ(binding.textures[0].stage, 2u);
    EXPECT_STREQ(binding.textures[0].texture->name.c_str(), "wall");
    ASSERT_EQ(binding.alternateTextures.Count(), 1u);
    EXPECT_EQ(binding.alternateTextures[0].stage, 2u);
    EXPECT_STREQ(binding.alternateTextures[0].texture->name.c_str(), "crack");

    const Vec4* tint = FindConstant(binding.pixelConstants, 8);
    ASSERT_NE(tint, nullptr);
    EXPECT_FLOAT_EQ(tint->y, 2.0f) << "the material's value wins over the chunk's";
    // The texture size replaces the material's 9s: width, height, then 1/512 = 0.001953125 and
    // 1/256 = 0.00390625.
    const Vec4* size = FindConstant(binding.pixelConstants, 9);
    ASSERT_NE(size, nullptr);
    EXPECT_FLOAT_EQ(size->x, 512.0f);
    EXPECT_FLOAT_EQ(size->y, 256.0f);
    EXPECT_FLOAT_EQ(size->z, 0.001953125f);
    EXPECT_FLOAT_EQ(size->w, 0.00390625f);
    const Vec4* wind = FindConstant(binding.vertexConstants, 20);
    ASSERT_NE(wind, nullptr);
    EXPECT_FLOAT_EQ(wind->x, 0.5f) << "the chunk's own value";
    const Vec4* vertexSize = FindConstant(binding.vertexConstants, 21);
    ASSERT_NE(vertexSize, nullptr);
    EXPECT_FLOAT_EQ(vertexSize->x, 9.0f) << "a vertex constant never takes a texture size";

    // The three chunks with "wall" bind the same things and share run 1; "floor" on the fourth
    // starts run 2.
    std::vector<uint32_t> runIds;
    for (const CMeshMetaInfo& c : box->chunks) {
        runIds.push_back(c.bindings[0].runId);
    }
    EXPECT_EQ(runIds, (std::vector<uint32_t>{1, 1, 1, 2}));
    // Per chunk: the texture, the alternate texture, the material and the sixteen forward-lit shaders.
    EXPECT_EQ(box->dependencies.Count(), 4u * 19u);
    // Taken before the release. The checks below read both the mesh and the material at a count of
    // zero, so they rely on the managers keeping unreferenced resources.
    CMaterialRes* stone = chunk.material;
    box->Release();
    EXPECT_EQ(stone->GetRefCount(), 0) << "the last release gives every dependency back";
    ASSERT_TRUE(box->Reload());
    EXPECT_EQ(stone->GetRefCount(), 0) << "a reload of an unheld mesh holds nothing";
    CGeometryRes* again = g_geometryManager.Get(String("level/box"));
    EXPECT_EQ(again, box);
    // One reference for each of the four chunks.
    EXPECT_EQ(stone->GetRefCount(), 4);
    ASSERT_TRUE(again->Reload());
    EXPECT_EQ(stone->GetRefCount(), 4) << "a reload of a held mesh swaps its references one for one";
    again->Release();
    EXPECT_EQ(stone->GetRefCount(), 0);
}
