// The console's background and sounds: the committed "console" image is texgen's output, the open console draws
// it at its own size from the texture manager under its rows, and opening and closing play the interface sounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../resources/ResourceFolderFixture.h"
#include "../sound/NullSoundScope.h"
#include "console/Console.h"
#include "platform/gfx/ImageCodec.h"
#include "render/TextureRes.h"
#include "render/scene/Draw2DRecorder.h"
#include "texgen/TexGen.h"

namespace ConsoleBackgroundTestLocal {

using Op = CDraw2DRecorder::EOp;

// A file that cannot be opened reads as an empty string, so a missing image shows up as a byte
// mismatch in the comparison, not as a crash.
std::string ReadShipped(const std::string& name) {
    std::ifstream in(std::string(IQ_TEST_DATA_DIR) + "/../../data/textures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConsoleBackgroundImageTest, TheCommittedImageIsTheGeneratorsAndDecodes) {
    const texgen::DemoFile file = texgen::MakeConsoleBackground();
    EXPECT_EQ(file.name, "console.tga");
    EXPECT_EQ(ReadShipped(file.name), file.bytes) << "differs: run texgen data";
    gfx::DecodedImage image;
    // An assertion, because the size and pixel checks below would otherwise read an image that was
    // never filled.
    ASSERT_TRUE(gfx::GetImageCodec()->Decode(file.bytes.data(), file.bytes.size(), 0, &image));
    EXPECT_EQ(image.info.width, 2048u);
    EXPECT_EQ(image.info.height, 1024u);
    ASSERT_EQ(image.levels.size(), 1u);
    // The lowest row is the bright edge line, the rows above it translucent.
    const std::vector<uint8_t>& pixels = image.levels[0];
    // Byte offset of the first pixel of row 1023, at four bytes a pixel: 1023 * 2048 * 4 =
    // 8380416. Adding 3 reaches its alpha, just as index 3 is the alpha of the very first pixel.
    const size_t last = (size_t(1023) * 2048) * 4;
    EXPECT_EQ(pixels[last + 3], 0xFF);
    EXPECT_LT(pixels[3], 0xFF);
}

class ConsoleBackgroundTest : public ResourceFolderFixture {
protected:
    void SetUp() override {
        ResourceFolderFixture::SetUp();
        recorder.SetScreenSize(1920, 1080);
    }
    void TearDown() override {
        // The console goes first because it still holds a reference to its background, which
        // DestroyAll would otherwise destroy under it. A test may have called Shutdown already, so
        // a second call has to be harmless.
        console.Shutdown();
        g_textureManager.DestroyAll();
        ResourceFolderFixture::TearDown();
    }
    // Has to run before CreateConsoleWindow, which looks the background up. The name map is
    // rebuilt after the write so that the new file can be found by name.
    void ShipImage() {
        m_folder.MakeFolder("data/textures");
        m_folder.WriteFile("data/textures/console.tga", texgen::MakeConsoleBackground().bytes);
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
    }
    std::vector<CDraw2DRecorder::CCall> OpenFrame() {
        console.SetOpen(true, true);
        // Cleared after the opening, so the returned calls are those of this one Update.
        recorder.Clear();
        console.Update();
        return recorder.calls;
    }

    CDraw2DRecorder recorder;
    // Declared between the recorder and the console on purpose: members are destroyed in reverse,
    // so the console goes first and the recorder outlives the scope that refers to it.
    CDraw2DRecorder::CScope scope{recorder};
    CConsole console;
};

TEST_F(ConsoleBackgroundTest, TheBackgroundIsDrawnAtItsOwnSizeUnderTheRows) {
    ShipImage();
    console.CreateConsoleWindow();
    ASSERT_NE(console.background, nullptr);
    EXPECT_STREQ(console.background->name.c_str(), "console");
    EXPECT_EQ(console.background->GetWidth(), 2048u);
    console.Print(nullptr, 0xFF102030, "a row\n");
    const auto calls = OpenFrame();
    ASSERT_GE(calls.size(), 2u);
    // Heights count upwards from the bottom of the screen: 1080 - 2 - 512 = 566 is the console's
    // lower edge. Unscaled, the image reaches up to 1590 and right to 2048, both beyond the
    // screen.
    const float top = 1080.0f - 2.0f - 32.0f * 16.0f;
    EXPECT_EQ(calls[0].op, Op::TexturedRect) << "first, so the rows draw over it";
    EXPECT_EQ(calls[0].texture, console.background);
    EXPECT_EQ(calls[0].list, 25u);
    EXPECT_EQ(calls[0].colours[0], 0xFFFFFFFFu) << "untinted";
    EXPECT_EQ(calls[0].points[0].x, 0.0f);
    EXPECT_EQ(calls[0].points[0].y, top);
    EXPECT_EQ(calls[0].points[1].x, 2048.0f);
    EXPECT_EQ(calls[0].points[1].y, top + 1024.0f);

    // Shutting down hands the texture back.
    CTextureRes* const held = console.background;
    const int32_t before = held->refCount.load();
    console.Shutdown();
    EXPECT_EQ(console.background, nullptr);
    EXPECT_EQ(held->refCount.load(), before - 1);
}

TEST_F(ConsoleBackgroundTest, AMissingImageFallsBackToTheDefaultTexture) {
    console.CreateConsoleWindow();
    EXPECT_EQ(console.background, g_textureManager.defaultResource);
    const auto calls = OpenFrame();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].op, Op::TexturedRect);
}

// Project, groups and event are joined by slashes and the category follows a colon, which gives
// "gui/gui/sfx/console-in:gui" in the test below.
constexpr const char* kProject = R"(<soundproject format="1" name="gui">
<category name="gui"/>
<group name="gui"><group name="sfx"><event name="console-in" category="gui"/><event name="console-out" category="gui"/>
</group></group>
</soundproject>)";

TEST_F(ConsoleBackgroundTest, OpeningAndClosingPlayTheInterfaceSounds) {
    CNullSoundScope sound(kProject);
    ASSERT_TRUE(sound.started);
    console.SetOpen(true, false);
    console.SetOpen(true, false);  // already open: nothing
    console.SetOpen(false, false);
    EXPECT_EQ(sound.Started(), (std::vector<std::string>{"gui/gui/sfx/console-in:gui", "gui/gui/sfx/console-out:gui"}));
}

TEST_F(ConsoleBackgroundTest, WithoutASoundEngineOrTheEventsTheConsoleIsSilent) {
    {
        // Here an engine runs but its project has no console events; once the block ends, the same
        // opening and closing runs with no engine at all.
        CNullSoundScope sound(R"(<soundproject format="1" name="global"><category name="gui"/></soundproject>)");
        console.SetOpen(true, true);
        console.SetOpen(false, true);
        EXPECT_TRUE(sound.Started().empty());
        EXPECT_EQ(sound.engine->m_instances.Count(), 0u);
    }
    console.SetOpen(true, true);
    console.SetOpen(false, true);
    EXPECT_FALSE(console.open);
}

}  // namespace ConsoleBackgroundTestLocal
