// Atlas description files: the tai and qat line forms, one-texel sizes, kinds, texture changes and bad lines.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "animatix/AnimatixObject.h"
#include "core/FileSystem.h"

namespace AnimatixAtlasTestLocal {

// Fake textures: "hud_atlas" 256x128, "_hud" 256x128, "_flat" 0x0, "other" 64x64.
AnimatixTexturePtr FakeTexture(const String& name) {
    // Names arrive here without folder or extension: "hud_atlas.dds" in a tai line is asked for as
    // "hud_atlas", and "hud" in a qat line as "_hud". A name outside the four gives a null
    // pointer, which is how "missing.dds" stands for a texture that cannot be found.
    const std::string n = name.c_str();
    AnimatixTexturePtr t;
    if (n == "hud_atlas" || n == "_hud" || n == "_flat" || n == "other") {
        t = new CAnimatixTexture();
        t->name = name;
        t->width = n == "_flat" ? 0 : n == "other" ? 64 : 256;
        t->height = n == "_flat" ? 0 : n == "other" ? 64 : 128;
    }
    return t;
}

// Each test runs on a file system of its own, put into g_fileSystem for its duration, and on
// FakeTexture as the texture lookup. Both are globals, so TearDown has to put them back for the
// tests that follow.
class AnimatixAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/iq_atlas_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_previous = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(String(m_folder.c_str()), String(""));
        g_fileSystem = m_fileSystem.get();
        SetAnimatixTextureLookup(&FakeTexture);
    }
    void TearDown() override {
        SetAnimatixTextureLookup(nullptr);
        // The global goes back to the previous file system before the test's own one is destroyed,
        // so it never points at a dead object.
        g_fileSystem = m_previous;
        m_fileSystem.reset();
        rmdir(m_folder.c_str());
    }
    void File(const std::string& name, const std::string& text) {
        // The tests load by bare name, such as "hud.tai", so the file has to be registered under
        // the "textures" folder with backslashes to be found.
        const std::string path = std::string(g_fileSystem->GetDataFolder().c_str()) + "\\textures\\" + name;
        ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String(path.c_str()), text.data(), int(text.size())));
    }
    static const CAnimatixAtlas::CAtlasEntry* Entry(const CAnimatixAtlas& atlas, const char* name) {
        return atlas.entries.FindValue(String(name));
    }

    std::string m_folder;
    CFileSystem* m_previous = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
};

// A tai line's numbers are u, v, a value the entry does not show, width and height. For "arrow"
// the pixel size is 0.25 * 256 = 64 by 0.25 * 128 = 32. The entry name loses its folder and
// extension, and tabs, spaces and a CRLF line end are all accepted.
TEST_F(AnimatixAtlasTest, TaiLinesGiveTheirRectangles) {
    File("hud.tai",
         "# made by the atlas tool\n"
         "\n"
         "icons/arrow.tga\t\thud_atlas.dds, 0, 2D, 0.5, 0.25, 0.0, 0.25, 0.25\r\n"
         "   # indented comment\n"
         "dot.tga hud_atlas.dds, 0, 2D, 0.125, 0.0, 0.0, 0, 0.5\n"
         "broken\n"
         "late.tga other.dds, 0, 2D, 0.0, 0.0, 0.0, 0.1, 0.1\n"
         "after.tga hud_atlas.dds, 0, 2D, 0.0, 0.0, 0.0, 0.1, 0.1\n");
    Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas(new CAnimatixAtlas());
    atlas->Load(String("hud.tai"));
    EXPECT_STREQ(atlas->textureName.c_str(), "hud_atlas");
    ASSERT_TRUE(atlas->texture);
    EXPECT_FALSE(atlas->qat);
    const auto* arrow = Entry(*atlas, "arrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->u, 0.5f);
    EXPECT_EQ(arrow->v, 0.25f);
    EXPECT_EQ(arrow->width, 0.25f);
    EXPECT_EQ(arrow->height, 0.25f);
    EXPECT_EQ(arrow->pixelWidth, 64.0f);
    EXPECT_EQ(arrow->pixelHeight, 32.0f);
    const auto* dot = Entry(*atlas, "dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->width, 1.0f / 256.0f) << "a width of 0 is one texel";
    EXPECT_EQ(dot->pixelWidth, 1.0f);
    EXPECT_EQ(Entry(*atlas, "late"), nullptr) << "a second texture ends the read";
    EXPECT_EQ(Entry(*atlas, "after"), nullptr);
    // Only "arrow" and "dot" are left. The comments, the blank line and "broken" add nothing, and
    // "after" is lost although it names the first texture again, because the read stops at "late"
    // and does not merely skip it.
    EXPECT_EQ(atlas->entries.count, 2u);
}

// The four numbers after the kind are x, y, width and height in pixels. The rectangle shrinks by
// half a texel on each side, so "bar" at 0 0 64 32 starts at 0.5 / 256 and is 63 / 256 wide and 31
// / 128 high.
TEST_F(AnimatixAtlasTest, QatLinesConvertPixelsWithAHalfTexelInset) {
    File("hud.qat",
         "early hud.qat 0 0 0 0 0 0 0 0\n"
         "icons/bar.png 0 Sprite 0 0 64 32 hud\n"
         "hud 0 Texture 0 0 256 128 x\n"
         "thin 1 Sprite 8 8 1 1 hud\n"
         "short 1 Sprite 8\n");
    Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas(new CAnimatixAtlas());
    atlas->Load(String("hud.qat"));
    EXPECT_STREQ(atlas->textureName.c_str(), "_hud");
    EXPECT_TRUE(atlas->qat);
    const auto* bar = Entry(*atlas, "bar");
    ASSERT_NE(bar, nullptr) << "a sprite line before the texture line uses the texture it names";
    EXPECT_FLOAT_EQ(bar->u, 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(bar->v, 0.5f / 128.0f);
    EXPECT_FLOAT_EQ(bar->width, 63.0f / 256.0f);
    EXPECT_FLOAT_EQ(bar->height, 31.0f / 128.0f);
    EXPECT_FLOAT_EQ(bar->pixelWidth, 63.0f);
    EXPECT_FLOAT_EQ(bar->pixelHeight, 31.0f);
    const auto* thin = Entry(*atlas, "thin");
    ASSERT_NE(thin, nullptr);
    // The inset alone would leave 1 - 1 = 0 pixels here, so the width is held at one texel.
    EXPECT_EQ(thin->width, 1.0f / 256.0f) << "w 1 is one texel, not 0";
    EXPECT_EQ(Entry(*atlas, "short"), nullptr) << "a line missing its fields is skipped";
}

TEST_F(AnimatixAtlasTest, KindsMissingFilesAndTexturesWithoutSize) {
    File("hud.TAI", "arrow.tga hud_atlas.dds, 0, 2D, 0.5, 0.25, 0.0, 0.25, 0.25\n");
    File("flat.qat", "a 0 Sprite 4 4 8 8 flat\n");
    File("none.tai", "a.tga missing.dds, 0, 2D, 0.5, 0.25, 0.0, 0.25, 0.25\n");
    // Three ways to end up empty: an upper-case extension on a file whose line is otherwise good,
    // a file that was not registered, and a line whose texture the lookup does not know. The atlas
    // keeps the name it was asked for in each case.
    const char* empties[] = {"hud.TAI", "absent.tai", "none.tai"};
    for (const char* name : empties) {
        Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> atlas(new CAnimatixAtlas());
        atlas->Load(String(name));
        EXPECT_STREQ(atlas->name.c_str(), name);
        EXPECT_EQ(atlas->entries.count, 0u) << name;
    }
    Ptr<CAnimatixAtlas, PtrGuardianMultiThreadsUnsafe> flat(new CAnimatixAtlas());
    flat->Load(String("flat.qat"));
    const auto* a = Entry(*flat, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->u, 0.0f) << "a texture of size 0 converts nothing";
    EXPECT_EQ(a->width, 0.0f);
    // The same name again does nothing.
    File("flat.qat", "b 0 Sprite 4 4 8 8 flat\n");
    // The file now holds "b" in place of "a", so finding "b" would mean that the atlas had read it
    // a second time.
    flat->Load(String("flat.qat"));
    EXPECT_EQ(Entry(*flat, "b"), nullptr);
}

}  // namespace AnimatixAtlasTestLocal
