// Animatix shape drawing: the start-up tables, the items of a submission (lists, permutations, vertices,
// render-target records) and the composition's size rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneRendering.h"
#include "ui/UIContainer.h"

namespace AnimatixRenderItemsLocal {

// An Animatix texture over one of the texture manager's resources.
class CResourceTexture : public CAnimatixTexture {
public:
    // Takes no reference on the resource. Whoever makes one must keep the resource alive for
    // longer, which is why TearDown releases m_sprite before m_texture.
    explicit CResourceTexture(CTextureRes* held) : m_resource(held) {}
    CTextureRes* GetTextureRes() const override { return m_resource; }

private:
    CTextureRes* m_resource;
};

// A window that notes how many items the frame held when it was drawn.
class CCountingWindow : public CUIWindow {
public:
    // The log belongs to the test and must outlive the window, since the window just stores its
    // address.
    CCountingWindow(std::vector<uint32_t>* log)
        : CUIWindow(uint32_t(-1), Ptr<CUIContainer>(new CUIContainer()), String("w")), m_log(log) {}
    // Draws nothing and submits no items. The count it notes tells where in the submission the
    // window came: a 4 means that four items were already there.
    void Draw(float, float, float, float, const Rect16*) override {
        m_log->push_back(g_renderer->GetWritingFrameState()->items.Count());
    }

private:
    std::vector<uint32_t>* m_log;
};

std::string ReadWhole(const std::filesystem::path& path) {
    // Binary mode keeps the bytes of the image as they are on platforms that translate line ends.
    // A file that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A renderer without a device over copies of the shipped shaders; each table shader gets a handle of its own
// so that the chosen one can be named. The camera sits at the origin with identity matrices.
class AnimatixRenderItemsTest : public ::testing::Test {
protected:
    // The order matters: the files are copied before the name map is built, the file system and
    // renderer globals are set before the shader tables and the texture are loaded, and the
    // shaders are tagged once the tables hold them.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // The test data folder lies two levels below the repository root. All reading from the
        // repository ends before the chdir below, so a relative path works too.
        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        m_folder.MakeFolder("data/shaders");
        m_folder.MakeFolder("data/textures");
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        m_folder.WriteFile("data/textures/gradient.png", ReadWhole(repo / "data" / "textures" / "gradient.png"));
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        // The globals in use are remembered and put back in TearDown, because other tests share
        // the process.
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        // The extension list is an array of C strings that ends with a null pointer.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        g_renderer = m_renderer.get();
        // The expected numbers below rest on 800 x 600, for instance 400 for half the width and
        // 600 / 800 for the aspect.
        m_renderer->viewportWidth = 800;
        m_renderer->viewportHeight = 600;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // A reference to the whole array, so sizeof(m) is 64 bytes and not the size of a pointer.
        for (float(&m)[16] : Frame()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        ASSERT_TRUE(InitAnimatixRendering());
        ASSERT_TRUE(IsAnimatixRenderingReady());
        for (uint32_t i = 0; i < kAnimatixShaderCount; ++i) {
            Tag(g_animatixRendering.shapeShaders[i], GetAnimatixShaderName(i));
        }
        for (uint32_t i = 0; i < kPpAnimatixShaderCount; ++i) {
            Tag(g_animatixRendering.compositionShaders[i], GetPpAnimatixShaderName(i));
        }
        // The reference from this call belongs to the fixture, and TearDown gives it back.
        m_texture = g_textureManager.Get(String("gradient"));
        ASSERT_NE(m_texture, nullptr);
        ASSERT_NE(m_texture->deviceHandle, 0);
        m_sprite = AnimatixTexturePtr(new CResourceTexture(m_texture));
        // Comes last, because Shape binds m_sprite to the new object.
        m_root = Quad("root");
    }
    // Takes things down from the users to what they use: objects, sprite, shader tables, texture,
    // the managers' resources, and then the renderer and the file system. Each global is put back
    // before its object is destroyed, so it never points at a dead one.
    void TearDown() override {
        m_root->ClearContent();
        m_root.Release();
        m_sprite.Release();
        for (CShaderRes* shader : m_tagged) {
            // These handles were invented by Tag. They go back to 0 while the tables still hold
            // the shaders, before the shutdown releases them.
            shader->deviceHandle = 0;
        }
        ShutdownAnimatixRendering();
        if (m_texture) m_texture->Release();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }

    void Tag(CShaderRes* shader, const String& name) {
        ASSERT_NE(shader, nullptr) << name.c_str();
        // The first shader gets 1000, the next 1001 and so on. The handle is unique because the
        // map grows by one with each call.
        shader->deviceHandle = int32_t(1000 + m_names.size());
        m_names[uint32_t(shader->deviceHandle)] = name.c_str();
        m_tagged.push_back(shader);
    }
    std::string ShaderName(const RenderItem& item) {
        auto found = m_names.find(item.shader);
        // An item with an untagged shader reads as "?", which fails a comparison with a readable
        // text instead of throwing.
        return found == m_names.end() ? std::string("?") : found->second;
    }
    RenderFrameState* Frame() { return m_renderer->GetWritingFrameState(); }
    const AnimatixVertex* Vertices(const RenderItem& item) {
        GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
        // The offset counts whole vertices, not bytes, because the cast comes before the addition.
        // The pointer reaches into the shared buffer, so it should be read before the next
        // submission.
        return reinterpret_cast<const AnimatixVertex*>(buffer.buildVertices->data) + item.firstVertex;
    }
    // An object with a 4-corner polygon (two triangles) of the given size drawing the sprite.
    AnimatixObjectPtr Quad(const char* id, float size = 10.0f) {
        AnimatixObjectPtr object(new CAnimatixObject());
        object->id = String(id);
        Shape(object.Get(), size);
        return object;
    }
    // Replaces any shape the object had, so tests can call it again to resize. Texture coordinates
    // are the corner divided by the size, which gives 0 or 1; a size of 0 would divide zero by
    // zero. The texture is bound directly, with no name to resolve.
    void Shape(CAnimatixObject* object, float size) {
        CAnimatixPlayInfo& info = object->playInfo;
        info.shape.Clear();
        const float corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
        for (const auto& corner : corners) {
            CAnimatixShapeVertex vertex;
            vertex.x = corner[0];
            vertex.y = corner[1];
            vertex.u = corner[0] / size;
            vertex.v = corner[1] / size;
            info.shape.Add(vertex);
        }
        info.sprite.texture = m_sprite;
    }
    void Submit(uint32_t list, const float* textureBounds = nullptr, const float* worldBounds = nullptr) {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The 0.5 is the draw alpha, which the vertex test expects to find multiplied into the
        // vertices. With identity matrices here and in the camera, positions reach clip space
        // unchanged.
        CAnimatixObject::SubmitRenderItems(nullptr, m_root.Get(), list, kIdentity, 0.5f, textureBounds, worldBounds, 0,
                                           nullptr, 0);
    }
    // A post-processed root: chromatic aberration asked by its play state.
    void AskForPostProcessing() {
        m_rootInfo.postProcessEnabled = true;
        m_rootInfo.chromaticAberration = Vec2{0.01f, 0.0f};
        // The root merely points at the fixture's play state, so changes to m_rootInfo take effect
        // in the next submission.
        m_root->rootPlayInfo = &m_rootInfo;
    }

    // Declared first and so destroyed last, after the renderer and the file system that worked on
    // it.
    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_savedRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_savedFileSystem = nullptr;
    std::string m_previousFolder;
    std::map<uint32_t, std::string> m_names;
    std::vector<CShaderRes*> m_tagged;
    CTextureRes* m_texture = nullptr;
    AnimatixTexturePtr m_sprite;
    AnimatixObjectPtr m_root;
    // Members are destroyed in reverse order, so this one goes before m_root, which may still
    // point at it. TearDown avoids that by releasing m_root first.
    CAnimatixPlayInfo m_rootInfo;
};

// The index is a bit mask: 63 has all six bits set and lists six names, each followed by a comma.
// The composition table has three optional names, so 7 is its full mask; FOG is there even at 0.
TEST(AnimatixShaderNames, TablesSpellThePermutations) {
    EXPECT_STREQ(GetAnimatixShaderName(0).c_str(), "animatix()");
    EXPECT_STREQ(GetAnimatixShaderName(63).c_str(),
                 "animatix(HDR,TEXTURE_BLEND,RENDER_TO_TEXTURE,TEXTURE_NO_RGB,REFRACTION,FOG,)");
    EXPECT_STREQ(GetAnimatixShaderName(ANIMATIX_REFRACTION | ANIMATIX_FOG).c_str(), "animatix(REFRACTION,FOG,)");
    EXPECT_STREQ(GetPpAnimatixShaderName(0).c_str(), "ppAnimatix(FOG,)");
    EXPECT_STREQ(GetPpAnimatixShaderName(7).c_str(), "ppAnimatix(FOG,CHROMATIC_ABERRATION,DISTORTION,DESATURATION,)");
}

TEST_F(AnimatixRenderItemsTest, StartUpTablesAndShutdown) {
    const uint32_t handle = g_animatixRendering.geometryBuffer;
    ASSERT_TRUE(m_renderer->geometryTable.IsValid(handle));
    // 0x63000 is 405504 bytes; at 48 bytes a vertex that makes the capacity of 8448 checked below.
    EXPECT_EQ(m_renderer->geometryTable[handle].vertexBytes, 0x63000u);
    EXPECT_EQ(m_renderer->geometryTable[handle].stride, 48u);
    EXPECT_EQ(g_animatixRendering.capacity, 8448u);
    CShaderRes* shape = g_animatixRendering.shapeShaders[5];
    CShaderRes* composition = g_animatixRendering.compositionShaders[3];
    // The extra references keep both shaders alive through the shutdown, so the count can be read
    // afterwards. They are given back at the end of the test.
    shape->AddRef(false);
    composition->AddRef(false);
    const int32_t before = shape->refCount;
    ShutdownAnimatixRendering();
    EXPECT_FALSE(IsAnimatixRenderingReady());
    EXPECT_EQ(shape->refCount, before - 1) << "one release each";
    EXPECT_EQ(g_animatixRendering.shapeShaders[5], nullptr);
    EXPECT_EQ(g_animatixRendering.compositionShaders[3], nullptr);
    EXPECT_EQ(g_animatixRendering.geometryBuffer, 0u);
    // Nothing is drawn without the tables.
    Submit(23);
    EXPECT_EQ(Frame()->items.Count(), 0u);
    shape->Release();
    composition->Release();
    // TearDown writes to each tagged shader, and those may be gone after the shutdown. The new
    // Init then gives TearDown a live set of tables to shut down.
    m_tagged.clear();
    ASSERT_TRUE(InitAnimatixRendering());
}

TEST_F(AnimatixRenderItemsTest, HudTreeDrawsOneItemPerTriangleWithItsVerticesAndMatrix) {
    m_root->playInfo.color = 0xFF336699u;
    m_root->playInfo.alpha = 0.5f;
    m_root->playInfo.intensity = 2.0f;
    CAnimatixBatches probe;
    probe.Reset();
    // The expected colour comes from the same triangle building that the submission uses. That
    // leaves the conversion to float vertices as the thing under test, whatever the builder did to
    // the colour.
    m_root->BuildTriangles(probe);
    ASSERT_EQ(probe.Batch(0).Count(), 2u);
    const uint32_t colour = probe.Batch(0)[0].colour;
    Submit(23);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const RenderItem& item = Frame()->items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.list, 23u);
        EXPECT_EQ(ShaderName(item), "animatix()");
        EXPECT_EQ(item.primitiveType, 2u);
        EXPECT_EQ(item.primitiveCount, 1u);
        EXPECT_EQ(item.vertexCount, 3u);
        // The triangles get offsets of 0 and 0.01, which lets sorting keep them in the order they
        // were built.
        EXPECT_FLOAT_EQ(item.sortOffset, 0.01f * float(i));
        EXPECT_EQ(item.geometry, g_animatixRendering.geometryBuffer);
        EXPECT_EQ(item.textures[0], uint32_t(m_texture->deviceHandle));
        EXPECT_EQ(item.flags & RenderItem::FLAG_CULL, 0u) << "list 23 is not culled";
        EXPECT_EQ(item.raster.stencilMask, 2u);
        EXPECT_EQ(item.raster.cullMode, 0u);
        EXPECT_NE(item.raster.flags & RasterState::FLAG_BLEND, 0u);
        EXPECT_EQ(item.pixelConstants, 0u);
        // The matrix's first three columns at c16.
        ASSERT_NE(item.vertexConstants, 0u);
        // The item holds a position in a list of block numbers that ends with 0, as the next check
        // shows. A position of 0 means no constants, as with pixelConstants above.
        const RenderConstantBlock& block = Frame()->constantBlocks[Frame()->constantLists[item.vertexConstants]];
        EXPECT_EQ(Frame()->constantLists[item.vertexConstants + 1], 0u);
        EXPECT_EQ(block.registerIndex, 16u);
        EXPECT_EQ(block.count, 3u);
        // With an identity matrix the second column has its 1 in the second place, and the third
        // column has no translation in the fourth.
        EXPECT_EQ(Frame()->constantPool[block.first + 1].v[1], 1.0f);
        EXPECT_EQ(Frame()->constantPool[block.first + 2].v[3], 0.0f);
    }
    // Second triangle (P1, P3, P4): colour channel / 255 x intensity, alpha byte / 255 x the draw alpha (0.5).
    const AnimatixVertex* v = Vertices(Frame()->items[1]);
    EXPECT_EQ(v[1].x, 10.0f);
    EXPECT_EQ(v[1].y, 10.0f);
    EXPECT_EQ(v[2].u, 0.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    // Intensity is not clamped to 1 beforehand. A red byte of 0x33, for example, gives 51 / 255 x
    // 2 = 0.4.
    EXPECT_FLOAT_EQ(v[0].r, float((colour >> 16) & 0xFF) / 255.0f * 2.0f);
    EXPECT_FLOAT_EQ(v[0].b, float(colour & 0xFF) / 255.0f * 2.0f);
    EXPECT_FLOAT_EQ(v[0].a, float(colour >> 24) / 255.0f * 0.5f);
    EXPECT_EQ(v[0].w, 0.0f);

    // "r_draw_animatix" 0 draws nothing.
    Frame()->Clear();
    r_draw_animatix.SetInt(0);
    Submit(23);
    // Put back before the check, since the variable is shared by the whole process and would
    // switch off drawing in later tests.
    r_draw_animatix.Set(r_draw_animatix.GetDefault());
    EXPECT_EQ(Frame()->items.Count(), 0u);
}

TEST_F(AnimatixRenderItemsTest, RefractionMovesAHudTreeToList22WithoutBlending) {
    // Any scale above 0 would do to ask for refraction, but the pixel constants below expect this
    // 0.5.
    m_root->refractionScale = 0.5f;
    Submit(23);
    ASSERT_EQ(Frame()->items.Count(), 2u);
    // Refers into the frame's item array, so everything it is needed for comes before the frame is
    // cleared.
    const RenderItem& item = Frame()->items[0];
    EXPECT_EQ(item.list, 22u);
    EXPECT_EQ(ShaderName(item), "animatix(REFRACTION,FOG,)");
    EXPECT_EQ(item.raster.flags & RasterState::FLAG_BLEND, 0u);
    EXPECT_NE(item.flags & RenderItem::FLAG_REFRACTION, 0u);
    // Without texture bounds the bounds are the batch's screen rectangle, grown by half a pixel and floored.
    EXPECT_EQ(item.boundsMin[0], 0.0f);
    // The right edge of the 10 wide quad becomes 10.5 and is floored back to 10.
    EXPECT_EQ(item.boundsMax[0], 10.0f);
    ASSERT_NE(item.pixelConstants, 0u);
    const RenderConstantBlock& block = Frame()->constantBlocks[Frame()->constantLists[item.pixelConstants]];
    EXPECT_EQ(block.registerIndex, 8u);
    EXPECT_FLOAT_EQ(Frame()->constantPool[block.first].v[0], 0.5f);
    // The vertical scale is corrected by the aspect: 0.5 x 600 / 800 = 0.375.
    EXPECT_FLOAT_EQ(Frame()->constantPool[block.first].v[1], 0.5f * 600.0f / 800.0f);
    // Other lists keep their list and get HDR and fog.
    Frame()->Clear();
    Submit(14);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "animatix(HDR,FOG,)");
    EXPECT_NE(Frame()->items[0].flags & RenderItem::FLAG_CULL, 0u);
    m_root->refractionScale = 0.0f;
}

TEST_F(AnimatixRenderItemsTest, AtlasTreeDrawsWholeBatchesAndAlphaOnlyTexturesDropTheirColour) {
    AnimatixAtlasPtr atlas(new CAnimatixAtlas());
    atlas->texture = m_sprite;
    m_root->atlas = atlas;
    // The format on the renderer's texture entry decides about TEXTURE_NO_RGB: this value selects
    // it, and the one set further down does not.
    m_renderer->textureTable[uint32_t(m_texture->deviceHandle)].imageInfo.format = 28;
    Shape(m_root->CreateChild(String("child")), 4.0f);
    Submit(23);
    ASSERT_EQ(Frame()->items.Count(), 1u);
    const RenderItem& item = Frame()->items[0];
    // The root's two triangles and the child's two share the atlas and go out as one item: 4
    // triangles, 12 vertices. Without the atlas the same tree gives four items.
    EXPECT_EQ(item.primitiveCount, 4u);
    EXPECT_EQ(item.vertexCount, 12u);
    EXPECT_EQ(item.textures[0], uint32_t(m_texture->deviceHandle));
    EXPECT_EQ(item.textures[1], uint32_t(m_texture->deviceHandle));
    EXPECT_EQ(ShaderName(item), "animatix(TEXTURE_NO_RGB,)");
    // Per triangle too.
    m_root->atlas.Release();
    Frame()->Clear();
    Submit(23);
    ASSERT_EQ(Frame()->items.Count(), 4u);
    EXPECT_EQ(ShaderName(Frame()->items[3]), "animatix(TEXTURE_NO_RGB,)");
    // With a blend setting the mask (here the root's base mask) goes to stage 1 and must be alpha-only too.
    m_rootInfo.baseMask = new CAnimatixSpriteSlot();
    m_rootInfo.baseMask->texture = m_sprite;
    m_root->rootPlayInfo = &m_rootInfo;
    Frame()->Clear();
    Submit(23);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "animatix(TEXTURE_BLEND,TEXTURE_NO_RGB,)");
    EXPECT_EQ(Frame()->items[0].textures[1], uint32_t(m_texture->deviceHandle));
    m_renderer->textureTable[uint32_t(m_texture->deviceHandle)].imageInfo.format = 21;
    Frame()->Clear();
    Submit(23);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "animatix(TEXTURE_BLEND,)");
    // The root lets go of this play state before it is emptied. Clear then drops the mask that was
    // made with new above, and the last submission finds no mask for stage 1.
    m_root->rootPlayInfo = nullptr;
    m_rootInfo.Clear();
    Frame()->Clear();
    Submit(23);
    EXPECT_EQ(ShaderName(Frame()->items[0]), "animatix()");
    EXPECT_EQ(Frame()->items[0].textures[1], 0u);
}

TEST_F(AnimatixRenderItemsTest, WindowsDrawAfterTheirBatchAndTheListIsReleasedOnEveryExit) {
    std::vector<uint32_t> drawnAt;
    Ptr<CUIWindow, PtrGuardianMultiThreadsSafe> window(new CCountingWindow(&drawnAt));
    CAnimatixObject* host = m_root->CreateChild(String("host"));
    Shape(host, 5.0f);
    host->window = window;
    Shape(host->CreateChild(String("over")), 3.0f);
    // The base for the later checks: a submission collects windows in a list of its own, and each
    // reference taken there must be given back, whichever way the call ends.
    const int32_t held = window->refCount;
    Submit(23);
    // Batch 0: the root (2) and the host (2); the window; batch 1: the host's child (2).
    EXPECT_EQ(drawnAt, (std::vector<uint32_t>{4}));
    EXPECT_EQ(Frame()->items.Count(), 6u);
    EXPECT_EQ(window->refCount, held) << "no scratch list keeps the window";

    // A batch too large for the buffer ends the submission at once: the window is not drawn but released.
    AnimatixShape& shape = m_root->playInfo.shape;
    shape.Clear();
    // A fan over 2818 corners has 2816 triangles, or 8448 vertices, which fills the buffer
    // exactly. The host's two triangles fall into the same batch and bring it to 8454. The
    // corners' positions do not matter, just their number.
    for (uint32_t i = 0; i < 2818; ++i) {
        CAnimatixShapeVertex vertex;
        vertex.x = float(i % 7);
        vertex.y = float(i % 5);
        shape.Add(vertex);
    }
    drawnAt.clear();
    Frame()->Clear();
    Submit(23);
    EXPECT_TRUE(drawnAt.empty());
    EXPECT_EQ(Frame()->items.Count(), 0u);
    EXPECT_EQ(window->refCount, held);

    // The fallback through a 2-D drawer of its own releases them too.
    Shape(m_root.Get(), 10.0f);
    {
        // Does nothing and is there to be a drawer other than the built-in one, which sends Draw
        // down its fallback path. Each function has to be overridden for the class to be
        // instantiated.
        class CNoSubmission : public IDraw2D {
        public:
            void DrawRect2D(Vec2, Vec2, uint32_t) override {}
            void DrawHorizontalGradientRect2D(Vec2, Vec2, uint32_t, uint32_t) override {}
            void DrawRectOutline2D(Vec2, Vec2, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
            void DrawLine2D(uint32_t, Vec2, Vec2) override {}
            void DrawLineStrip2D(uint32_t, const Vec2*, uint32_t) override {}
            void DrawPolyline2D(const Vec2*, uint32_t, uint32_t, bool) override {}
            void DrawTexturedRect2D(Vec2, Vec2, CTextureRes*, uint32_t, uint32_t) override {}
            void DrawPrimitiveItem2D(EDraw2DPrimitive, const Draw2DVertex*, uint32_t, uint32_t) override {}
            void DrawText(Vec2, uint32_t, const char*, const String&, float, uint32_t) override {}
            float GetTextWidth(const String&, const char*) override { return 0.0f; }
            float GetFontLineHeight(const String&) override { return 0.0f; }
            int16_t GetFontMaxAdvance(const String&) override { return 0; }
        } drawer;
        SetDraw2D(&drawer);
        drawnAt.clear();
        CAnimatixObject::Draw(m_root.Get(), 1.0f);
        // The drawer is a local object, so it is unset before its scope ends.
        SetDraw2D(nullptr);
    }
    EXPECT_EQ(drawnAt.size(), 1u);
    EXPECT_EQ(window->refCount, held);
    // The host gives up its reference first. The window is then cleared while the local pointer
    // still keeps it alive.
    host->window.Release();
    window->ClearContent();
}

TEST_F(AnimatixRenderItemsTest, PostProcessedTreeGoesThroughTheTargetAndIsComposed) {
    AskForPostProcessing();
    // Three minimum values, then three maximum values. Indices 0 and 3 are therefore the left and
    // right edges in the checks on the record's boxes below.
    const float textureBounds[6] = {-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f};
    const float worldBounds[6] = {1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f};
    Submit(14, textureBounds, worldBounds);
    RenderFrameState& frame = *Frame();
    // Two triangles drawn into the target on list 28, then one item on the requested list 14 that
    // puts the result on the screen.
    ASSERT_EQ(frame.items.Count(), 3u);
    for (uint32_t i = 0; i < 2; ++i) {
        const RenderItem& item = frame.items[i];
        EXPECT_EQ(item.list, 28u);
        // FOG is missing here because the composition applies it. The matrix moves there as well:
        // these two items have no vertex constants and the composed one does.
        EXPECT_EQ(ShaderName(item), "animatix(HDR,RENDER_TO_TEXTURE,)");
        EXPECT_EQ(item.raster.stencilMask, 0u);
        EXPECT_EQ(item.vertexConstants, 0u);
        EXPECT_EQ(item.flags & RenderItem::FLAG_CULL, 0u);
    }
    ASSERT_EQ(frame.animatixSurfaces.Count(), 1u);
    const AnimatixSurfaceRecord& record = frame.animatixSurfaces[0];
    EXPECT_EQ(record.firstItem, 0u);
    EXPECT_EQ(record.itemCount, 2u);
    // One record takes the counter to 2 and the composed item carries the number 1, although the
    // record sits at index 0. Surface numbers run one ahead of the array.
    EXPECT_EQ(frame.animatixSurfaceCounter, 2u);
    EXPECT_EQ(record.active, 1u);
    EXPECT_EQ(record.aberrationOn, 1u);
    EXPECT_EQ(record.distortionOn, 0u);
    EXPECT_EQ(record.desaturationOn, 0u);
    EXPECT_EQ(record.isPart, 0u);
    EXPECT_EQ(record.partBox[3], 0.5f);
    EXPECT_EQ(record.treeBox[0], -0.5f);
    // Corners at +-0.5 in clip space: half the screen width across (y is measured in widths too).
    EXPECT_FLOAT_EQ(record.contentWidth, 400.0f);
    EXPECT_FLOAT_EQ(record.contentHeight, 400.0f);

    const RenderItem& composed = frame.items[2];
    EXPECT_EQ(composed.list, 14u);
    EXPECT_EQ(ShaderName(composed), "ppAnimatix(FOG,CHROMATIC_ABERRATION,)");
    EXPECT_EQ(composed.animatixSurface, 1u);
    EXPECT_EQ(composed.primitiveCount, 2u);
    EXPECT_EQ(composed.raster.blendMode, 2u);
    EXPECT_EQ(composed.raster.stencilMask, 2u);
    EXPECT_NE(composed.flags & RenderItem::FLAG_CULL, 0u);
    EXPECT_EQ(composed.boundsMin[0], 1.0f);
    ASSERT_NE(composed.vertexConstants, 0u);
    EXPECT_EQ(frame.constantBlocks[frame.constantLists[composed.vertexConstants]].registerIndex, 16u);
    // The quad (c0, c3, c2), (c0, c1, c3) with v mirrored inside the box.
    const AnimatixVertex* quad = Vertices(composed);
    EXPECT_EQ(quad[0].x, -0.5f);
    EXPECT_EQ(quad[0].y, -0.5f);
    // The v coordinate runs against y: y = -0.5 gets v = 0.5, and y = 0.5 gets v = -0.5. The u
    // coordinate follows x unmirrored, so corner c1 at quad[4] has u = 0.5.
    EXPECT_EQ(quad[0].v, 0.5f);
    EXPECT_EQ(quad[1].x, 0.5f);
    EXPECT_EQ(quad[1].y, 0.5f);
    EXPECT_EQ(quad[1].v, -0.5f);
    EXPECT_EQ(quad[4].u, 0.5f);
    // The quad itself is opaque, although Submit passes a draw alpha of 0.5.
    EXPECT_EQ(quad[0].a, 1.0f);
}

TEST_F(AnimatixRenderItemsTest, CompositionSizeRules) {
    AskForPostProcessing();
    struct Case {
        const char* what;
        uint32_t list;
        float boundsMinZ;
        // A percentage of the render size: 50 gives 400 x 300 on 800 x 600. With 0 the size is
        // measured from the bounds.
        int32_t forceRes;
        float width, height;
    };
    const Case cases[] = {
        {"measured", 14, 0.0f, 0, 400.0f, 400.0f},
        {"forced to half the screen", 14, 0.0f, 50, 400.0f, 300.0f},
        {"a corner before the near plane keeps the render size", 14, -1.0f, 0, 800.0f, 600.0f},
        {"the forced size wins over the near plane", 14, -1.0f, 50, 400.0f, 300.0f},
        {"list 23 is always the full size", 23, 0.0f, 50, 800.0f, 600.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's record, so there is exactly one to look at.
        Frame()->Clear();
        r_animatix_force_res.SetInt(c.forceRes);
        const float textureBounds[6] = {-0.5f, -0.5f, c.boundsMinZ, 0.5f, 0.5f, 0.0f};
        Submit(c.list, textureBounds);
        ASSERT_EQ(Frame()->animatixSurfaces.Count(), 1u);
        EXPECT_FLOAT_EQ(Frame()->animatixSurfaces[0].contentWidth, c.width);
        EXPECT_FLOAT_EQ(Frame()->animatixSurfaces[0].contentHeight, c.height);
    }
    // Must come before the next submission, which would otherwise use the forced size and not
    // measure the outline.
    r_animatix_force_res.Set(r_animatix_force_res.GetDefault());

    // On 1920 x 1080 an outline over the whole height and no width is 1920 high before the clamp.
    m_renderer->viewportWidth = 1920;
    m_renderer->viewportHeight = 1080;
    Frame()->Clear();
    // From -1 to 1 is the whole clip range of 2, and y is measured in widths, so the height comes
    // to 1920 and is cut to the screen's 1080.
    const float column[6] = {0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    Submit(14, column);
    EXPECT_FLOAT_EQ(Frame()->animatixSurfaces[0].contentWidth, 0.0f);
    EXPECT_FLOAT_EQ(Frame()->animatixSurfaces[0].contentHeight, 1080.0f);
}

TEST_F(AnimatixRenderItemsTest, FarSurfacesAndDisabledPostProcessingDrawDirectly) {
    AskForPostProcessing();
    const float nearBox[6] = {1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f};
    // The camera sits at the origin, so the nearest point of this box is 16 away and past the
    // limit of 15, while the near box starts at 1.
    const float farBox[6] = {16.0f, 0.0f, 0.0f, 17.0f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        const float* bounds;
        int32_t enable;
        bool composed;
    };
    for (const Case& c : {Case{"near", nearBox, 1, true}, Case{"beyond 15", farBox, 1, false},
                          Case{"post-processing off", nearBox, 0, false}}) {
        SCOPED_TRACE(c.what);
        Frame()->Clear();
        r_animatix_pp_enable.SetInt(c.enable);
        // No texture bounds are given, so the world box alone decides about the distance.
        Submit(14, nullptr, c.bounds);
        EXPECT_EQ(Frame()->animatixSurfaces.Count(), c.composed ? 1u : 0u);
        EXPECT_EQ(Frame()->items[0].list, c.composed ? 28u : 14u);
        // The shader tells the path as well as the list does: RENDER_TO_TEXTURE for drawing into
        // the target, FOG for drawing straight to list 14.
        EXPECT_EQ(ShaderName(Frame()->items[0]),
                  c.composed ? "animatix(HDR,RENDER_TO_TEXTURE,)" : "animatix(HDR,FOG,)");
    }
    r_animatix_pp_enable.Set(r_animatix_pp_enable.GetDefault());
    // Without texture bounds the record's group box is the batch's screen rectangle.
    Frame()->Clear();
    Submit(14, nullptr, nearBox);
    // Index 4 is the largest y, the lower edge of the root's 10 x 10 quad.
    EXPECT_EQ(Frame()->animatixSurfaces[0].partBox[4], 10.0f);
    // With no bounds passed in, the tree's box keeps the FLT_MAX minimum of an empty box.
    EXPECT_EQ(Frame()->animatixSurfaces[0].treeBox[0], FLT_MAX);
}

}  // namespace AnimatixRenderItemsLocal
