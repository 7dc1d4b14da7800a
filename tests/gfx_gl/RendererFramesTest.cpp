// Whole renderer frames on the OpenGL device: the restart image, text through the font system and the item
// drawing, and a screenshot written as PNG.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "GLTestDevice.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ShaderCompiler.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/SceneRendering.h"

namespace gfx_gl_test {
namespace RendererFramesLocal {

// Goes two levels up from IQ_TEST_DATA_DIR, so "data/shaders/x" becomes
// IQ_TEST_DATA_DIR/../../data/shaders/x. Tests call this after SetUp has changed the working
// folder, so the macro has to be an absolute path for those reads to find the repository.
std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

// Gives an empty string when the file cannot be opened, with no other sign of failure. A relative
// path is resolved against the working folder, which is the fixture's temporary folder once SetUp
// is through.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Serves the #include lines of a shader from the repository's shader folder. The texts live in
// m_texts until the object is destroyed, so it must outlive the Compile call that uses it, and
// Close has nothing to free.
class ShaderFolderInclude : public gfx::IShaderInclude {
public:
    bool Open(uint32_t, const char* fileName, const void*, const void** data, uint32_t* bytes) override {
        // One string is kept per file name. Map nodes do not move when others are added, so the
        // data pointers given out for an outer include stay valid while a nested one is opened.
        std::string& text = m_texts[fileName];
        text = ReadWhole(RepoPath(std::string("data/shaders/") + fileName));
        *data = text.data();
        *bytes = uint32_t(text.size());
        // ReadWhole gives an empty text for a missing file, so empty is reported as failure; an
        // include file that really is empty would fail too.
        return !text.empty();
    }
    void Close(const void*) override {}

private:
    std::map<std::string, std::string> m_texts;
};

// Compiles one stage of a shader family from the repository; the flag picks both entry point and
// profile, which have to agree. A compile error is recorded with EXPECT_TRUE, so the function
// still returns and the caller goes on with whatever code holds.
std::vector<uint8_t> CompileStage(const char* family, std::vector<gfx::ShaderMacro> macros, bool pixel) {
    const std::string source = ReadWhole(RepoPath(std::string("data/shaders/") + family + ".glsl"));
    // Only a pointer to the macros is passed on, without a count, so a pair of nulls marks the
    // end. The vector is taken by value, which lets it grow here without touching the caller's.
    macros.push_back({nullptr, nullptr});
    ShaderFolderInclude include;
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_TRUE(gfx::GetShaderCompiler()->Compile(source.data(), source.size(), macros.data(), &include,
                                                  pixel ? "ps_main" : "vs_main", pixel ? "ps_3_0" : "vs_3_0", 0, &code,
                                                  &errors))
        << errors;
    return code;
}

// Swaps rows and columns on the way to vertex constants c0 to c3: for r = 0 and c = 3, m[12] lands
// in t[3], so a translation kept in the last row of m ends up in the fourth component of each
// register.
void UploadTransposed(gfx::IDevice* device, const float m[16]) {
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t[r * 4 + c] = m[c * 4 + r];
        }
    }
    device->SetVertexShaderConstantF(0, t, 4);
}

}  // namespace RendererFramesLocal

// A renderer over the GL device with a data folder of copies of the shipped files it needs.
class RendererFramesTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        // A skip or failure in the base leaves m_renderer null, which is how TearDown knows that
        // there is nothing to undo here.
        if (IsSkipped() || HasFatalFailure()) return;
        using RendererFramesLocal::ReadWhole;
        using RendererFramesLocal::RepoPath;
        for (const char* file :
             {"data/fonts/generic.fnt", "data/fonts/generic_0.png", "data/textures/hud_restarting_video.png",
              "data/shaders/font.glsl", "data/shaders/font.cfg", "data/shaders/font_out.glsl",
              "data/shaders/font_out.cfg", "data/shaders/common.glsl", "data/shaders/texture.glsl",
              "data/shaders/texture.cfg", "data/shaders/opaque.glsl", "data/shaders/opaque.cfg",
              "data/shaders/hudGamma.glsl", "data/shaders/hudGamma.cfg", "data/textures/thumb_mip.png"}) {
            const std::string relative = file;
            // The folder is the path up to its last slash: "data/fonts/generic.fnt" gives
            // "data/fonts". The same folder is asked for again by each further file in it.
            m_folder.MakeFolder(relative.substr(0, relative.rfind('/')));
            m_folder.WriteFile(relative, ReadWhole(RepoPath(relative)));
        }
        m_folder.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // From here on relative paths mean the temporary folder, so LoadFont and LoadTexture read
        // the copies made above. The old folder is stored first because TearDown has to return to
        // it.
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        // The file system, the renderer and the r_shader_cache value are global. Each is saved
        // before it is replaced, so that TearDown can put it back for the tests that follow.
        m_previousFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        // The extension list has no count; a null pointer ends it.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        m_savedShaderCache = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        m_renderer = std::make_unique<CRenderer>();
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        // The device belongs to the base fixture and is only lent to the renderer, so TearDown
        // sets this pointer to null before the renderer is destroyed.
        m_renderer->device = m_device;
        m_renderer->presentParameters.backBufferWidth = kWidth;
        m_renderer->presentParameters.backBufferHeight = kHeight;
        m_renderer->backBufferWidth = m_renderer->viewportWidth = kWidth;
        m_renderer->backBufferHeight = m_renderer->viewportHeight = kHeight;
        m_renderer->CreateVertexDeclarations();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Binding by reference keeps the array type, so sizeof(m) is the full 64 bytes of sixteen
        // floats and not the size of a pointer.
        for (float(&m)[16] : m_renderer->GetDrawingFrameState()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        m_renderer->SetupEyes();
    }
    // Undoes SetUp from the inside out. Fonts, primitives and the three managers are emptied while
    // g_renderer and its device are still set, then the renderer's own device data goes, and only
    // then are the globals restored. The base comes last because it holds the device all of this
    // was made on.
    void TearDown() override {
        if (m_renderer) {
            // The drawer is shared between tests, so the small screen size some of them set must
            // not carry over.
            GetDraw2D().SetScreenSize(1024, 768);
            ShutdownFonts();
            ShutdownPrimitiveRendering();
            g_fontManager.DestroyAll();
            g_textureManager.DestroyAll();
            g_shaderManager.DestroyAll();
            // Releases the textures that LoadFont and LoadTexture put into the slots by hand. Slot
            // 0 is passed over; both loaders treat a handle of 0 as no texture.
            for (uint32_t i = 1; i < m_renderer->textureTable.Count(); ++i) {
                gfx::SafeRelease(m_renderer->textureTable[i].fullTexture);
            }
            m_renderer->ReleaseShaderDeviceData();
            m_renderer->FreeGeometryMemory();
            m_renderer->ReleaseVertexDeclarations();
            m_renderer->device = nullptr;
            g_renderer = m_previousRenderer;
            m_renderer.reset();
            r_shader_cache.SetInt(m_savedShaderCache);
            g_fileSystem = m_previousFileSystem;
            m_fileSystem.reset();
            // The working folder is left before the fixture is destroyed, and m_folder with it.
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        GLDeviceTest::TearDown();
    }

    // The shipped font with its page texture made directly on the device (no I/O thread runs here).
    void LoadFont() {
        // A failed ASSERT returns from this function alone, so the caller has to look at
        // HasFatalFailure before it draws.
        ASSERT_TRUE(InitFonts());
        CFontRes* font = GetFontRes(String("generic"));
        ASSERT_NE(font, nullptr);
        // Only generic_0.png is copied and loaded, so a font with more pages would be left with
        // pages that have no image.
        ASSERT_EQ(font->pageTextures.Count(), 1u);
        CTextureRes* page = font->pageTextures[0];
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->deviceHandle, 0);
        const std::string png = RendererFramesLocal::ReadWhole("data/fonts/generic_0.png");
        gfx::ITexture* texture = nullptr;
        ASSERT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &texture));
        // The handle is the index of the texture's slot in the renderer's table. Storing the
        // device texture there gives the font page its image.
        TextureSlot& slot = m_renderer->textureTable[uint32_t(page->deviceHandle)];
        slot.fullTexture = texture;
        slot.streamable = false;
    }
    // Text into list 23, then drawn as the HUD draws it: the screen matrix and the item drawing.
    void DrawTextFrame() {
        InitPrimitiveRendering();
        LoadFont();
        if (HasFatalFailure()) return;
        DrawText(3.0f, 50.0f, 0xFFFFD040u, "Hi!", String("generic"), true, 23, 1.0f, 0.0f);
        DrawText(3.0f, 25.0f, 0xFF60C0FFu, "AV4", String("generic"), true, 23, 1.0f, 0.0f);
        m_renderer->geometryTable[g_primitiveGeometryBuffer].SwapArrays();
        m_renderer->FileRenderItems();
        auto& list = m_renderer->renderLists[23];
        // Each of the two strings is expected to give two items. The list is read only after
        // FileRenderItems, which comes after the geometry arrays are swapped.
        ASSERT_EQ(list.Count(), 4u);
        RendererFramesLocal::UploadTransposed(m_device, m_renderer->camera.screenMatrix);
        m_device->SetRenderState(gfx::RS_ZENABLE, 0);
        m_device->SetRenderState(gfx::RS_STENCILENABLE, 0);
        m_renderer->DrawRenderItems(list.Data(), list.Count(), 23, 0, 0xFFFFFFFFu);
    }

    // A texture of the data folder made directly on the device, at its file's size.
    CTextureRes* LoadTexture(const char* name) {
        // Returns null if there is no usable texture, which callers must check; EXPECT is used
        // because ASSERT cannot return a value. Callers hand the texture back with Release when
        // they have finished drawing.
        CTextureRes* texture = g_textureManager.Get(String(name));
        EXPECT_NE(texture, nullptr);
        if (!texture || texture->deviceHandle == 0) return nullptr;
        const std::string png = RendererFramesLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        EXPECT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &made));
        TextureSlot& slot = m_renderer->textureTable[uint32_t(texture->deviceHandle)];
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        EXPECT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        return texture;
    }
    // List 23 drawn as the HUD draws it: the screen matrix and the item drawing.
    // The HUD pass's last lists: 23, then the gamma test list 24 with one over the gamma in c0.x.
    void DrawHudList(float gamma = 1.0f) {
        m_renderer->SetDefaultRenderStates();
        m_renderer->geometryTable[g_primitiveGeometryBuffer].SwapArrays();
        m_renderer->FileRenderItems();
        RendererFramesLocal::UploadTransposed(m_device, m_renderer->camera.screenMatrix);
        // Depth and stencil are turned off after SetDefaultRenderStates, so that the defaults
        // cannot override them. Either list may be empty: the primitives test fills only 23 and
        // the gamma test only 24.
        m_device->SetRenderState(gfx::RS_ZENABLE, 0);
        m_device->SetRenderState(gfx::RS_STENCILENABLE, 0);
        auto& list = m_renderer->renderLists[23];
        m_renderer->DrawRenderItems(list.Data(), list.Count(), 23, 0, 0xFFFFFFFFu);
        // A gamma of 2 gives 0.5, the exponent the picture is corrected with. The constant is set
        // after list 23 has been drawn, so nothing that drawing leaves in c0 can reach list 24.
        const float c0[4] = {1.0f / gamma, 1.0f, 1.0f, 1.0f};
        m_device->SetPixelShaderConstantF(0, c0, 1);
        auto& gammaList = m_renderer->renderLists[24];
        m_renderer->DrawRenderItems(gammaList.Data(), gammaList.Count(), 24, 0, 0xFFFFFFFFu);
    }

    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_previousRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
    int32_t m_savedShaderCache = 1;
};

TEST_F(RendererFramesTest, RestartImageIsCentredAtItsOwnSize) {
    const std::vector<uint8_t> vs = RendererFramesLocal::CompileStage("video", {{"RGB_INPUT", "1"}}, false);
    const std::vector<uint8_t> ps = RendererFramesLocal::CompileStage("video", {{"RGB_INPUT", "1"}}, true);
    m_folder.MakeFolder("data/shaders");
    m_folder.WriteFile("data/shaders/video.glsl",
                       RendererFramesLocal::ReadWhole(RendererFramesLocal::RepoPath("data/shaders/video.glsl")));
    gfx::IVertexShader* vertex = nullptr;
    gfx::IPixelShader* pixel = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), vs.size(), &vertex), gfx::kOk);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), &pixel), gfx::kOk);
    m_owned.push_back(vertex);
    m_owned.push_back(pixel);
    // The video shader is the video player's to bind; the frame itself is what is checked here.
    m_device->SetVertexShader(vertex);
    m_device->SetPixelShader(pixel);
    m_renderer->ShowRestartingVideoImage();
    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "renderer_restart_image"));
    // 96 x 24 in a 64 x 64 back buffer: cut at the sides, rows 20 to 43, black above and below.
    EXPECT_EQ(image.At(32, 10) & 0x00FFFFFFu, 0u);
    EXPECT_EQ(image.At(32, 50) & 0x00FFFFFFu, 0u);
    // The first and last rows of the image are sampled: (64 - 24) / 2 = 20 and 20 + 24 - 1 = 43.
    // An image shifted by a row or squeezed to fit would miss one of them.
    EXPECT_LE(ChannelDifference(image.At(32, 20), 0xFFE6E6E6u), 2);
    EXPECT_LE(ChannelDifference(image.At(32, 43), 0xFFE6E6E6u), 2);
}

TEST_F(RendererFramesTest, TextThroughTheFontSystem) {
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    DrawTextFrame();
    if (HasFatalFailure()) return;
    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "renderer_text"));
    // Counts pixels that clearly differ from the clear colour, so an empty frame fails even
    // without the golden image.
    uint32_t lit = 0;
    for (uint32_t p : image.pixels) {
        lit += ChannelDifference(p, 0xFF202020u) > 40;
    }
    EXPECT_GT(lit, 40u);
}

// The 2-D shapes of the engine's drawer (y counts upwards; the image's rows run from the top).
TEST_F(RendererFramesTest, PrimitivesOfTheEngineDrawer) {
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    InitPrimitiveRendering();
    ASSERT_TRUE(IsPrimitiveRenderingReady());
    CTextureRes* checker = LoadTexture("thumb_mip");
    ASSERT_NE(checker, nullptr);
    IDraw2D& draw = GetDraw2D();
    draw.SetScreenSize(kWidth, kHeight);
    // The larger x and y come first, so this also covers corners given in reverse. It fills
    // columns 2 to 13 and, as y counts upwards, image rows 64 - 62 = 2 to 13.
    draw.DrawRect2D({14, 62}, {2, 50}, 0xFFFF0000u);
    draw.DrawHorizontalGradientRect2D({18, 50}, {30, 62}, 0xFF0000FFu, 0xFF00FF00u);
    // Half coordinates are pixel centres: x = 34.5 is the middle of column 34, and y = 50.5 falls
    // in the middle of image row 13.
    draw.DrawRectOutline2D({34.5f, 50.5f}, {61.5f, 61.5f}, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 23);
    draw.DrawLine2D(0xFFFFFF00u, {2, 46.5f}, {30, 46.5f});
    const Vec2 strip[3] = {{2.5f, 34}, {2.5f, 42}, {29.5f, 42}};
    draw.DrawLineStrip2D(0xFF00FFFFu, strip, 3);
    draw.SetPrimitiveOpacity(0.5f);
    draw.DrawRect2D({34, 34}, {62, 46}, 0xFFFFFFFFu);
    draw.SetPrimitiveOpacity(1.0f);
    draw.DrawTexturedRect2D({0, 0}, {32, 32}, checker, 0xFFFFFFFFu, 23);
    // The clip (device rows from the top) keeps columns 40..55 and rows 37..56 of a rectangle that covers the
    // whole corner.
    draw.SetPrimitiveClipRect(Rect16{40, 38, 55, 57});
    draw.SetPrimitiveClipEnabled(true);
    draw.DrawRect2D({34, 0}, {64, 32}, 0xFFFF00FFu);
    // Clip and opacity are both reset before DrawHudList draws, yet the checks below expect their
    // effect, so each shape has to keep the state it was queued with.
    draw.SetPrimitiveClipEnabled(false);
    DrawHudList();
    // Released only now because the queued rectangle refers to the texture until the list is
    // drawn.
    checker->Release();
    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "renderer_primitives"));
    EXPECT_EQ(image.At(8, 8), 0xFFFF0000u);
    EXPECT_EQ(image.At(1, 8), 0xFF202020u);
    // Halfway between 0x20 and 0xFF is (32 + 255) / 2 = 143.5, or about 0x90. Alpha is forced to
    // full so that only colour is compared.
    EXPECT_LE(ChannelDifference(image.At(40, 20) | 0xFF000000u, 0xFF909090u), 2);  // half opacity over the clear colour
    EXPECT_EQ(image.At(45, 45), 0xFFFF00FFu);
    // This point and the next lie inside the magenta rectangle but outside the clip, one to its
    // left and one above it.
    EXPECT_EQ(image.At(37, 45), 0xFF202020u);
    EXPECT_EQ(image.At(45, 36), 0xFF202020u);
    // The checker texel for texel: only its two greys, in runs of four.
    uint32_t runs = 0;
    // Column 0 is read only as the left neighbour of column 1 and is not held to the two greys;
    // row 63 is left out.
    for (uint32_t y = 32; y < 63; ++y) {
        for (uint32_t x = 1; x < 32; ++x) {
            const uint32_t p = image.At(x, y);
            ASSERT_TRUE(p == 0xFF808080u || p == 0xFFC0C0C0u) << x << ", " << y;
            runs += p != image.At(x - 1, y);
        }
    }
    EXPECT_EQ(runs, 31u * 8u);
}

// The video page's gamma test picture: its texture, corrected with the chosen gamma (a brighter grey at 2).
TEST_F(RendererFramesTest, GammaPictureShowsItsTextureThroughTheGamma) {
    InitPrimitiveRendering();
    ASSERT_TRUE(IsPrimitiveRenderingReady());
    CTextureRes* checker = LoadTexture("thumb_mip");
    ASSERT_NE(checker, nullptr);
    GetDraw2D().SetScreenSize(kWidth, kHeight);
    for (const float gamma : {1.0f, 2.0f}) {
        // Cleared for each gamma, so the second round cannot pass or fail on pixels of the first.
        m_device->Clear(gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        GetDraw2D().DrawTexturedRect2D({0, 0}, {32, 32}, checker, 0xFFFFFFFFu, 24);
        DrawHudList(gamma);
        const Image image = ReadBackBuffer();
        // The checker's greys 0x80 and 0xC0, as they are at gamma 1 and as (v / 255)^(1 / 2) * 255 at 2.
        const uint32_t dark = gamma == 1.0f ? 0xFF808080u : 0xFFB4B4B4u;
        // At gamma 2, 128 gives sqrt(128 / 255) * 255 = 180.7 and 192 gives 221.3, close to 0xB4
        // (180) and 0xDD (221). The tolerance of 2 absorbs the rounding.
        const uint32_t light = gamma == 1.0f ? 0xFFC0C0C0u : 0xFFDDDDDDu;
        uint32_t seen = 0;
        for (uint32_t y = 33; y < 62; ++y) {
            for (uint32_t x = 1; x < 31; ++x) {
                const uint32_t p = image.At(x, y) | 0xFF000000u;
                EXPECT_TRUE(ChannelDifference(p, dark) <= 2 || ChannelDifference(p, light) <= 2)
                    << "gamma " << gamma << " at " << x << ", " << y << ": " << std::hex << p;
                seen += ChannelDifference(p, dark) <= 2;
            }
        }
        // Either grey satisfies the check per pixel, so this makes sure the dark one really
        // appears, in more than 100 of the 870 pixels looked at.
        EXPECT_GT(seen, 100u) << "gamma " << gamma;
    }
    checker->Release();
}

TEST_F(RendererFramesTest, ScreenshotIsSavedAsPng) {
    m_folder.MakeFolder("shots");
    m_renderer->screenshotFolder = String("shots");
    // Draws list 23 again for the capture. The list is filled by DrawTextFrame, which therefore
    // has to run before TakeScreenshot. Everything is reached through the renderer passed in, so
    // nothing is captured.
    m_renderer->capturePassHook = [](CRenderer& renderer, uint32_t, uint32_t, uint32_t) {
        RendererFramesLocal::UploadTransposed(renderer.device, renderer.camera.screenMatrix);
        auto& list = renderer.renderLists[23];
        renderer.device->SetRenderState(gfx::RS_ZENABLE, 0);
        renderer.DrawRenderItems(list.Data(), list.Count(), 23, 0, 0xFFFFFFFFu);
    };
    DrawTextFrame();
    if (HasFatalFailure()) return;
    m_renderer->TakeScreenshot(kWidth, kHeight, true, 0xFFF0, false, 1, 1);
    const std::string bytes = m_folder.ReadFile("shots/screen_00 0 0 0.png");
    gfx::DecodedImage decoded;
    ASSERT_TRUE(gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &decoded));
    Image image;
    image.width = decoded.width;
    image.height = decoded.height;
    // The copy below takes four bytes a pixel with no gaps between rows, so level 0 must hold at
    // least width * height * 4 bytes.
    image.pixels.resize(size_t(image.width) * image.height);
    std::memcpy(image.pixels.data(), decoded.Level(0, 0).data(), image.pixels.size() * 4);
    EXPECT_TRUE(MatchesGolden(image, "renderer_screenshot"));
}

}  // namespace gfx_gl_test
