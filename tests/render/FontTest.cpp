// Fonts: the BMFont reader, glyph and kerning tables, measuring, and the items DrawText appends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneRendering.h"

namespace FontTestLocal {

// Builds BMFont binary files block by block.
class FntWriter {
public:
    // A BMFont binary file starts with these three letters and the format version, 3.
    FntWriter() { m_bytes = {'B', 'M', 'F', 3}; }
    // Writes the 15-byte common block: five 16-bit values, of which the second is fixed at 10, and
    // five zero bytes. The parser needs this block before any characters, so call it before Chars.
    FntWriter& Common(uint16_t lineHeight, uint16_t texW, uint16_t texH, uint16_t pages) {
        std::vector<uint8_t> b;
        U16(b, lineHeight);
        U16(b, 10);
        U16(b, texW);
        U16(b, texH);
        U16(b, pages);
        b.insert(b.end(), 5, 0);
        return Block(2, b);
    }
    struct Char {
        uint32_t id;
        uint16_t x, y, w, h;
        int16_t xo, yo, adv;
        uint8_t page;
    };
    // A character record is 20 bytes: a 32-bit code, seven 16-bit values, the page and the channel
    // mask, where 15 means all four channels. The offsets and the advance are signed and go
    // through uint16_t to keep their bit pattern.
    FntWriter& Chars(const std::vector<Char>& chars) {
        std::vector<uint8_t> b;
        for (const Char& c : chars) {
            U32(b, c.id);
            U16(b, c.x);
            U16(b, c.y);
            U16(b, c.w);
            U16(b, c.h);
            U16(b, uint16_t(c.xo));
            U16(b, uint16_t(c.yo));
            U16(b, uint16_t(c.adv));
            b.push_back(c.page);
            b.push_back(15);
        }
        return Block(4, b);
    }
    // A pair is 10 bytes: two 32-bit codes and a signed 16-bit amount. The inner cast keeps the
    // sign, so -2 is written as 0xFFFE.
    FntWriter& Kerning(const std::vector<std::vector<int>>& pairs) {
        std::vector<uint8_t> b;
        for (const auto& p : pairs) {
            U32(b, uint32_t(p[0]));
            U32(b, uint32_t(p[1]));
            U16(b, uint16_t(int16_t(p[2])));
        }
        return Block(5, b);
    }
    // The length field is written as the data size plus sizeAdjust while the data itself stays as
    // given. Three bytes with an adjustment of 100 therefore claim 103, which gives a block that
    // runs past the end of the file.
    FntWriter& Block(uint8_t type, const std::vector<uint8_t>& data, int32_t sizeAdjust = 0) {
        m_bytes.push_back(type);
        U32(m_bytes, uint32_t(int32_t(data.size()) + sizeAdjust));
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // Built from a range, so the zero bytes inside the file are kept; a C string would stop at the
    // first one.
    std::string Text() const { return std::string(m_bytes.begin(), m_bytes.end()); }

private:
    // Low byte first, as the format demands, whatever the byte order of the machine.
    static void U16(std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    static void U32(std::vector<uint8_t>& b, uint32_t v) {
        U16(b, uint16_t(v));
        U16(b, uint16_t(v >> 16));
    }
    std::vector<uint8_t> m_bytes;
};

// 'A' (65) and 'B' (66) on page 0 and 1 of a 128 x 64 two-page font; a space; kerning A->B of -2.
FntWriter TwoPageFont() {
    FntWriter w;
    w.Common(20, 128, 64, 2)
        .Chars({{32, 0, 0, 0, 0, 0, 0, 5, 0}, {65, 10, 20, 8, 12, 1, 2, 9, 0}, {66, 30, 40, 6, 10, 0, 3, 7, 1}})
        .Kerning({{65, 66, -2}, {66, 65, 1}});
    return w;
}

bool Parse(const FntWriter& w, FontFileData& out, const char** error = nullptr) {
    return ParseFontFile(w.Bytes().data(), uint32_t(w.Bytes().size()), out, error);
}

}  // namespace FontTestLocal

using FontTestLocal::FntWriter;

// The glyph table is indexed directly by character code, so its size follows from the highest code
// and not from the number of characters.
TEST(FontFileTest, GlyphsKerningAndMissingCodes) {
    FontFileData file;
    ASSERT_TRUE(FontTestLocal::Parse(FontTestLocal::TwoPageFont(), file));
    CFontRes font(String("two_page"));
    font.Build(file);
    // The highest code is 66, so three characters make a table of 67 entries.
    EXPECT_EQ(font.GetGlyphCount(), 67u);
    EXPECT_EQ(font.maxAdvance, 9);
    EXPECT_EQ(font.lineHeight, 20.0f);

    const FontGlyph* a = font.GetGlyph('A');
    // Corner (w, h) = (8, 12): x = offset + 8, y = -(offset + 12), uv at the texel centre.
    EXPECT_FLOAT_EQ(a->corners[3].x, 9.0f);
    EXPECT_FLOAT_EQ(a->corners[3].y, -14.0f);
    EXPECT_FLOAT_EQ(a->corners[3].u, (10 + 8 + 0.5f) / 128.0f);
    EXPECT_FLOAT_EQ(a->corners[3].v, (20 + 12 + 0.5f) / 64.0f);
    // Corner 0 is the opposite corner, with no width added: texel 10 plus one half.
    EXPECT_FLOAT_EQ(a->corners[0].u, 10.5f / 128.0f);
    EXPECT_EQ(font.GetGlyph('B')->page, 1);

    // Missing codes below the highest and codes above it draw as the space.
    EXPECT_EQ(font.GetGlyph('!')->advance, 5);
    EXPECT_EQ(font.GetGlyph(200)->advance, 5);
    EXPECT_EQ(font.GetKerning('A', 'B'), -2);
    EXPECT_EQ(font.GetKerning('B', 'A'), 1);
    EXPECT_EQ(font.GetKerning('A', 'A'), 0);
    // 250 lies beyond the table, so the lookup has to give 0 instead of reading past the end.
    EXPECT_EQ(font.GetKerning(250, 'A'), 0);
}

TEST(FontFileTest, DroppedCharactersAndFirstCharacterAsSpace) {
    FntWriter w;
    // The low 16 bits of 0x10041 are 0x41, the code of 'A', so cutting the id short would bring in
    // a wrong glyph where the character should be dropped. The third character names page 3 of a
    // one-page font. Their large advances of 99 and 50 would show up in maxAdvance if either got
    // through.
    w.Common(10, 64, 64, 1)
        .Chars({{70, 0, 0, 4, 4, 0, 0, 6, 0}, {0x10041, 0, 0, 4, 4, 0, 0, 99, 0}, {71, 0, 0, 4, 4, 0, 0, 50, 3}});
    FontFileData file;
    ASSERT_TRUE(FontTestLocal::Parse(w, file));
    ASSERT_EQ(file.characters.Count(), 1u);  // the id above 0xFFFF and the page beyond the count are gone
    CFontRes font(String("no_space"));
    font.Build(file);
    EXPECT_EQ(font.GetGlyphCount(), 71u);
    // The font has no code 32, so its first character, 70, stands in for the space.
    EXPECT_EQ(font.GetGlyph(' ')->advance, 6);
    EXPECT_EQ(font.maxAdvance, 6);
}

TEST(FontFileTest, MalformedAndOddFiles) {
    const std::vector<uint8_t> good = FontTestLocal::TwoPageFont().Bytes();
    // The two counts at the end of a case are the expected result and the number of characters.
    // "Header cut short" keeps the 4 signature bytes, the block type and 2 of the 4 length bytes.
    // The ragged block has 21 bytes, one more than a single 20-byte record. Characters without a
    // common block are refused, whereas an unknown block type is stepped over by its length.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t characters;
    } cases[] = {
        {"signature only", {'B', 'M', 'F', 3}, true, 0},
        {"version 2", {'B', 'M', 'F', 2}, false, 0},
        {"too short", {'B', 'M'}, false, 0},
        {"block past the end", FntWriter().Block(1, {1, 2, 3}, 100).Bytes(), false, 0},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 7), false, 0},
        {"ragged character block", FntWriter().Common(10, 8, 8, 1).Block(4, std::vector<uint8_t>(21)).Bytes(), false,
         0},
        {"characters without common", FntWriter().Chars({{65, 0, 0, 1, 1, 0, 0, 1, 0}}).Bytes(), false, 0},
        {"unknown block skipped",
         FntWriter()
             .Block(9, std::vector<uint8_t>(30, 0xFF))
             .Common(10, 8, 8, 1)
             .Chars({{65, 0, 0, 1, 1, 0, 0, 1, 0}})
             .Bytes(),
         true, 1},
        {"the full two-page font", good, true, 3},
    };
    for (const auto& c : cases) {
        FontFileData file;
        const char* error = nullptr;
        EXPECT_EQ(ParseFontFile(c.bytes.data(), uint32_t(c.bytes.size()), file, &error), c.ok) << c.name;
        // After a failed parse the count is compared with itself, so nothing is demanded of what
        // the parser leaves in the structure.
        EXPECT_EQ(file.characters.Count(), c.ok ? c.characters : file.characters.Count()) << c.name;
        // The error text is set exactly when the parse fails.
        EXPECT_EQ(error != nullptr, !c.ok) << c.name;
    }
}

namespace FontTestLocal {

// A data folder with fonts, a file system over it and a renderer with the primitive buffer.
class TextDrawTest : public ::testing::Test {
protected:
    // Fonts are found through the global file system and text is drawn through the global
    // renderer, so both are replaced with the test's own and the old pointers kept for TearDown.
    // The renderer must be in place before InitPrimitiveRendering, because the primitive buffer is
    // looked up in this renderer's geometry table.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data/fonts");
        m_folder.WriteFile("data/fonts/two.fnt", TwoPageFont().Text());
        // The default font of these tests: a space with advance 4 and an 'A' with advance 10 and
        // no offsets. Its highest code is 65, so it has 66 glyphs, which tells it apart from "two"
        // with 67.
        FntWriter one;
        one.Common(16, 64, 64, 1).Chars({{32, 0, 0, 0, 0, 0, 0, 4, 0}, {65, 0, 0, 8, 8, 0, 0, 10, 0}});
        m_folder.WriteFile("data/fonts/generic.fnt", one.Text());
        // A valid signature, then a block of type 2 that claims 0xFFFFFFFF bytes and has none, so
        // the parser must refuse the file.
        m_folder.WriteFile("data/fonts/broken.fnt", "BMF\x03\x02\xFF\xFF\xFF\xFF");
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->backBufferWidth = 800;
        g_renderer = m_renderer.get();
        InitPrimitiveRendering();
        SetTextAlpha(1.0f);
    }
    // Undoes SetUp in an order that matters. Fonts and primitives are shut down while the test's
    // renderer and file system still exist, and each global is put back before the object it
    // pointed to is destroyed. The hooks, the clip switch and the font manager are global too, and
    // would otherwise carry over into the next test.
    void TearDown() override {
        ShutdownFonts();
        g_fontManager.DestroyAll();
        g_textCameraHooks = TextCameraHooks();
        GetDraw2D().SetPrimitiveClipEnabled(false);
        ShutdownPrimitiveRendering();
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // Leave the temporary folder before m_folder, a member of the fixture, is destroyed.
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    RenderFrameState* Frame() { return m_renderer->GetWritingFrameState(); }
    // Reads the array being built, since these tests never draw the frame and so the vertices are
    // still there.
    const PrimitiveVertex* Vertices(const RenderItem& item) {
        GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
        return reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data) + item.firstVertex;
    }
    // Follows the item's constants through three tables: the list entry names a block, and the
    // block's first index names its place in the pool. Text puts its stereo offset in the x value
    // of register 19.
    const float* VertexConstant(const RenderItem& item) {
        const RenderConstantBlock& block = Frame()->constantBlocks[Frame()->constantLists[item.vertexConstants]];
        EXPECT_EQ(block.registerIndex, 19u);
        return Frame()->constantPool[block.first].v;
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    std::string m_previousFolder;
};

}  // namespace FontTestLocal

using FontTestLocal::TextDrawTest;

TEST_F(TextDrawTest, FontCacheWidthAndDefaultForBadFiles) {
    CFontRes* two = GetFontRes(String("two"));
    ASSERT_NE(two, nullptr);
    // The second request returns the cached object and the count stays at 1, so GetFontRes hands
    // out the pointer without taking a reference for the caller.
    EXPECT_EQ(GetFontRes(String("two")), two);
    EXPECT_EQ(two->GetRefCount(), 1);
    // A (9) kerned -2 before B, then B (7): kerning applies across pages.
    EXPECT_FLOAT_EQ(GetTextWidth(String("two"), "AB"), 14.0f);
    EXPECT_FLOAT_EQ(GetTextWidth(String("two"), ""), 0.0f);
    EXPECT_FLOAT_EQ(GetFontLineHeight(String("two")), 20.0f);
    EXPECT_FLOAT_EQ(GetFontMaxAdvance(String("two")), 9.0f);
    // A malformed file and a missing one both give the default font.
    CFontRes* broken = GetFontRes(String("broken"));
    EXPECT_EQ(broken, g_fontManager.defaultResource);
    EXPECT_EQ(GetFontRes(String("missing")), broken);
    // 66 glyphs show that the default really is generic.fnt from the test folder.
    EXPECT_EQ(broken->GetGlyphCount(), 66u);
}

TEST_F(TextDrawTest, TwoItemsPerPageOutlineFirst) {
    DrawText(100.7f, 50.2f, 0x80FFFFFFu, "BB", String("two"), true, 23, 1.0f, 0.0f);
    // Both characters are on page 1: no page-0 items.
    ASSERT_EQ(Frame()->items.Count(), 2u);
    for (const RenderItem& item : Frame()->items) {
        EXPECT_EQ(item.list, 23u);
        EXPECT_EQ(item.layerMask, 0u);
        EXPECT_EQ(item.primitiveType, 2u);
        // Two characters of two triangles each, with no shared vertices: 4 triangles and 12
        // vertices.
        EXPECT_EQ(item.primitiveCount, 4u);
        EXPECT_EQ(item.vertexCount, 12u);
        EXPECT_EQ(item.raster.flags, RasterState::FLAG_BLEND);
        EXPECT_EQ(item.geometry, g_primitiveGeometryBuffer);
        EXPECT_EQ(VertexConstant(item)[0], 0.0f);
    }
    // The outline and the fill draw the same vertices and differ in their constants, so the text
    // is written to the buffer once.
    EXPECT_NE(Frame()->items[0].vertexConstants, Frame()->items[1].vertexConstants);
    EXPECT_EQ(Frame()->items[0].firstVertex, Frame()->items[1].firstVertex);

    const PrimitiveVertex* v = Vertices(Frame()->items[0]);
    // Snapped to (100, 50); corner order A, C, B, B, C, D; the second B starts one advance (7) on.
    EXPECT_FLOAT_EQ(v[0].x, 100.0f);
    // The y offset is subtracted: 50 - 3 = 47 for the near corner and 50 - (3 + 10) = 37 for the
    // far one, as the glyph is 10 high.
    EXPECT_FLOAT_EQ(v[0].y, 47.0f);
    EXPECT_FLOAT_EQ(v[1].y, 37.0f);
    EXPECT_FLOAT_EQ(v[2].x, 106.0f);
    EXPECT_FLOAT_EQ(v[5].x, 106.0f);
    EXPECT_FLOAT_EQ(v[5].y, 37.0f);
    EXPECT_FLOAT_EQ(v[6].x, 107.0f);
    EXPECT_EQ(v[0].colour, 0x80FFFFFFu);
}

TEST_F(TextDrawTest, ScaleKerningAcrossPagesAndNoSnap) {
    DrawText(10.5f, 0.0f, 0xFFFFFFFFu, "AB", String("two"), false, 22, 2.0f, 0.0f);
    // 'A' is on page 0 and 'B' on page 1, with an outline and a fill for each: items 0 and 1
    // belong to page 0, items 2 and 3 to page 1.
    ASSERT_EQ(Frame()->items.Count(), 4u);
    const PrimitiveVertex* page0 = Vertices(Frame()->items[0]);
    const PrimitiveVertex* page1 = Vertices(Frame()->items[2]);
    // With snapping off the half pixel survives: the x offset 1 doubled, plus 10.5, is 12.5.
    EXPECT_FLOAT_EQ(page0[0].x, 1.0f * 2.0f + 10.5f);
    // B's pen is (9 - 2) font units, doubled by the scale.
    EXPECT_FLOAT_EQ(page1[0].x, 7.0f * 2.0f + 10.5f);
    EXPECT_FLOAT_EQ(page1[0].y, -3.0f * 2.0f);
}

TEST_F(TextDrawTest, StereoOffsetWidensOnlyAClippedScissor) {
    GetDraw2D().SetScreenSize(800, 600);
    GetDraw2D().SetPrimitiveClipRect(Rect16{10, 20, 30, 40});
    GetDraw2D().SetPrimitiveClipEnabled(true);
    // Stands in for the game's camera and reports stereo with a separation of 2 and a convergence
    // distance of 4.
    g_textCameraHooks.getStereo = [](float* nearValue, bool* stereo, float* separation, float* convergence) {
        *nearValue = 1.0f;
        *stereo = true;
        *separation = 2.0f;
        *convergence = 4.0f;
        return true;
    };
    // The offset is separation - separation * convergence / depth, so depth 8 gives 2 - 1 = 1 and
    // depth 100 gives 1.92. Where it is not 0 the text moves sideways, and the scissor opens to
    // the full 0 to 800 so that the shifted text is not cut off. Otherwise it stays at the clip
    // rectangle, whose 30 comes out as 31.
    const struct {
        float depth;
        float offset;
        int16_t left, right;
    } cases[] = {
        {0.5f, 0.0f, 10, 31},  // not beyond the near value
        {8.0f, 2.0f - 2.0f * 4.0f / 8.0f, 0, 800},
        {500.0f, 2.0f - 2.0f * 4.0f / 100.0f, 0, 800},  // clamped to 100
        {2.0f, 0.0f, 10, 31},                           // clamped up to the convergence: offset 0
    };
    for (const auto& c : cases) {
        Frame()->Clear();
        DrawText(0.0f, 0.0f, 0xFFFFFFFFu, "A", String("generic"), true, 23, 1.0f, c.depth);
        ASSERT_EQ(Frame()->items.Count(), 2u);
        const RenderItem& item = Frame()->items[1];
        EXPECT_FLOAT_EQ(VertexConstant(item)[0], c.offset) << c.depth;
        EXPECT_EQ(item.raster.scissorLeft, c.left) << c.depth;
        EXPECT_EQ(item.raster.scissorRight, c.right) << c.depth;
        // The shift is horizontal, so the top edge keeps its clip value in all four cases: 20
        // comes out as 19.
        EXPECT_EQ(item.raster.scissorTop, 19) << c.depth;
    }
}

TEST_F(TextDrawTest, TextAlphaEmptyTextAndProjection) {
    SetTextAlpha(0.5f);
    // The alpha byte 0x81 is 129; half of it, 64.5, rounds up to 65, which is 0x41. The colour
    // bytes are left alone.
    EXPECT_EQ(ScaleTextAlpha(0x81123456u), 0x41123456u);
    SetTextAlpha(1.0f);
    DrawText(0.0f, 0.0f, 0xFFFFFFFFu, "", String("generic"), true, 23, 1.0f, 0.0f);
    EXPECT_EQ(Frame()->items.Count(), 0u);

    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float offset[2] = {4.0f, 5.0f};
    DrawText3D(position, 0xFFFFFFFFu, "A", offset);  // no camera: nothing
    EXPECT_EQ(Frame()->items.Count(), 0u);
    // A simple camera: ten pixels per unit, and a point counts as visible when its z is above 0.
    // The extra 0.25 in x is there to show the snapping.
    g_textCameraHooks.projectToScreen = [](const float world[3], float screen[3]) {
        screen[0] = world[0] * 10.0f + 0.25f;
        screen[1] = world[1] * 10.0f;
        screen[2] = 0.5f;
        return world[2] > 0.0f;
    };
    DrawText3D(position, 0xFFFFFFFFu, "A", offset);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Frame()->items[0].list, 23u);
    // 1 * 10 + 0.25 plus the offset 4 is 14.25, which snaps to 14.
    EXPECT_FLOAT_EQ(Vertices(Frame()->items[0])[0].x, 14.0f);
    // The projection refuses this point, so the item count stays at the 2 of the call before.
    const float behind[3] = {1.0f, 2.0f, -3.0f};
    DrawText3D(behind, 0xFFFFFFFFu, "A", offset);
    EXPECT_EQ(Frame()->items.Count(), 2u);
}

// Checks the font file that ships with the data, read with plain stdio and parsed directly, so no
// file system or renderer is needed.
TEST(FontFileTest, ShippedDefaultFontCoversPrintableAscii) {
    const std::string path = std::string(IQ_TEST_DATA_DIR) + "/../../data/fonts/generic.fnt";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The file has to fit in these 8192 bytes. A longer one would be cut off here, so enlarge the
    // buffer if the font grows.
    std::vector<uint8_t> bytes(8192);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    FontFileData parsed;
    ASSERT_TRUE(ParseFontFile(bytes.data(), uint32_t(bytes.size()), parsed, nullptr));
    // Codes 32 to 126 are 95 characters, and the highest of them makes a table of 127 entries.
    EXPECT_EQ(parsed.characters.Count(), 95u);
    EXPECT_GT(parsed.kerning.Count(), 0u);
    ASSERT_EQ(parsed.pageNames.Count(), 1u);
    EXPECT_STREQ(parsed.pageNames[0].c_str(), "generic_0.png");
    CFontRes font(String("generic"));
    font.Build(parsed);
    EXPECT_EQ(font.GetGlyphCount(), 127u);
    // Differing advances show that the font is proportional.
    EXPECT_GT(font.GetGlyph('W')->advance, font.GetGlyph('i')->advance);
}

TEST_F(TextDrawTest, EngineDrawerSendsTextToTheFontSystem) {
    IDraw2D& draw = GetDraw2D();
    draw.SetTextOpacity(0.5f);
    draw.DrawText(Vec2{10.6f, 20.0f}, 0xFF00FF00u, "A", String("generic"), 1.0f, 25);
    // The drawer is shared by the whole program, so the opacity goes back to 1 before any check
    // can end the test.
    draw.SetTextOpacity(1.0f);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Frame()->items[0].list, 25u);
    // The opacity halves the alpha of the colour passed in: 255 * 0.5 = 127.5 rounds up to 0x80.
    EXPECT_EQ(Vertices(Frame()->items[0])[0].colour, 0x8000FF00u);
    // Text through this interface is snapped to whole pixels: 10.6 becomes 10.
    EXPECT_FLOAT_EQ(Vertices(Frame()->items[0])[0].x, 10.0f);
    EXPECT_FLOAT_EQ(draw.GetTextWidth(String("generic"), "AA"), 20.0f);
    EXPECT_FLOAT_EQ(draw.GetFontLineHeight(String("generic")), 16.0f);
    EXPECT_EQ(draw.GetFontMaxAdvance(String("generic")), 10);
}
