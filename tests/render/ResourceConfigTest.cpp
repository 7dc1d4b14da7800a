// data\resource.cfg and the texture class lookup.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/scene/RenderSceneResources.h"

namespace {

// Fixture that gives each test its own temporary working folder and swaps two globals around it:
// g_fileSystem is saved and put back, while g_renderSceneResources is reset to a default value
// before and after. A test that changes any other global has to restore it itself.
class ResourceConfigTest : public ::testing::Test {
protected:
    // The old working folder is recorded before chdir, because TearDown needs it to get back.
    // ASSERT_* ends SetUp early, so m_saved is only filled once both folder calls have succeeded.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data");
        m_saved = g_fileSystem;
        g_renderSceneResources = RenderSceneResources();
    }
    // The global pointer goes back to the saved file system before m_fileSystem is destroyed, so
    // it never points at a freed object. Leaving the temporary folder here also comes before
    // m_folder is destructed, since fixture members outlive TearDown.
    void TearDown() override {
        g_fileSystem = m_saved;
        m_fileSystem.reset();
        g_renderSceneResources = RenderSceneResources();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    // The ofstream is a temporary, so the text is flushed and closed at the end of that statement,
    // before the file system is built and the config is read. The new file system stays installed
    // after the call, so a test can go on using it.
    void Load(const std::string& text) {
        std::ofstream(m_folder.Path("data/resource.cfg"), std::ios::binary) << text;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        LoadResourceConfig();
    }
    // Flattens the classes into one string, so a single comparison checks order, patterns and mip
    // values. Each pattern is followed by a bar, which makes an empty one visible: "chars\" plus
    // an empty pattern prints as (chars\||). The four numbers run together without separators, so
    // tests should stick to single digits.
    static std::string Classes() {
        std::string out;
        for (const TextureClass& c : g_renderSceneResources.textureClasses) {
            out += std::string(c.name.c_str()) + "(";
            for (const String& p : c.patterns) {
                out += std::string(p.c_str()) + "|";
            }
            out += ")" + std::to_string(c.mipSkip[0]) + std::to_string(c.mipSkip[1]) + std::to_string(c.mipSkip[2]) +
                   std::to_string(c.mipSkip[3]) + " ";
        }
        return out;
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_saved = nullptr;
    std::string m_previousFolder;
};

}  // namespace

TEST_F(ResourceConfigTest, SectionsFillPatternsClassesAndQualities) {
    Load(
        "[TextureQuality]\n"
        "World = \"9;9;9;9\"\n"
        "[Textures]\n"
        "NoStream = \"ui\\;fonts\\\"\n"
        "Background = \"sky\\;\"\n"
        "Other = \"x\"\n"
        "[TextureClass]\n"
        "World = \"levels\\;props\\\"\n"
        "Characters = \"chars\\;\"\n"
        "[TextureQuality]\n"
        "World = \"1;2;3;4\"\n"
        "Characters = \"5;6\"\n"
        "Generic = \"7;7;7;7\"\n"
        "Unknown = \"8;8;8;8\"\n");
    const RenderSceneResources& scene = g_renderSceneResources;
    ASSERT_EQ(scene.noStreamPatterns.Count(), 2u);
    EXPECT_STREQ(scene.noStreamPatterns[1].c_str(), "fonts\\");
    ASSERT_EQ(scene.backgroundPatterns.Count(), 2u) << "a trailing ; adds an empty pattern";
    EXPECT_TRUE(scene.backgroundPatterns[1].IsEmpty());
    // Generic appears last although [TextureClass] never lists it, and Unknown, which has only a
    // quality line, creates no class. "5;6" leaves the last two values at 0, hence 5600.
    EXPECT_EQ(Classes(), "World(levels\\|props\\|)1234 Characters(chars\\||)5600 Generic()7777 ")
        << "file order; two numbers set two values; a quality section before the classes changes nothing";

    struct {
        const char* name;
        uint32_t expected;
    } cases[] = {
        {"levels\\a.dds", 0},
        {"chars\\levels\\b.dds", 0},  // the earliest class wins
        {"weapons\\gun.dds", 1},      // Characters' empty pattern takes what World did not
        {"LEVELS\\a.dds", 1},         // case-sensitive
        {"", 2},                      // an empty name matches no pattern
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTextureClass(String(c.name)), c.expected) << c.name;
    }
}

TEST_F(ResourceConfigTest, MissingFileOrClassSectionGivesOneGenericClass) {
    Load("[Textures]\nNoStream = \"ui\\\"\n");
    EXPECT_EQ(Classes(), "Generic()0000 ");
    EXPECT_EQ(GetTextureClass(String("anything")), 0u);
    // Clears the result of the first load, so the Generic class seen below must come from the
    // second one.
    g_renderSceneResources = RenderSceneResources();
    std::remove(m_folder.Path("data/resource.cfg").c_str());
    LoadResourceConfig();
    EXPECT_EQ(Classes(), "Generic()0000 ");
}

TEST(TextureClassTest, LookupEdgeCases) {
    // This test does not use the fixture, so it copies the global resources here and writes them
    // back at the end.
    RenderSceneResources saved = g_renderSceneResources;
    g_renderSceneResources.textureClasses.Resize(3);
    g_renderSceneResources.textureClasses[0].patterns.Add(String("rock"));
    g_renderSceneResources.textureClasses[1].patterns.Add(String("rocky"));
    g_renderSceneResources.textureClasses[2].patterns.Add(String("sand"));
    EXPECT_EQ(GetTextureClass(String("rocky_cliff")), 0u) << "a shorter earlier pattern wins";
    EXPECT_EQ(GetTextureClass(String("sand")), 2u) << "the last class only because nothing matched";
    EXPECT_EQ(GetTextureClass(String("grass")), 2u);
    g_renderSceneResources.textureClasses[1].patterns.Add(String(""));
    EXPECT_EQ(GetTextureClass(String("grass")), 1u) << "an empty pattern matches every non-empty name";
    EXPECT_EQ(GetTextureClass(String("")), 2u);
    // With one class left, the first and the last index are both 0.
    g_renderSceneResources.textureClasses.Resize(1);
    EXPECT_EQ(GetTextureClass(String("rock")), 0u);
    g_renderSceneResources = saved;
}

TEST_F(ResourceConfigTest, InitResourcesPreloadsOneTextureGetPerNameMapEntryWhenAsked) {
    m_folder.MakeFolder("data/textures");
    std::ofstream(m_folder.Path("data/textures/a.dds")) << "x";
    std::ofstream(m_folder.Path("data/textures/b.tga")) << "x";
    // An empty config is enough here; the call is needed because it creates the m_fileSystem that
    // BuildNameMap is called on.
    Load("");
    TDynArray<String> extensions;
    extensions.Add(String(".dds"));
    extensions.Add(String(".tga"));
    m_fileSystem->BuildNameMap(extensions, String("data"));
    r_preload_thumbs.SetInt(0);
    g_renderer->InitResources();
    EXPECT_EQ(g_renderSceneResources.preloadedTextures.Count(), 0u);
    r_preload_thumbs.SetInt(1);
    g_renderer->InitResources();
    // One entry per name, whether the texture could load or not.
    EXPECT_EQ(g_renderSceneResources.preloadedTextures.Count(), 2u);
    // The fixture does not restore this setting, so it is switched off again for later tests.
    r_preload_thumbs.SetInt(0);
    // The manager keeps what it made until its shutdown: give it back here.
    g_renderSceneResources.preloadedTextures.Resize(0);
    // The built-in tables hold textures too: they go first, so no later frame reads a destroyed one.
    ReleaseSceneBuiltinResources();
    g_textureManager.DestroyAll();
}
