// The built-in render resources: the permutation tables' names and slots, the fetch and the release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneServices.h"
#include "texgen/TexGen.h"

namespace BuiltinResourcesTestLocal {

// Packs the table index as 128 per type, 32 per subtype and the flags in the low five bits: type
// 1, subtype 2, flags 0x13 gives 6 * 32 + 19 = 211. A rejected combination comes back as an empty
// string.
std::string LightName(uint32_t type, uint32_t subtype, uint32_t flags) {
    String name;
    return GetDeferredLightShaderName((type * 4 + subtype) * 32 + flags, &name) ? name.c_str() : "";
}

TEST(BuiltinShaderNames, DeferredLightTableKeepsTheAllowedCombinations) {
    uint32_t perType[7] = {};
    for (uint32_t i = 0; i < kDeferredLightShaderCount; ++i) {
        // With a null name the call only reports whether the combination is allowed, and the bool
        // adds 0 or 1. Each type spans 4 subtypes of 32 flag sets, hence the division by 128.
        perType[i / 128] += GetDeferredLightShaderName(i, nullptr);
    }
    // These add up to 225, the light share of the id count in the next test.
    const uint32_t expected[7] = {112, 48, 8, 8, 24, 24, 1};
    for (uint32_t t = 0; t < 7; ++t) EXPECT_EQ(perType[t], expected[t]) << "type " << t;
    EXPECT_EQ(LightName(6, 0, 0), "deferredLight(AMBIENT_CUBE,)");
    EXPECT_EQ(LightName(1, 2, 0x13),
              "deferredLight(SPOTLIGHT,SUBTYPE_HEMISPHERICAL,DYNAMIC_SHADOWS,DYNAMIC_SHADOW_FILTERING,PROJECTOR,)");
    EXPECT_EQ(LightName(0, 0, 0), "deferredLight(POINT,)");
    EXPECT_EQ(LightName(1, 0, 0x8), "");   // spot shadows only for points
    EXPECT_EQ(LightName(0, 0, 0x10), "");  // filtering needs shadows
    // Filtering is accepted without DYNAMIC_SHADOWS here because bit 0x8 adds SPOTSHADOWS; with
    // 0x10 alone the combination is rejected.
    EXPECT_EQ(LightName(0, 0, 0x18), "deferredLight(POINT,DYNAMIC_SHADOW_FILTERING,SPOTSHADOWS,)");
    EXPECT_EQ(LightName(4, 0, 0x4), "");
}

TEST(BuiltinShaderNames, ToneMappingFlareRainAndLightningTables) {
    String name;
    uint32_t toneCount = 0;
    for (uint32_t i = 0; i < kToneMappingShaderCount; ++i) toneCount += GetToneMappingShaderName(i, nullptr);
    // 129 fits index 0 plus the 128 odd indices up to 255. Index 0 is the single variant with
    // post-processing off, and an even index such as 2, which asks for an effect without bit 0, is
    // rejected.
    EXPECT_EQ(toneCount, 129u);
    ASSERT_TRUE(GetToneMappingShaderName(0, &name));
    EXPECT_STREQ(name.c_str(), "ppToneMapping(POST_PROCESS_OFF,)");
    ASSERT_TRUE(GetToneMappingShaderName(1, &name));
    EXPECT_STREQ(name.c_str(), "ppToneMapping()");
    EXPECT_FALSE(GetToneMappingShaderName(2, &name));
    // All eight bits are set but only seven defines appear, since bit 0 adds none of its own;
    // index 1 likewise gives an empty list.
    ASSERT_TRUE(GetToneMappingShaderName(255, &name));
    EXPECT_STREQ(name.c_str(), "ppToneMapping(VIGNETTE,NOISE,DOF,SUN_SHAFTS,SHARPEN,GLOW,COLOR_GRADING,)");
    // The blend mode counts in steps of 64 above six flag bits, so 64 + 0x3F is mode 1 with every
    // flag, and 128 is mode 2 with none. The match is exact, down to the comma that follows MUL
    // but not NOISE2.
    EXPECT_STREQ(GetFlareShaderName(64 + 0x3F).c_str(),
                 "flare(BLEND_MODE_ADD,SOFT,OCCLUSION_FLARE,NOISE_ADD,NOISE,NOISE2_ADD,NOISE2)");
    EXPECT_STREQ(GetFlareShaderName(128).c_str(), "flare(BLEND_MODE_MUL,)");
    EXPECT_STREQ(GetRainBoxShaderName(0).c_str(), "rainBox()");
    EXPECT_STREQ(GetRainBoxShaderName(3).c_str(), "rainBox(FALL,SPLASH,)");
    EXPECT_STREQ(GetLightningShaderName(3).c_str(), "lightning(SOFT,BLEND_MODE_ADD,)");

    TDynArray<String> ids;
    GetBuiltinShaderIds(ids, false);
    // Rejected combinations must not appear in the list: the light and tone mapping shares are the
    // accepted counts, 225 and 129, not the table sizes.
    EXPECT_EQ(ids.Count(), 225u + 1u + 129u + 192u + 4u + 4u + 24u + 2u);
    // The fetch order starts with the light table (flags outermost, type innermost), then tone mapping, then the
    // item loop's two shaders.
    EXPECT_STREQ(ids[0].c_str(), "deferredLight(POINT,)");
    // The second id is table index 128 (type 1, subtype 0, no flags), so a position in this list
    // is not a slot number in the light table.
    EXPECT_STREQ(ids[1].c_str(), "deferredLight(SPOTLIGHT,)");
    EXPECT_STREQ(ids[ids.Count() - 3].c_str(),
                 "ppToneMapping(VIGNETTE,NOISE,DOF,SUN_SHAFTS,SHARPEN,GLOW,COLOR_GRADING,)");
    EXPECT_STREQ(ids[ids.Count() - 2].c_str(), "refractionCompose");
    EXPECT_STREQ(ids[ids.Count() - 1].c_str(), "sunBillboard");
    std::set<std::string> distinct;
    for (const String& id : ids) distinct.insert(id.c_str());
    // The set drops repeats, so equal sizes mean that no two permutations share an id.
    EXPECT_EQ(distinct.size(), ids.Count());
}

// A renderer without a device over copies of the shipped shaders.
TEST(BuiltinResources, FetchFillsTheSlotsAndReleaseEmptiesThemOnce) {
    TempFolder folder;
    const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
    for (const char* sub : {"shaders", "textures"}) {
        folder.MakeFolder(std::string("data/") + sub);
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / sub)) {
            std::ifstream file(entry.path(), std::ios::binary);
            folder.WriteFile(std::string("data/") + sub + "/" + entry.path().filename().string(),
                             std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
        }
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // From here until the directory is restored at the end, relative paths resolve inside the
    // temporary copy.
    ASSERT_EQ(chdir(folder.Root().c_str()), 0);
    CFileSystem* savedFileSystem = g_fileSystem;
    auto fileSystem = std::make_unique<CFileSystem>(folder.Root().c_str(), "");
    g_fileSystem = fileSystem.get();
    TDynArray<String> extensions;
    // The extension list ends with a null pointer.
    for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
        extensions.Add(String(*e));
    }
    // The name map is built once the copied files are in place and before any resource is created.
    fileSystem->BuildNameMap(extensions, fileSystem->GetDataFolder());
    CRenderer* savedRenderer = g_renderer;
    auto renderer = std::make_unique<CRenderer>();
    g_renderer = renderer.get();

    renderer->CreateBuiltinResources();
    // This is a reference, not a copy, so the checks after the release see the emptied slots.
    const BuiltinRenderResources& r = g_builtinRenderResources;
    for (uint32_t i = 0; i < kBuiltinTextureCount; ++i) {
        EXPECT_NE(r.textures[i], nullptr) << kBuiltinTextureNames[i];
        // The scene's table must hold the very same pointers as the resource struct, not second
        // copies of the textures.
        EXPECT_EQ(g_sceneBuiltinTextures[i], r.textures[i]);
    }
    // The deferred lights ship their own shaders: slot 0 and the first of type 6 are two programs.
    ASSERT_NE(r.deferredLight[0], nullptr);
    EXPECT_NE(r.deferredLight[(6 * 4 + 0) * 32], r.deferredLight[0]);
    // Type 6 has a single allowed combination, at index 768. Subtype 1 lands on index 800, which
    // the name table rejects, so its slot stays null, as does tone mapping slot 2 below.
    EXPECT_EQ(r.deferredLight[(6 * 4 + 1) * 32], nullptr);
    EXPECT_EQ(r.toneMapping[2], nullptr);
    ASSERT_NE(r.rgbVideo[1], nullptr);
    EXPECT_STREQ(r.rgbVideo[1]->name.c_str(), "video");
    // The slot's shader has the plain name "video" and is still a separate object from r.video.
    EXPECT_NE(r.rgbVideo[1], r.video);
    ASSERT_NE(r.sunBillboard, nullptr);
    EXPECT_EQ(GetSceneBuiltinShader(SCENE_SHADER_SUN_BILLBOARD), r.sunBillboard);
    EXPECT_STREQ(r.sunBillboard->name.c_str(), "sunBillboard");
    ASSERT_NE(r.refractionCompose, nullptr);
    EXPECT_EQ(GetSceneBuiltinShader(SCENE_SHADER_REFRACTION_COMPOSE), r.refractionCompose);
    EXPECT_STREQ(r.refractionCompose->name.c_str(), "refractionCompose");
    EXPECT_EQ(renderer->flareOcclusionShader, uint32_t(r.flareOcclusion->deviceHandle));
    // The count has to be read before the release, which sets r.video to null.
    const int32_t videoRefs = r.video->GetRefCount();
    ReleaseSceneBuiltinResources();
    EXPECT_EQ(r.video, nullptr);
    EXPECT_EQ(r.deferredLight[0], nullptr);
    EXPECT_EQ(g_sceneBuiltinShaders[0], nullptr);
    EXPECT_EQ(g_sceneBuiltinTextures[0], nullptr);
    EXPECT_GT(videoRefs, 0);
    ReleaseSceneBuiltinResources();  // nothing left to release

    // The managers drop their shaders and textures while the renderer and file system still exist.
    // Each global is then put back before its object is destroyed, so it never points at a dead
    // one.
    g_shaderManager.DestroyAll();
    g_textureManager.DestroyAll();
    g_renderer = savedRenderer;
    renderer.reset();
    g_fileSystem = savedFileSystem;
    fileSystem.reset();
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace BuiltinResourcesTestLocal

namespace BuiltinResourcesTestLocal {

// The committed built-in textures are what texgen makes (regenerate with: texgen data).
TEST(BuiltinTextures, CommittedImagesMatchTheGenerator) {
    const std::filesystem::path textures = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "textures";
    const std::vector<texgen::BuiltinImage> images = texgen::MakeBuiltinImages();
    ASSERT_EQ(images.size(), 5u);
    for (const texgen::BuiltinImage& image : images) {
        SCOPED_TRACE(image.name);
        std::ifstream file(textures / (image.name + ".png"), std::ios::binary);
        // The braces matter: with parentheses this would declare a function instead of reading the
        // file.
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        gfx::DecodedImage decoded;
        // Decoded pixels are compared rather than file bytes, so a PNG compressed differently
        // still matches.
        ASSERT_TRUE(gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &decoded));
        // The sizes must agree before the memcmp below, which takes its length from the generated
        // image at four bytes per pixel and would otherwise read past a smaller decoded one.
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(std::memcmp(decoded.Level(0, 0).data(), image.pixels.data(), image.pixels.size() * 4), 0);
    }
}

}  // namespace BuiltinResourcesTestLocal
