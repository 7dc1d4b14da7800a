// Primitive drawing: the shader tables, the item builder's list rule, clipping, opacity and the 2-D shapes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/BeamTree.h"
#include "render/scene/DebugDrawQueues.h"
#include "render/scene/DebugShapes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/Octree.h"
#include "render/scene/PortalPolygon.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneRendering.h"
#include "render/scene/VisibilityBsp.h"

namespace PrimitiveDrawingTestLocal {

// A renderer without a device over the repository's data folder (so every permutation is a resource of its
// own); each table shader gets a distinct handle so the chosen one can be told apart.
class PrimitiveDrawingTest : public ::testing::Test {
protected:
    // The order matters here. The old working directory is noted before chdir, the files are
    // copied before the name map is built, and both globals point at this fixture's own objects
    // before InitPrimitiveRendering runs. Handles are tagged last, once the tables hold resources.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // Copies of the shipped shaders and one texture: loading writes thumbnails beside the data.
        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        m_folder.MakeFolder("data/shaders");
        m_folder.MakeFolder("data/textures");
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            // Copies under the bare file name, so the temporary folder mirrors the layout the
            // engine expects below its root.
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        m_folder.WriteFile("data/textures/gradient.png", ReadWhole(repo / "data" / "textures" / "gradient.png"));
        const std::string root = m_folder.Root();
        ASSERT_EQ(chdir(root.c_str()), 0);
        // The previous global is kept rather than assumed null, so that TearDown can put back
        // whatever was installed before this test.
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(root.c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        // The list of extensions ends with a null pointer, which is what stops the loop. Its order
        // is passed on unchanged to the name map.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        // ClipRectangleAndOpacity depends on this size: its limits of 800 and 600 come from here.
        GetDraw2D().SetScreenSize(800, 600);
        InitPrimitiveRendering();
        // A fatal failure here leaves SetUp at once, so no test runs against empty shader tables.
        ASSERT_TRUE(IsPrimitiveRenderingReady());
        for (uint32_t i = 0; i < kOpaquePrimitiveShaderCount; ++i) {
            Tag(GetOpaquePrimitiveShaderRes(i), GetOpaquePrimitiveShaderName(i));
        }
        for (uint32_t i = 0; i < kTexturePrimitiveShaderCount; ++i) {
            Tag(GetTexturePrimitiveShaderRes(i), GetTexturePrimitiveShaderName(i));
        }
        // The gamma shader sits outside both tables and needs its own tag; otherwise ShaderName
        // would give "?" for untextured items on list 24.
        Tag(GetHudGammaShaderRes(), String("hudGamma"));
    }
    // Undoes SetUp in roughly reverse order. The 2-D drawer is shared between tests, so opacity,
    // clipping and screen size are put back first; a test may leave them changed without cleaning
    // up itself.
    void TearDown() override {
        GetDraw2D().SetPrimitiveOpacity(1.0f);
        GetDraw2D().SetPrimitiveClipEnabled(false);
        GetDraw2D().SetScreenSize(1024, 768);
        for (CShaderRes* shader : m_tagged) {
            // The invented handles go back to 0 before the shutdown below, since they stand for
            // nothing a device created. This writes through stored pointers, so a test that
            // releases the shaders early must empty m_tagged.
            shader->deviceHandle = 0;
        }
        ShutdownPrimitiveRendering();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        // The managers are emptied while this renderer is still installed. The global is then
        // switched back before the object is destroyed, so it doesn't point at a dead renderer.
        // The file system follows the same pattern.
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // Leaves the temporary folder before m_folder is destroyed, as the fixture's members
        // outlive TearDown.
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    // Handles are numbered from the count of names so far: the first shader gets 1000, the next
    // 1001. The same number is the map key, so an item's shader field leads straight back to a
    // name. The assertion ends only this helper, not SetUp, but still marks the test as failed.
    void Tag(CShaderRes* shader, const String& name) {
        ASSERT_NE(shader, nullptr) << name.c_str();
        shader->deviceHandle = int32_t(1000 + m_names.size());
        m_names[uint32_t(shader->deviceHandle)] = name.c_str();
        m_tagged.push_back(shader);
    }
    // Looks the handle up without inserting it. An unknown handle, 0 included, gives "?", so a
    // wrong choice shows up as a readable mismatch instead of a crash.
    std::string ShaderName(const RenderItem& item) {
        auto found = m_names.find(item.shader);
        return found == m_names.end() ? std::string("?") : found->second;
    }
    RenderFrameState* Frame() { return m_renderer->GetWritingFrameState(); }
    // Reads the vertices an item will draw from the CPU-side build buffer of its geometry. The
    // cast comes before the addition, so firstVertex counts whole vertices and not bytes.
    const PrimitiveVertex* Vertices(const RenderItem& item) {
        GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
        return reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data) + item.firstVertex;
    }

    // Binary mode keeps PNG bytes unaltered. A file that can't be opened gives an empty string and
    // no error, so a missing source only shows up later, when the copy is loaded.
    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Declared first and therefore destroyed last, after the renderer and file system that work on
    // its contents.
    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    // Not owned: this is the renderer that was global before SetUp, held only to be put back.
    CRenderer* m_savedRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_savedFileSystem = nullptr;
    std::string m_previousFolder;
    std::map<uint32_t, std::string> m_names;
    // Borrowed pointers to the shaders whose handles were invented, kept so TearDown can zero
    // them. They are valid only as long as the resources are.
    std::vector<CShaderRes*> m_tagged;
};

// Needs no fixture because names are built from the index alone. For the opaque table the samples
// fit three bits: 4 adds WORLD_SPACE, 2 picks TEXTURE_COLOR over VERTEX_COLOR, and a clear lowest
// bit adds ONLY_NORMALS. So 5 is 4 + 1, world space with vertex colour and no normals. The comma
// before the closing bracket is part of the name.
TEST(PrimitiveShaderNames, TablesSpellThePermutations) {
    EXPECT_STREQ(GetOpaquePrimitiveShaderName(5).c_str(), "opaque(WORLD_SPACE,VERTEX_COLOR,)");
    EXPECT_STREQ(GetOpaquePrimitiveShaderName(4).c_str(), "opaque(WORLD_SPACE,VERTEX_COLOR,ONLY_NORMALS,)");
    EXPECT_STREQ(GetOpaquePrimitiveShaderName(1).c_str(), "opaque(VERTEX_COLOR,)");
    EXPECT_STREQ(GetOpaquePrimitiveShaderName(2).c_str(), "opaque(TEXTURE_COLOR,ONLY_NORMALS,)");
    // The texture samples fit a mixed index: 12 for WORLD_SPACE, 6 for TEXTURE_COLOR, 3 for HDR,
    // then 0 for plain, 1 for SOFT or 2 for SOFT with BLEND_MODE_ADD. So 23 = 12 + 6 + 3 + 2
    // carries all of them, and 15 = 12 + 3 is HDR with vertex colour.
    EXPECT_STREQ(GetTexturePrimitiveShaderName(12).c_str(), "texture(WORLD_SPACE,VERTEX_COLOR,)");
    EXPECT_STREQ(GetTexturePrimitiveShaderName(15).c_str(), "texture(WORLD_SPACE,VERTEX_COLOR,HDR,)");
    EXPECT_STREQ(GetTexturePrimitiveShaderName(23).c_str(),
                 "texture(WORLD_SPACE,TEXTURE_COLOR,HDR,SOFT,BLEND_MODE_ADD,)");
    EXPECT_STREQ(GetTexturePrimitiveShaderName(1).c_str(), "texture(VERTEX_COLOR,SOFT,)");
    // 33 distinct names in all.
    std::map<std::string, int> seen;
    // Equal names fall on one map key, so two permutations spelled alike would make the final size
    // smaller than 33.
    for (uint32_t i = 0; i < kOpaquePrimitiveShaderCount; ++i) ++seen[GetOpaquePrimitiveShaderName(i).c_str()];
    for (uint32_t i = 0; i < kTexturePrimitiveShaderCount; ++i) ++seen[GetTexturePrimitiveShaderName(i).c_str()];
    seen["hudGamma"]++;
    EXPECT_EQ(seen.size(), 33u);
}

// Adds one line per case and reads back the state the builder derived from the list number, the
// texture and the matrix. The list decides blending and the shader family, a texture swaps
// VERTEX_COLOR for TEXTURE_COLOR, and a matrix removes WORLD_SPACE, because the vertices are then
// in the matrix's own space.
TEST_F(PrimitiveDrawingTest, ListRuleChoosesShaderAndState) {
    struct Case {
        uint32_t list;
        bool textured, matrix;
        const char* shader;
        bool blend;
    };
    // Lists 13 and 14 differ in HDR as well as in texturing, and list 24 without a texture leaves
    // the tables for hudGamma. List 10 is the one here that stays unblended.
    const Case cases[] = {
        {10, false, false, "opaque(WORLD_SPACE,VERTEX_COLOR,)", false},
        {10, true, true, "opaque(TEXTURE_COLOR,)", false},
        {24, false, false, "hudGamma", true},
        {13, false, false, "texture(WORLD_SPACE,VERTEX_COLOR,HDR,)", true},
        {14, true, false, "texture(WORLD_SPACE,TEXTURE_COLOR,)", true},
        {23, false, true, "texture(VERTEX_COLOR,)", true},
    };
    CTextureRes* texture = g_textureManager.Get(String("gradient"));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->deviceHandle, 0);
    // Sixteen different values, so a matrix that was not transposed can't pass by chance.
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        // Empties the frame so that item 0 belongs to this case and not to the one before.
        Frame()->Clear();
        // Primitive type 1 is a line list, so one primitive must give the two vertices checked
        // below.
        ASSERT_NE(AddPrimitiveItem(1, c.list, 1, c.textured ? texture : nullptr, c.matrix ? matrix : nullptr, nullptr),
                  nullptr);
        ASSERT_EQ(Frame()->items.Count(), 1u);
        const RenderItem& item = Frame()->items[0];
        EXPECT_EQ(ShaderName(item), c.shader);
        EXPECT_EQ((item.raster.flags & RasterState::FLAG_BLEND) != 0, c.blend);
        EXPECT_EQ(item.raster.stencilMask, 2);
        EXPECT_EQ(item.raster.stencilRef, 0);
        EXPECT_EQ(item.raster.cullMode, 0);
        EXPECT_EQ(item.textures[0], c.textured ? uint32_t(texture->deviceHandle) : 0u);
        EXPECT_EQ(item.vertexCount, 2u);
        if (c.matrix) {
            // One block for c16: the matrix transposed (its columns as registers), then the list's end.
            const uint32_t block = Frame()->constantLists[item.vertexConstants];
            // Lists of constant blocks end with 0, so the entry after the only block has to be 0.
            EXPECT_EQ(Frame()->constantLists[item.vertexConstants + 1], 0u);
            const RenderConstantBlock& b = Frame()->constantBlocks[block];
            EXPECT_EQ(b.registerIndex, 16u);
            EXPECT_EQ(b.count, 4u);
            // Register 0 holds the first column, elements 0, 4, 8 and 12, so its second value is
            // 5. The fourth register starts with element 3, which is 4. Untransposed, these would
            // read 2 and 13.
            EXPECT_EQ(Frame()->constantPool[b.first].v[1], 5.0f);
            EXPECT_EQ(Frame()->constantPool[b.first + 3].v[0], 4.0f);
        } else {
            // With no matrix there is nothing to upload, and index 0 stands for an empty list.
            EXPECT_EQ(item.vertexConstants, 0u);
        }
    }
    texture->Release();
}

// List 8 yields two items from one call: the coloured one, then a normals-only copy on list 3.
// Callers that count items must therefore expect double the number on this list.
TEST_F(PrimitiveDrawingTest, ListEightGetsANormalsPartnerOnTheSameVertices) {
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    DrawRectOutline2D({0, 0}, {10, 10}, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 8);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    const RenderItem& colour = Frame()->items[0];
    const RenderItem& normals = Frame()->items[1];
    EXPECT_EQ(colour.list, 8u);
    EXPECT_EQ(ShaderName(colour), "opaque(WORLD_SPACE,VERTEX_COLOR,)");
    EXPECT_EQ(colour.raster.stencilMask, 2);
    EXPECT_EQ(colour.raster.flags & RasterState::FLAG_BLEND, 0);
    EXPECT_EQ(normals.list, 3u);
    EXPECT_EQ(ShaderName(normals), "opaque(WORLD_SPACE,VERTEX_COLOR,ONLY_NORMALS,)");
    // The partner differs from the colour item in its stencil reference, 2 instead of 0, under the
    // same mask of 2.
    EXPECT_EQ(normals.raster.stencilRef, 2);
    EXPECT_EQ(normals.raster.stencilMask, 2);
    // Sharing the first vertex means the outline's vertices are stored once and drawn twice. The
    // four primitives are the four sides.
    EXPECT_EQ(normals.firstVertex, colour.firstVertex);
    EXPECT_EQ(normals.primitiveCount, 4u);

    Frame()->Clear();
    // The six floats are the minimum followed by the maximum, so boundsMin[1] is -2 and
    // boundsMax[2] is 3. Both items have to carry them, not just the first.
    ASSERT_NE(AddPrimitiveItem(1, 8, 1, nullptr, nullptr, box), nullptr);
    for (const RenderItem& item : Frame()->items) {
        EXPECT_EQ(item.flags & 1u, 1u);
        EXPECT_EQ(item.boundsMin[1], -2.0f);
        EXPECT_EQ(item.boundsMax[2], 3.0f);
    }
}

TEST_F(PrimitiveDrawingTest, ClipRectangleAndOpacity) {
    IDraw2D& draw = GetDraw2D();
    // The fields run left, top, right, bottom. The setter widens the rectangle by one at the top
    // and the right, 20 to 19 and 30 to 31, and returns what it stored.
    EXPECT_EQ(draw.SetPrimitiveClipRect(Rect16{10, 20, 30, 40}), (Rect16{10, 19, 31, 40}));
    // The result is also limited to the 800 by 600 screen: left -50 becomes 0, right 900 becomes
    // 800 and bottom 700 becomes 600, while the top still moves from 500 to 499.
    EXPECT_EQ(draw.SetPrimitiveClipRect(Rect16{-50, 500, 900, 700}), (Rect16{0, 499, 800, 600}));
    // A rectangle wholly past the right edge collapses to all zeros instead of keeping a clamped
    // sliver.
    EXPECT_EQ(draw.SetPrimitiveClipRect(Rect16{900, 10, 950, 20}), (Rect16{0, 0, 0, 0}));
    // Set again because the call above left the empty rectangle in place.
    draw.SetPrimitiveClipRect(Rect16{10, 20, 30, 40});
    draw.SetPrimitiveClipEnabled(true);
    draw.SetPrimitiveOpacity(0.5f);
    DrawRect2D({0, 0}, {5, 5}, 0x80123456u);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    const RenderItem& item = Frame()->items[0];
    EXPECT_EQ(item.raster.flags & RasterState::FLAG_SCISSOR, RasterState::FLAG_SCISSOR);
    EXPECT_EQ(item.raster.scissorTop, 19);
    EXPECT_EQ(item.raster.scissorRight, 31);
    // Opacity scales only the alpha byte: 0x80 is 128, half of it is 64 or 0x40, and the colour
    // bytes stay 0x123456.
    EXPECT_EQ(Vertices(item)[0].colour, 0x40123456u);
    draw.SetPrimitiveOpacity(0.0f);
    EXPECT_EQ(draw.ApplyDrawAlpha(0xFF123456u), 0x00123456u);
    // Blended with alpha 0 everywhere (its colours' or the opacity's), a rectangle changes no pixel: no item.
    DrawRect2D({0, 0}, {5, 5}, 0xFF123456u);
    draw.SetPrimitiveOpacity(1.0f);
    DrawRect2D({0, 0}, {5, 5}, 0x00FFFFFFu);
    // Still the one item from before, so neither of the two rectangles above was added.
    EXPECT_EQ(Frame()->items.Count(), 1u);
    // An alpha of 1 at one end is enough for the gradient to be drawn; the skip needs alpha 0 at
    // both. Vertex 5 is the corner at maximum x, so it takes the second colour.
    DrawHorizontalGradientRect2D({0, 0}, {5, 5}, 0x00FFFFFFu, 0x01000000u);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Vertices(Frame()->items[1])[5].colour, 0x01000000u);
}

// The two calls name the same rectangle by opposite corners, (2, 8) to (6, 3) and back, and must
// write identical bytes.
TEST_F(PrimitiveDrawingTest, RectanglesTakeTheirCornersInAnyOrder) {
    DrawHorizontalGradientRect2D({2, 8}, {6, 3}, 0xFF000001u, 0xFF000002u);
    DrawHorizontalGradientRect2D({6, 3}, {2, 8}, 0xFF000001u, 0xFF000002u);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    const PrimitiveVertex* a = Vertices(Frame()->items[0]);
    const PrimitiveVertex* b = Vertices(Frame()->items[1]);
    EXPECT_EQ(std::memcmp(a, b, 6 * sizeof(PrimitiveVertex)), 0);
    // Triangles (A, D, B) and (B, D, C): A = (minX, minY), D = (maxX, minY), B = (minX, maxY), C = (maxX, maxY).
    const float expected[6][2] = {{2, 3}, {6, 3}, {2, 8}, {2, 8}, {6, 3}, {6, 8}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i].x, expected[i][0]);
        EXPECT_EQ(a[i].y, expected[i][1]);
        EXPECT_EQ(a[i].z, 0.0f);
        // Colours follow position, not argument order: the first belongs to the smaller x, 2, even
        // in the second call, whose first corner has x 6.
        EXPECT_EQ(a[i].colour, a[i].x == 2 ? 0xFF000001u : 0xFF000002u);
    }
    // No list was passed, so this also fixes the default, blended list 23.
    EXPECT_EQ(Frame()->items[0].list, 23u);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "texture(WORLD_SPACE,VERTEX_COLOR,)");
}

TEST_F(PrimitiveDrawingTest, TexturedRectangleShiftsByHalfATexel) {
    CTextureRes* texture = g_textureManager.Get(String("gradient"));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->deviceHandle, 0);
    // Overwrites the size recorded for the loaded image, so the expected numbers don't depend on
    // the file. With 64 by 32, half a texel is 1/128 across and 1/64 down.
    TextureSlot& slot = m_renderer->textureTable[uint32_t(texture->deviceHandle)];
    slot.imageInfo.width = 64;
    slot.imageInfo.height = 32;
    // The corners are given largest first, so the texture coordinates also have to follow the
    // sorted corners.
    DrawTexturedRect2D({100, 50}, {10, 5}, texture, 0xFFFFFFFFu, 23);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "texture(WORLD_SPACE,TEXTURE_COLOR,)");
    const PrimitiveVertex* v = Vertices(Frame()->items[0]);
    EXPECT_FLOAT_EQ(v[0].u, -1.0f / 128);  // A (minX, minY)
    // V runs from 1 at minimum y to 0 at maximum y, and the half texel is subtracted on both axes
    // at both ends.
    EXPECT_FLOAT_EQ(v[0].v, 1.0f - 1.0f / 64);
    EXPECT_FLOAT_EQ(v[5].u, 1.0f - 1.0f / 128);  // C (maxX, maxY)
    EXPECT_FLOAT_EQ(v[5].v, -1.0f / 64);

    Frame()->Clear();
    DrawTextureAt2D(texture, {7, 9});
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Frame()->items[0].list, 25u);
    // Without a size the rectangle takes the image's own: 7 + 64 = 71 and 9 + 32 = 41.
    EXPECT_EQ(Vertices(Frame()->items[0])[5].x, 71.0f);
    EXPECT_EQ(Vertices(Frame()->items[0])[5].y, 41.0f);
    texture->Release();
}

TEST_F(PrimitiveDrawingTest, LinesStripsAndPolylines) {
    const Vec2 one[1] = {{1, 1}};
    // A single point has no segment, so the call adds no item at all.
    DrawLineStrip2D(0xFFFFFFFFu, one, 1);
    EXPECT_EQ(Frame()->items.Count(), 0u);

    const Vec2 strip[3] = {{0, 0}, {5, 0}, {5, 5}};
    DrawLineStrip2D(0xFFFFFFFFu, strip, 3);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Frame()->items[0].primitiveType, 1u);
    // The strip is stored as separate lines: three points give two.
    EXPECT_EQ(Frame()->items[0].primitiveCount, 2u);

    Frame()->Clear();
    const Vec2 segment[2] = {{1, 2}, {3, 4}};
    // The count is of segments, not points: 1 reads both points, and closing adds a second line.
    DrawPolyline2D(segment, 1, 0xFFFFFFFFu, true);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Frame()->items[0].primitiveCount, 2u);
    const PrimitiveVertex* v = Vertices(Frame()->items[0]);
    EXPECT_EQ(v[2].x, 3.0f);  // the closing line runs from the last point back to the first
    EXPECT_EQ(v[3].x, 1.0f);
    EXPECT_EQ(v[3].y, 2.0f);
}

// The first half draws through the engine's interface, which must end in the same item builder.
// The second half releases the shaders and checks that each way of drawing then adds nothing.
TEST_F(PrimitiveDrawingTest, EngineDrawerForwardsAndNothingDrawsBeforeStartUp) {
    IDraw2D& draw = GetDraw2D();
    draw.DrawRect2D({0, 0}, {4, 4}, 0xFFFFFFFFu);
    draw.DrawLine2D(0xFFFFFFFFu, {0, 0}, {4, 4});
    const Draw2DVertex triangle[3] = {{0, 0, 0xFF0000FFu}, {4, 0, 0xFF0000FFu}, {0, 4, 0xFF0000FFu}};
    // The caller's vertices are copied in order, so the item's vertex 1 is the triangle's second
    // corner at x = 4.
    draw.DrawPrimitiveItem2D(EDraw2DPrimitive::Triangles, triangle, 3, 23);
    ASSERT_EQ(Frame()->items.Count(), 3u);
    EXPECT_EQ(Vertices(Frame()->items[2])[1].x, 4.0f);

    Frame()->Clear();
    ReleasePrimitiveShaders();
    EXPECT_FALSE(IsPrimitiveRenderingReady());
    // Drawing without shaders is allowed and simply does nothing, which lets callers skip a
    // readiness check.
    draw.DrawRect2D({0, 0}, {4, 4}, 0xFFFFFFFFu);
    EXPECT_EQ(AddPrimitiveItem(1, 23, 1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Frame()->items.Count(), 0u);
    // A hand-filled item takes the lower entry point, which must refuse as well by returning null.
    RenderItem item;
    item.primitiveType = 1;
    item.primitiveCount = 1;
    EXPECT_EQ(BeginPrimitiveItem(&item), nullptr);
    // The shaders these pointers named were just released, so TearDown must not write to them.
    m_tagged.clear();
}

TEST_F(PrimitiveDrawingTest, WireShapeTessellation) {
    // The segment count grows with the radius, but more slowly: ten times the radius, from 0.1 to
    // 1.0, takes 15 segments to 32.
    EXPECT_EQ(GetCircleSegmentCount(0.05f), 12u);
    EXPECT_EQ(GetCircleSegmentCount(0.1f), 15u);
    EXPECT_EQ(GetCircleSegmentCount(1.0f), 32u);
    EXPECT_EQ(GetEllipsoidSegmentCount(20.0f, 0.0f, 0.0f), 64u);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    DrawEllipsoid3D(0xFFFFFFFFu, 0.5f, 0.5f, 0.5f, identity);
    ASSERT_EQ(Frame()->items.Count(), 2u);  // list 8 and its normals partner
    EXPECT_EQ(Frame()->items[0].primitiveCount, 144u);
    // WORLD_SPACE is missing because the shape is built around its own origin and placed by the
    // matrix, which travels in the vertex constants checked next.
    EXPECT_EQ(ShaderName(Frame()->items[0]), "opaque(VERTEX_COLOR,)");
    EXPECT_NE(Frame()->items[0].vertexConstants, 0u);

    Frame()->Clear();
    // The angle is the full opening, so half of 90 gives a rim radius of 2 tan 45 = 2 at length 2.
    DrawCone3D(0xFFFFFFFFu, 90.0f, 2.0f, identity);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Frame()->items[0].primitiveCount, 48u);
    const PrimitiveVertex* v = Vertices(Frame()->items[0]);
    EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof(PrimitiveVertex)), 0);  // the first rim line has no length
    EXPECT_FLOAT_EQ(v[0].z, 2.0f);                                     // radius 2 tan 45 on the z axis

    Frame()->Clear();
    DrawControlZone3D(0xFFFFFFFFu, {0, 0, 0}, 0.0f, 0.5f, 1.0f, 3.0f, 1.0f);
    // Items come in pairs, colour then normals, so the five shapes make ten items. Item 2 is the
    // second shape's colour item, with 12 lines.
    ASSERT_EQ(Frame()->items.Count(), 2u + 4u * 2u);
    EXPECT_EQ(Frame()->items[0].primitiveCount, 8u);
    EXPECT_EQ(Frame()->items[2].primitiveCount, 12u);

    Frame()->Clear();
    DrawAxes3D(identity);
    v = Vertices(Frame()->items[0]);
    // Each axis is one line of two vertices starting at the origin, so the odd vertices 1, 3 and 5
    // are the tips for x, y and z.
    EXPECT_EQ(v[1].x, 1.0f);
    EXPECT_EQ(v[1].colour, 0xFFFF0000u);
    EXPECT_EQ(v[3].y, 1.0f);
    EXPECT_EQ(v[3].colour, 0xFF008000u);
    EXPECT_EQ(v[5].z, 1.0f);
    EXPECT_EQ(v[5].colour, 0xFF0000FFu);

    Frame()->Clear();
    // The second vector, all -1, lands in corner 0 and the first in the next corner's x. The box
    // is drawn as given and its corners are not sorted. List 13 has no normals partner, hence one
    // item.
    DrawBox3D(DebugBox{{1, 1, 1}, {-1, -1, -1}}, 0xFFFFFFFFu, 13);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Frame()->items[0].primitiveCount, 12u);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "texture(WORLD_SPACE,VERTEX_COLOR,HDR,)");
    v = Vertices(Frame()->items[0]);
    EXPECT_EQ(v[0].x, -1.0f);  // corner 0 takes the max of each axis
    EXPECT_EQ(v[1].x, 1.0f);

    Frame()->Clear();
    DrawSphere3D({0, 0, 0}, 0xFFFFFFFFu, 2.0f);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Frame()->items[0].vertexCount, 768u);
    v = Vertices(Frame()->items[0]);
    for (uint32_t i = 0; i < 768; ++i) {
        // Checks the tessellation by distance alone: each vertex must lie on the sphere of radius
        // 2, with a small allowance for rounding.
        EXPECT_NEAR(std::sqrt(v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z), 2.0f, 1e-5f);
    }
}

TEST_F(PrimitiveDrawingTest, OctreeAndBeamTreeDebugDisplays) {
    COctree tree;
    tree.Init(4);
    tree.DrawDebug(0xFF0000FFu);
    // One item per cell, each a box of 12 edges.
    ASSERT_EQ(Frame()->items.Count(), tree.cells.Count());
    EXPECT_EQ(Frame()->items[0].list, 13u);
    EXPECT_EQ(Frame()->items[0].primitiveCount, 12u);

    // A plane x = 0 across a square: one cut edge, drawn as one line.
    Frame()->Clear();
    CBeamTree beams;
    const float plane[4] = {1, 0, 0, 0};
    // This becomes node 0, the node the walk below starts from.
    beams.AddNode(plane);
    PortalPolygon square;
    square.count = 4;
    square.points[0] = {-1, -1, 5};
    square.points[1] = {1, -1, 5};
    square.points[2] = {1, 1, 5};
    square.points[3] = {-1, 1, 5};
    // The square's corners sit at x = -1 and x = 1, so the plane crosses its lower and upper
    // edges. The line joins those two crossings, hence x = 0 at both ends.
    DrawConvexEdgeLabels(beams, 0, 0xFFFF0044u, square);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    const PrimitiveVertex* v = Vertices(Frame()->items[0]);
    EXPECT_NEAR(v[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(v[1].x, 0.0f, 1e-5f);
    EXPECT_EQ(v[0].colour, 0xFFFF0044u);
}

// Two parallel squares facing the viewer at y = 10 and y = 20 share one name, so they are switched
// together. The build steps run in a fixed order, from faces to mesh to nodes, before anything is
// drawn.
TEST_F(PrimitiveDrawingTest, OccluderTreeDebugDisplays) {
    CVisibilityBsp bsp;
    const float depths[2] = {10.0f, 20.0f};
    for (float y : depths) {
        PortalPolygon quad;
        quad.count = 4;
        quad.points[0] = {-1, y, -1};
        quad.points[1] = {1, y, -1};
        quad.points[2] = {1, y, 1};
        quad.points[3] = {-1, y, 1};
        bsp.AddPolygon(quad, String("pair"));
    }
    bsp.PrepareFaces();
    bsp.BuildMesh();
    bsp.BuildNode(0);
    ASSERT_TRUE(bsp.FinishBuild());
    // The console variables are global, so their values are saved here and restored at the end for
    // later tests.
    const int32_t saved[3] = {v_show_bsp.GetInt(), v_show_convex.GetInt(), v_show_halfedge.GetInt()};

    // Level 1: one fan per active face in walk order, within the limit; level 3 adds the outlines.
    v_show_bsp.SetInt(1);
    uint32_t counter = 0;
    // The counter is passed by reference and counts the faces drawn in this walk. It has to be
    // reset before each walk that tests the limit.
    bsp.DrawDebug(0, {0, 0, 0}, counter, 1000);
    EXPECT_EQ(counter, 2u);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Frame()->items[0].list, 13u);
    EXPECT_EQ(Vertices(Frame()->items[0])[0].colour, 0x88FF8888u);
    EXPECT_EQ(Vertices(Frame()->items[0])[0].y, 10.0f);  // the nearer face first
    Frame()->Clear();
    counter = 0;
    // With a limit of 1 the walk stops after the first face, although two are active.
    bsp.DrawDebug(0, {0, 0, 0}, counter, 1);
    EXPECT_EQ(Frame()->items.Count(), 1u);
    Frame()->Clear();
    v_show_bsp.SetInt(3);
    counter = 0;
    // Inactive faces are skipped for fans and outlines alike, even at level 3.
    bsp.SetActiveByName(String("pair"), false);
    bsp.DrawDebug(0, {0, 0, 0}, counter, 1000);
    EXPECT_EQ(Frame()->items.Count(), 0u);
    bsp.SetActiveByName(String("pair"), true);
    bsp.DrawDebug(0, {0, 0, 0}, counter, 1000);
    // Each of the two faces adds one fan and four outline edges, ten items in all.
    EXPECT_EQ(Frame()->items.Count(), 2u * (1u + 4u));

    // One face by index; an index that names none draws nothing.
    Frame()->Clear();
    v_show_convex.SetInt(1);
    DrawVisConvexDebug(bsp);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    EXPECT_EQ(Vertices(Frame()->items[0])[0].colour, 0x8888FF88u);
    Frame()->Clear();
    // There are two faces, so 1 still names one and 2 is past the end.
    v_show_convex.SetInt(2);
    DrawVisConvexDebug(bsp);
    EXPECT_EQ(Frame()->items.Count(), 0u);

    // Every half-edge, the dummy included, as a blue line on list 20.
    v_show_halfedge.SetInt(1);
    DrawVisHalfEdgeDebug(bsp);
    ASSERT_EQ(Frame()->items.Count(), bsp.mesh.halfEdges.Count());
    EXPECT_EQ(Frame()->items[1].list, 20u);
    // The mask drops the alpha byte, so only the blue colour is compared.
    EXPECT_EQ(Vertices(Frame()->items[1])[0].colour & 0x00FFFFFFu, 0x000000FFu);

    v_show_bsp.SetInt(saved[0]);
    v_show_convex.SetInt(saved[1]);
    v_show_halfedge.SetInt(saved[2]);
}

// Lets the test make the entity disappear between two flushes without changing the hook.
bool g_entityAlive = true;
// Stands in for the engine's entity lookup. Only id 7 exists, and only while the flag is set.
// Elements 12 to 14 hold the translation, so the entity sits 10 units along x. The matrix is
// written even when the result is false, so callers must go by the return value.
bool EntityMatrix(uint32_t id, float out[16]) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    for (int i = 0; i < 16; ++i) out[i] = m[i];
    return id == 7 && g_entityAlive;
}

TEST_F(PrimitiveDrawingTest, DebugDrawQueuesAgeAttachAndClear) {
    // The hook is global and the last line of the test sets it back to the default.
    g_debugDrawEntityHooks.getEntityWorldMatrix = EntityMatrix;
    g_entityAlive = true;
    DebugDrawRecord timed;
    timed.transform[4] = 1.0f;  // a line from the origin to (1, 0, 0)
    timed.lifetime = 0.5f;
    timed.colour = 0xFFFFFFFFu;
    timed.tag = String("timed");
    g_debugDrawQueues[DEBUG_DRAW_LINES].Add(timed);
    // A copy keeps the line, colour and tag, so the two records differ only in lifetime and
    // entity.
    DebugDrawRecord attached = timed;
    // A negative lifetime means the record doesn't age out; it is still -1 after the flushes
    // below.
    attached.lifetime = -1.0f;
    attached.entityId = 7;
    g_debugDrawQueues[DEBUG_DRAW_LINES].Add(attached);

    // At 0.3 of 0.5 seconds the timed line is still drawn. The attached one ends at 1 + 10 = 11,
    // the entity's offset added to its own end point.
    FlushDebugDrawQueues(0.3f);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    EXPECT_EQ(Vertices(Frame()->items[1])[1].x, 11.0f);  // follows the entity
    Frame()->Clear();
    FlushDebugDrawQueues(0.0f);  // paused: nothing ages
    EXPECT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES].Count(), 2u);
    EXPECT_EQ(Frame()->items.Count(), 2u);
    Frame()->Clear();
    FlushDebugDrawQueues(0.2f);  // 0.5 reached: removed undrawn
    ASSERT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES].Count(), 1u);
    EXPECT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES][0].lifetime, -1.0f);
    EXPECT_EQ(Frame()->items.Count(), 1u);
    g_entityAlive = false;
    // Losing the entity removes the attached record in spite of its endless lifetime. The large
    // step is not the cause, because this record doesn't age.
    FlushDebugDrawQueues(100.0f);
    EXPECT_EQ(g_debugDrawQueues[DEBUG_DRAW_LINES].Count(), 0u);

    g_debugDrawQueues[DEBUG_DRAW_TEXTS].Add(timed);
    ClearDebugDrawQueues();
    EXPECT_EQ(g_debugDrawQueues[DEBUG_DRAW_TEXTS].Count(), 0u);
    // Clearing queues that are already empty must be harmless.
    ClearDebugDrawQueues();
    g_debugDrawEntityHooks = DebugDrawEntityHooks();
}

}  // namespace PrimitiveDrawingTestLocal
