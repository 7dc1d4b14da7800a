// The texture audit over meshes that really load: a requested mesh binds its material's textures, the renderer
// writes their thumbnails, and the report then counts them as used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/ShaderTestFixture.h"
#include "app/TextureAudit.h"
#include "platform/gfx/ImageCodec.h"
#include "render/GeometryRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"
#include "resources/MaterialRes.h"

namespace TextureAuditMeshTestLocal {

// A shader family with one sampler, "Diffuse".
constexpr const char* kFamily = R"(#version 450 core
#ifdef VERTEX_SHADER
layout(location = 0) uniform mat4 ViewProjection;
layout(location = 0) in vec3 inPosition;
void vs_main() {
    gl_Position = vec4(inPosition, 1.0) * ViewProjection;
}
#endif
#ifdef PIXEL_SHADER
layout(binding = 2) uniform sampler2D Diffuse;
layout(location = 0) out vec4 outColor;
void ps_main() {
    outColor = texture(Diffuse, vec2(0.5));
}
#endif
)";

// Mesh requests run here through the global resource managers: SetUp lays out a shader, a material
// and four textures, a test adds its meshes and calls Index, and the report then requests them.
// Whatever got loaded stays in those managers until TearDown empties them.
class TextureAuditMeshTest : public ShaderTestFixture {
protected:
    void SetUp() override {
        ShaderTestFixture::SetUp();
        // A fresh value replaces whatever an earlier test left in this global.
        g_renderSceneResources = RenderSceneResources();
        m_folder.MakeFolder("data/textures/level");
        m_folder.MakeFolder("data/materials");
        m_folder.WriteFile("data/materials/generic.mat", "[Shader]\nName = \"auditfx\"\n[Options]\n");
        WriteShader("auditfx.glsl", kFamily);
        // "generic" lies outside the level folder, so a report on "level" does not list it;
        // "unused" lies inside, and no mesh names it.
        for (const char* texture : {"generic", "level/bark", "level/moss", "level/unused"}) {
            WritePng(std::string("data/textures/") + texture + ".png");
        }
    }
    void TearDown() override {
        // Users go before what they use: meshes first, then materials, textures and shaders, all
        // ahead of the base fixture's own teardown.
        g_geometryManager.DestroyAll();
        g_skinnedMeshManager.DestroyAll();
        g_materialManager.DestroyAll();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        ShaderTestFixture::TearDown();
    }
    void WritePng(const std::string& relative) {
        // 64 x 64 pixels of four bytes give 16384 bytes, each 0x40. A failed ASSERT below returns
        // from this helper only, not from SetUp.
        std::vector<uint8_t> pixels(size_t(64) * 64 * 4, 0x40);
        std::vector<uint8_t> png;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 64, 64, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(relative), png));
    }
    // Call it after the test has written its files, so that the remount and the name map see them.
    // The extension list has no count; a null pointer ends it.
    void Index() {
        RemountFiles();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }
};

TEST_F(TextureAuditMeshTest, TheTexturesOfARequestedMeshCountAsUsed) {
    m_folder.WriteFile("data/meshes/level/materials/tree.mat", "[Shader]\nName = \"auditfx\"\n");
    // Both chunks share the material "tree", but each sets its own Diffuse, so one mesh request
    // has to bring in two textures.
    m_folder.WriteFile("data/meshes/level/tree.meta",
                       "[Geometry]\nVertices = 3\nIndices = 3\n"
                       "[Chunk]\nMaterial = \"tree\"\nDiffuse = \"bark\"\nPrimCount = 1\n"
                       "[Chunk]\nMaterial = \"tree\"\nDiffuse = \"moss\"\nPrimCount = 1\n");
    // The sizes follow the meta file: 3 vertices of 32 bytes and 3 indices of 2 bytes make 102,
    // and 8 more bytes give 110.
    m_folder.WriteFile("data/meshes/level/tree.qlm", std::string(3 * 32 + 3 * 2 + 8, '\0'));
    // A skinned mesh that does not load is skipped.
    m_folder.WriteFile("data/meshes/level/walker.hkx", "not a packfile");
    Index();
    // With no thumbnail before the report, the ones found afterwards must come from the report's
    // own mesh request.
    EXPECT_FALSE(m_folder.Exists("data/thumbs/bark.thumb"));

    ASSERT_TRUE(WriteTextureReport(String("meshes"), String("level")));  // "tex_report meshes level"
    EXPECT_TRUE(m_folder.Exists("data/thumbs/bark.thumb")) << "requesting the mesh loaded its textures";
    EXPECT_TRUE(m_folder.Exists("data/thumbs/moss.thumb"));
    // A line is a backslash, the file name and its dot, with the extension cut off.
    EXPECT_EQ(m_folder.ReadFile("textures_unused.txt"), "\\unused.\n") << "bark and moss are the tree's";
    EXPECT_EQ(m_folder.ReadFile("textures_missing.txt"), "");
}

}  // namespace TextureAuditMeshTestLocal
