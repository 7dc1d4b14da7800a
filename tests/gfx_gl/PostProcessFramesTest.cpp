// Frames of 320 x 180 on the OpenGL device compared with golden images: the post-processing chain over a fixed
// scene in target 19 and a fixed depth, effect by effect, and a whole DrawFrame of a menu and the console.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "GLTestDevice.h"
#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "console/Console.h"
#include "console/InputHooks.h"
#include "core/CrtRand.h"
#include "core/FileSystem.h"
#include "meshgen/MeshGen.h"
#include "platform/gfx/GLDevice.h"
#include "platform/gfx/ImageCodec.h"
#include "render/DeferredLights.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/SunCascades.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneMath.h"
#include "render/scene/SceneRendering.h"
#include "render/scene/SceneServices.h"
#include "resources/ResourceManager.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFormsManager.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace gfx_gl_test {
namespace PostProcessFramesLocal {

// The device's back buffer, the scene picture and the band arithmetic in FillScene share this
// size. Changing it invalidates the golden images and the pixel coordinates the tests sample.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

// The repository root is taken as two levels above the test data folder, so data files can be
// named from the root.
std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

// A file that cannot be opened yields an empty string and no error, so a wrong path shows up
// later, where the bytes are used.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Alpha is fixed at opaque. The channels are not masked, so a value above 255 would spill into the
// next one; the brightest sky row, y = 89, gives 209, 249 and 230 and stays in range.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// The scene: a sky fading to the horizon, dark ground, a bright lamp (glow), a checker (sharpen, FXAA) and a
// diagonal edge.
std::vector<uint32_t> SceneImage() {
    // Each pixel starts as sky or ground and the later tests overwrite it, so the order of the ifs
    // is the painting order. The tests sample fixed coordinates of this picture, such as (50, 110)
    // in the lamp.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t c = y < 90 ? Pack(120 + y, 160 + y, 230) : Pack(60, 50 + (x % 40), 40);
            if (x >= 40 && x < 70 && y >= 100 && y < 130) c = Pack(255, 250, 230);
            // Squares of 6 pixels aligned to the picture and not to the rectangle: x = 130 falls
            // in column 21, which ends at 131, so the first column shows just 2 pixels.
            if (x >= 130 && x < 190 && y >= 110 && y < 160)
                c = ((x / 6 + y / 6) % 2) ? Pack(230, 40, 40) : Pack(20, 20, 90);
            // The first two tests must come first: the differences are unsigned and would wrap for
            // a pixel left of 230 or above 100. The triangle starts at x = 231 in row 100 and has
            // shrunk to x = 310 and beyond in row 179.
            if (x >= 230 && y >= 100 && x - 230 > y - 100) c = Pack(200, 200, 60);
            pixels[size_t(y) * kWidth + x] = c;
        }
    }
    return pixels;
}

}  // namespace PostProcessFramesLocal

namespace MenuFrameLocal {

// An Animatix texture over a resource the test loaded.
class CResourceTexture : public CAnimatixTexture {
public:
    // Keeps the bare pointer without taking a reference. The reference belongs to g_sprites, which
    // TearDown releases after the Animatix manager has been cleared.
    explicit CResourceTexture(CTextureRes* held) : m_resource(held) {}
    CTextureRes* GetTextureRes() const override { return m_resource; }

private:
    CTextureRes* m_resource;
};

// The loading menu's sprites are not shipped: each gets a picture of the data folder of its own.
std::map<std::string, CTextureRes*> g_sprites;

// Installed as the Animatix texture lookup. A name that is not in g_sprites returns a null
// pointer; a known one gets a new wrapper on each call, sized from the resource, so LoadTexture
// must have filled in the slot's image size beforehand.
AnimatixTexturePtr SpriteLookup(const String& name) {
    AnimatixTexturePtr texture;
    const auto found = g_sprites.find(name.c_str());
    if (found != g_sprites.end()) {
        texture = AnimatixTexturePtr(new CResourceTexture(found->second));
        texture->name = name;
        texture->width = int32_t(found->second->GetWidth());
        texture->height = int32_t(found->second->GetHeight());
    }
    return texture;
}

}  // namespace MenuFrameLocal

// Public: the case table's set-up functions reach the fixture from outside it.
class PostProcessFramesTest : public ::testing::Test {
public:
    // Builds a renderer by hand around a real device. The order matters: the device first, then a
    // temporary folder holding the data files, the working folder and file system switched to it,
    // then the renderer with its targets, and last the shaders and pictures that need all of
    // these. Globals are saved as they are replaced so that TearDown can put them back.
    void SetUp() override {
        namespace L = PostProcessFramesLocal;
        m_system = new gfx::GLSystem();
        gfx::PresentParameters parameters;
        parameters.backBufferWidth = L::kWidth;
        parameters.backBufferHeight = L::kHeight;
        parameters.backBufferFormat = gfx::FMT_A8R8G8B8;
        parameters.enableAutoDepthStencil = true;
        parameters.autoDepthStencilFormat = gfx::FMT_D24S8;
        // Without a usable device the test is skipped, or fails when IQ_REQUIRE_GL is 1, so a
        // machine that must have OpenGL cannot pass by skipping. Either way set-up ends here with
        // m_renderer still null, which TearDown checks.
        if (m_system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &parameters, &m_device) != gfx::kOk) {
            const char* require = std::getenv("IQ_REQUIRE_GL");
            if (require && std::strcmp(require, "1") == 0) {
                FAIL() << "no OpenGL 4.5 device: " << m_system->GetLastError();
            }
            GTEST_SKIP() << "no OpenGL 4.5 device here: " << m_system->GetLastError();
        }
        ASSERT_EQ(m_device->BeginScene(), gfx::kOk);
        m_folder.MakeFolder("data/shaders");
        // The shader sources are copied so that the run reads and writes inside its own folder.
        for (const auto& entry : std::filesystem::directory_iterator(L::RepoPath("data/shaders"))) {
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), L::ReadWhole(entry.path().string()));
        }
        m_folder.MakeFolder("data/fonts");
        m_folder.MakeFolder("data/textures");
        m_folder.MakeFolder("data/animatix/hud");
        for (const char* file :
             {"data/fonts/generic.fnt", "data/fonts/generic_0.png", "data/textures/console.tga",
              "data/animatix/hud/loading_menu.aix", "data/textures/generic.png", "data/textures/thumb_mip.png",
              "data/textures/gradient.png", "data/textures/noise.png", "data/textures/dissolveMask.png"}) {
            m_folder.WriteFile(file, L::ReadWhole(L::RepoPath(file)));
        }
        m_folder.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // From here on relative paths such as data/fonts/generic_0.png resolve inside the
        // temporary folder. ReadWhole is called with such paths by LoadTexture and the menu test.
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_previousFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        // The extension list ends with a null pointer. The name map is built from the folder's
        // contents, so it has to come after the files are copied.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        // The shader cache is switched off for the run, and multisampling below, before the render
        // targets are created. Both console variables outlive the test, so their values are kept
        // for TearDown.
        m_savedShaderCache = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        SetShaderDepthFormatSupport(true, false);

        m_renderer = std::make_unique<CRenderer>();
        m_previousRenderer = g_renderer;
        // Made global before the members are filled in, because the managers and drawing code used
        // below work through g_renderer. The renderer borrows m_device; the fixture keeps the
        // reference.
        g_renderer = m_renderer.get();
        m_renderer->device = m_device;
        m_renderer->presentParameters = parameters;
        m_renderer->backBufferWidth = L::kWidth;
        m_renderer->backBufferHeight = L::kHeight;
        // Set before CreateRenderTargets so that the targets are created with the capability
        // already in place.
        m_renderer->caps[RENDER_CAP_INTZ] = true;
        m_renderer->CreateVertexDeclarations();
        m_renderer->CreateRenderTargets();
        m_renderer->viewportWidth = L::kWidth;
        m_renderer->viewportHeight = L::kHeight;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Identity in each camera matrix gives the post-processing tests a known camera. The tests
        // that need a real view overwrite the matrices they use.
        for (float(&m)[16] : m_renderer->GetDrawingFrameState()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        // A range of exactly 100 units, which the depth-of-field case counts on when it turns the
        // stored depths of FillScene into distances.
        m_renderer->GetDrawingFrameState()->nearDistance = 1.0f;
        m_renderer->GetDrawingFrameState()->farDistance = 101.0f;
        m_renderer->SetupEyes();
        m_renderer->SetDefaultRenderStates();

        BuiltinRenderResources& r = g_builtinRenderResources;
        r.blur = Shader("ppBlur");
        r.glowSource = Shader("ppGlowSource");
        for (uint32_t i = 0; i < kDofShaderCount; ++i) {
            // The sample count doubles with the index: slot 0 asks for 1 sample, slot 1 for 2,
            // slot 2 for 4.
            r.dof[i] = Shader(String::Format("ppDOF(DOF_SAMPLE_COUNT=%u)", 1u << i).c_str());
        }
        r.chromaticAberration = Shader("ppChromaticAberration");
        r.radialBlur = Shader("ppRadialBlur");
        r.fxaa = Shader("fxaa");
        r.sunShaftMask[0] = Shader("sshCreateMask");
        r.sunShaft = Shader("sshCreate");
        r.rgbVideo[1] = Shader("video(RGB_INPUT,TEX_EDGE)");
        // Both need the finished renderer: the noise is appended to its texture table, and the
        // scene is copied into its targets 19 and 2.
        MakeNoise();
        FillScene();
    }
    // Undoes the set-up in reverse: UI, Animatix, fonts and primitives, then the renderer's
    // resources, the renderer and the device. The three flags tell which subsystems a test
    // started, so a test that stopped early at a failed assertion is cleaned up as far as it got.
    void TearDown() override {
        if (m_renderer) {
            if (m_forms) {
                if (m_window) {
                    // The window is closed and this fixture's reference dropped while the forms
                    // manager is still running; the items waiting for release are flushed once it
                    // has shut down.
                    m_window->Close();
                    m_window.Release();
                }
                CUIFormsManager& forms = GetUIFormsManager();
                forms.Shutdown();
                forms.enabled = false;
                CUIItem::FlushReleaseList();
            }
            if (m_animatix) {
                GetAnimatixManager().Clear();
                // A fresh manager replaces the used one and both hooks are cleared, so a later
                // test in the same process starts without scenes or callbacks of this one.
                GetAnimatixManager() = CAnimatixManager{};
                SetAnimatixTextureLookup(nullptr);
                SetAnimatixSubmission(nullptr);
                for (auto& [name, texture] : MenuFrameLocal::g_sprites) {
                    // Gives back the reference each LoadTexture call took. It comes after the
                    // manager is cleared because the wrappers made by SpriteLookup hold these
                    // pointers without counting them.
                    texture->Release();
                }
                MenuFrameLocal::g_sprites.clear();
                ShutdownAnimatixRendering();
            }
            if (m_primitives) {
                GetDraw2D().SetScreenSize(1024, 768);
                ShutdownFonts();
                ShutdownPrimitiveRendering();
                g_fontManager.DestroyAll();
                g_textureManager.DestroyAll();
            }
            gfx::SafeRelease(m_renderer->heldBackBuffer);
            // The table holds plain pointers to shaders owned by g_shaderManager. Zeroing it
            // before DestroyAll leaves no dangling entry, and makes UseToneMapping fetch its
            // shader again in the next test.
            std::memset(&g_builtinRenderResources, 0, sizeof(g_builtinRenderResources));
            g_sceneBuiltinTextures[SCENE_TEXTURE_NOISE] = nullptr;
            m_noise.reset();
            g_shaderManager.DestroyAll();
            // Slot 0 is passed over, matching LoadTexture, which treats handle 0 as no texture.
            // The other slots own their device texture, including those added by AddTextureSlot,
            // so it is released here.
            for (uint32_t i = 1; i < m_renderer->textureTable.Count(); ++i) {
                gfx::SafeRelease(m_renderer->textureTable[i].fullTexture);
            }
            m_renderer->ReleaseShaderDeviceData();
            for (uint32_t i = 0; i < m_renderer->shaderTable.Count(); ++i) {
                m_renderer->shaderTable[i].ReleaseShaders();
            }
            m_renderer->FreeGeometryMemory();
            m_renderer->ReleaseDeviceObjects();
            m_renderer->ReleaseVertexDeclarations();
            // The device pointer is borrowed, so it is cleared before the renderer is destroyed.
            // The reference itself is released at the end of this method.
            m_renderer->device = nullptr;
            g_renderer = m_previousRenderer;
            m_renderer.reset();
            r_shader_cache.SetInt(m_savedShaderCache);
            r_fsaa.SetInt(m_savedFsaa);
            SetShaderDepthFormatSupport(false, false);
            // The global is pointed back before the temporary file system is destroyed, so it does
            // not refer to a deleted object at any moment.
            g_fileSystem = m_previousFileSystem;
            m_fileSystem.reset();
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        // These run even when set-up was skipped. The device goes before the system that created
        // it.
        gfx::SafeRelease(m_device);
        gfx::SafeRelease(m_system);
    }

    // Fetches a shader permutation by its full name. A result named "generic" counts as a failure
    // as well as a null one, and null is mapped to "generic" so that both checks fail for it. The
    // pointer is returned regardless, since EXPECT does not stop the test.
    CShaderRes* Shader(const char* name) {
        CShaderRes* shader = g_shaderManager.Get(String(name));
        EXPECT_NE(shader, nullptr) << name;
        EXPECT_STRNE(shader ? shader->name.c_str() : "generic", "generic") << name;
        return shader;
    }
    // Tone-mapping permutations are fetched as a case needs them.
    void UseToneMapping(uint32_t slot) {
        // The slot number is turned into a permutation name and the shader is kept in the table,
        // so a second call for the same slot does nothing. A failed assertion here leaves just
        // this method; the calling test goes on.
        String name;
        ASSERT_TRUE(GetToneMappingShaderName(slot, &name));
        if (!g_builtinRenderResources.toneMapping[slot]) {
            g_builtinRenderResources.toneMapping[slot] = Shader(name.c_str());
        }
    }
    // Returns a one-level texture whose reference the caller owns: it either releases it, as
    // FillScene does, or hands it to AddTextureSlot.
    gfx::ITexture* MakeTexture(uint32_t width, uint32_t height, const uint32_t* pixels) {
        gfx::ITexture* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &texture),
                  gfx::kOk);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), gfx::kOk);
        for (uint32_t y = 0; y < height; ++y) {
            // Copied row by row because the locked pitch may be larger than width * 4.
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, pixels + size_t(y) * width,
                        width * 4);
        }
        texture->UnlockRect(0);
        return texture;
    }
    // Takes over the caller's reference, which TearDown releases with the table. The result is the
    // index used as a device handle or as a texture number in render items and environment
    // settings.
    uint32_t AddTextureSlot(gfx::ITexture* texture, uint32_t width, uint32_t height) {
        TextureSlot slot;
        slot.fullTexture = texture;
        slot.streamable = false;
        slot.imageInfo.width = width;
        slot.imageInfo.height = height;
        return uint32_t(m_renderer->textureTable.Append(slot));
    }
    // A texture of the data folder made directly on the device (no I/O thread runs here), at its file's size.
    CTextureRes* LoadTexture(const char* name) {
        CTextureRes* texture = g_textureManager.Get(String(name));
        EXPECT_NE(texture, nullptr);
        // Handle 0 means the resource has no slot to fill, so it is returned as it is.
        if (!texture || texture->deviceHandle == 0) return texture;
        const std::string png = PostProcessFramesLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        EXPECT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &made));
        TextureSlot& slot = m_renderer->textureTable[uint32_t(texture->deviceHandle)];
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        // The size is read from the image header because SpriteLookup copies it into the Animatix
        // texture, and the sprite's size depends on it.
        EXPECT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        slot.imageInfo.format = gfx::FMT_A8R8G8B8;
        return texture;
    }
    // Seeded grey noise, 64 x 64.
    void MakeNoise() {
        std::vector<uint32_t> pixels(64 * 64);
        // A fixed seed gives the same noise in each run, which the golden image with film grain
        // depends on.
        CrtSRand(1234);
        for (uint32_t& p : pixels) {
            const uint32_t v = uint32_t(CrtRand()) & 0xFF;
            p = PostProcessFramesLocal::Pack(v, v, v);
        }
        // Made directly and not through g_textureManager, so m_noise owns it. The built-in texture
        // table just points at it, and TearDown clears that entry before the resource is
        // destroyed.
        m_noise = std::make_unique<CTextureRes>(String("noise"));
        m_noise->deviceHandle = int32_t(AddTextureSlot(MakeTexture(64, 64, pixels.data()), 64, 64));
        g_sceneBuiltinTextures[SCENE_TEXTURE_NOISE] = m_noise.get();
    }
    // The scene colour into target 19 and a fixed depth (near on the left, middle, far on the right) into
    // target 2.
    void FillScene() {
        namespace L = PostProcessFramesLocal;
        const std::vector<uint32_t> scene = L::SceneImage();
        gfx::ITexture* source = MakeTexture(L::kWidth, L::kHeight, scene.data());
        gfx::ISurface* surface = nullptr;
        ASSERT_EQ(source->GetSurfaceLevel(0, &surface), gfx::kOk);
        // Source and target are the same size and the filter is point sampling, so the pixels
        // arrive unblended. The test of slot 0 later checks two of them for exact equality.
        ASSERT_EQ(
            m_device->StretchRect(surface, nullptr, m_renderer->renderTargets[19].surface, nullptr, gfx::TEXF_POINT),
            gfx::kOk);
        surface->Release();
        source->Release();
        m_device->SetRenderTarget(0, m_renderer->renderTargets[19].surface);
        m_device->SetDepthStencilSurface(m_renderer->renderTargets[2].surface);
        // With near 1 and far 101 a stored depth d lies 101 / (101 - 100 * d) units away: 0.2
        // gives 101 / 81 = 1.2, 0.9 gives 101 / 11 = 9.2 and 0.999 gives 101 / 1.1 = 92.
        const float depths[3] = {0.2f, 0.9f, 0.999f};
        for (uint32_t i = 0; i < 3; ++i) {
            // Integer division starts the bands at 0, 106 and 213. Each is 107 wide, so the last
            // ends exactly at 320; with a width of 106, columns 212 and 319 would keep their old
            // depth. Column 106 is cleared twice and keeps the middle depth.
            const gfx::Viewport band{i * L::kWidth / 3, 0, L::kWidth / 3 + 1, L::kHeight, 0.0f, 1.0f};
            m_device->SetViewport(&band);
            // Relies on Clear staying inside the viewport; otherwise the last value would fill the
            // whole depth target.
            m_device->Clear(gfx::CLEAR_ZBUFFER, 0, depths[i], 0);
        }
        m_device->SetDepthStencilSurface(nullptr);
    }
    // Runs the chain onto the back buffer as the frame order does and reads it back.
    Image RunChain() {
        // GetBackBuffer hands out a reference, which is released below once the pixels are read.
        // The chain starts from whatever target 19 and the depth hold, so a caller wanting the
        // original scene must call FillScene first.
        gfx::ISurface* back = nullptr;
        m_device->GetBackBuffer(&back);
        m_device->SetRenderTarget(0, back);
        m_renderer->SetViewportSize(PostProcessFramesLocal::kWidth, PostProcessFramesLocal::kHeight);
        // Reseeded before each run so that random numbers drawn while the frame is built are the
        // same, and two images can be compared pixel by pixel.
        CrtSRand(99);
        m_renderer->SetFrameConstants();
        m_renderer->RenderPostProcess(0, 0);
        Image image = ReadTarget(back);
        back->Release();
        return image;
    }
    // Copies the target into a system-memory surface of the same size and format, which can be
    // locked, and then into an Image. On failure the image stays 0 x 0, so callers should check
    // its size before using At.
    Image ReadTarget(gfx::ISurface* target) {
        Image image;
        gfx::SurfaceDesc desc;
        target->GetDesc(&desc);
        gfx::ISurface* copy = nullptr;
        if (m_device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) !=
            gfx::kOk) {
            return image;
        }
        gfx::LockedRect locked;
        if (m_device->GetRenderTargetData(target, copy) == gfx::kOk &&
            copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            image.width = desc.width;
            image.height = desc.height;
            image.pixels.resize(size_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                // Four bytes per pixel are assumed, so the target must have a 32-bit format. The
                // rows are packed here without the padding the pitch may add.
                std::memcpy(&image.pixels[size_t(y) * desc.width],
                            static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, desc.width * 4);
            }
            copy->UnlockRect();
        }
        copy->Release();
        return image;
    }
    RenderEnvironment& Env() { return m_renderer->GetDrawingFrameState()->environment; }
    // Neutral image values, everything off.
    void Neutral() {
        // Clears the whole environment, including the sun texture and direction, so a test must
        // make its own settings after this call. The values set to 1 below are multipliers or
        // exponents, for which zero would not be neutral.
        RenderEnvironment& env = Env();
        std::memset(&env, 0, sizeof(env));
        env.postGroupA[0] = 1.0f;  // saturation
        env.postGroupA[1] = 1.0f;  // brightness
        env.postGroupA[2] = 1.0f;  // sharpness
        env.postGroupA[4] = 1.0f;  // image gamma
        env.sunShaftBillboardSizeMultiplier = 1.0f;
        m_renderer->SetVignetteProperties(0.6f, 0.2f, false);
        m_renderer->SetNoiseProperties(0.05f, 1.0f, false);
        pp_glow_enable.SetInt(0);
        // Post-processing is left on here; tests that want the plain picture through slot 0 switch
        // it off afterwards.
        pp_enable.SetInt(1);
    }
    // Pixels differing from the other image by more than the golden tolerance.
    static uint32_t Differing(const Image& a, const Image& b) {
        // Compares as many pixels as both images have. An empty image therefore counts as no
        // difference, which makes the tests expecting a minimum number of changed pixels fail.
        uint32_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
            n += ChannelDifference(a.pixels[i], b.pixels[i]) > 2;
        }
        return n;
    }

    gfx::GLSystem* m_system = nullptr;
    gfx::IDevice* m_device = nullptr;
    // The working folder from SetUp until TearDown changes back to m_previousFolder.
    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CTextureRes> m_noise;
    CRenderer* m_previousRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
    int32_t m_savedShaderCache = 1;
    int32_t m_savedFsaa = 0;
    // Each flag is set as its subsystem starts, so TearDown knows what to shut down.
    bool m_primitives = false;
    bool m_animatix = false;
    bool m_forms = false;
    // Kept in the fixture and not in the test, so that TearDown can close the window even after a
    // failed assertion.
    Ptr<CUIWindow> m_window;
};

TEST_F(PostProcessFramesTest, EachEffectOverTheFixedScene) {
    Neutral();
    UseToneMapping(0);
    pp_enable.SetInt(0);
    // The scene without effects. Each case below has to differ from this picture.
    const Image plain = RunChain();
    ASSERT_EQ(plain.width, PostProcessFramesLocal::kWidth);
    EXPECT_TRUE(MatchesGolden(plain, "pp_slot0"));
    // Slot 0 is the scene as it is: the lamp and the sky come through unchanged.
    EXPECT_EQ(plain.At(50, 110), PostProcessFramesLocal::Pack(255, 250, 230));
    EXPECT_EQ(plain.At(10, 0), PostProcessFramesLocal::Pack(120, 160, 230));

    // Each case pairs its settings with the tone-mapping slot the renderer will choose for them.
    // RunChain is not told the slot, so the two must agree, or the shader needed would not have
    // been loaded. Bit 1 is common to the cases; 8 goes with depth of field and 64 with glow.
    const struct {
        const char* golden;
        void (*setUp)(PostProcessFramesTest& test);
        uint32_t slot;
    } cases[] = {
        {"pp_vignette_sharpen_grain",
         [](PostProcessFramesTest& t) {
             t.m_renderer->SetVignetteProperties(0.7f, 0.2f, true);
             t.m_renderer->SetNoiseProperties(0.08f, 1.0f, true);
             t.Env().postGroupA[2] = 2.0f;
         },
         1 | 2 | 4 | 32},
        {"pp_glow",
         [](PostProcessFramesTest& t) {
             pp_glow_enable.SetInt(1);
             // Copied as a block from the start of the group, so the order of the values must
             // match the order the renderer reads.
             const float glow[6] = {0.85f, 4.0f, 2.0f, 1.8f, 1.4f, 0.0f};
             std::memcpy(t.Env().postGroupB, glow, sizeof(glow));
         },
         1 | 64},
        {"pp_dof",
         [](PostProcessFramesTest& t) {
             // Near 1, far 101: the bands are 1.2 (near blur), 9.2 (sharp) and 92 (far blur) units deep.
             t.Env().depthOfField[0] = 1.0f;
             const float dof[5] = {0.5f, 3.0f, 8.0f, 40.0f, 6.0f};
             std::memcpy(t.Env().postGroupC, dof, sizeof(dof));
         },
         1 | 8},
        {"pp_chromatic_aberration", [](PostProcessFramesTest& t) { t.Env().postGroupA[5] = 12.0f; }, 1},
        {"pp_radial_blur",
         [](PostProcessFramesTest& t) {
             const float radial[4] = {0.02f, 0.8f, 0.5f, 0.5f};
             std::memcpy(t.Env().radialBlur, radial, sizeof(radial));
             t.Env().radialBlurEnabled = 1;
         },
         1},
        {"pp_screen_blur", [](PostProcessFramesTest& t) { t.Env().postGroupA[3] = 0.6f; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Resets what the previous case switched on, so that each picture shows one effect set.
        // FillScene below likewise restores the input colour and depth.
        Neutral();
        c.setUp(*this);
        UseToneMapping(c.slot);
        FillScene();
        const Image image = RunChain();
        EXPECT_TRUE(MatchesGolden(image, c.golden));
        // More than 100 of the 57,600 pixels must change. This catches an effect that did not run
        // at all, even while the golden images are being rewritten.
        EXPECT_GT(Differing(image, plain), 100u);
    }
}

TEST_F(PostProcessFramesTest, FxaaSmoothsTheSceneInPlace) {
    Neutral();
    UseToneMapping(0);
    pp_enable.SetInt(0);
    const Image plain = RunChain();
    // Switched on for the one pass and off again before the chain runs, so the filter is applied
    // once.
    r_fxaa.SetInt(1);
    m_renderer->RenderFxaa(0);
    r_fxaa.SetInt(0);
    // The scene is not refilled in between: this run shows target 19 as RenderFxaa left it, which
    // is how the test sees that the pass works in place.
    const Image image = RunChain();
    EXPECT_TRUE(MatchesGolden(image, "pp_fxaa"));
    // Edges change, flat areas do not.
    EXPECT_GT(Differing(image, plain), 50u);
    // A point in the open sky, where neighbours in a row are equal and rows differ by one step, so
    // the filter must leave it exactly as it was.
    EXPECT_EQ(image.At(10, 50), plain.At(10, 50));
}

TEST_F(PostProcessFramesTest, SunShaftsTowardsTheSun) {
    Neutral();
    // A view-projection whose w is -z: a shaft direction down -z and a little up puts the sun above the centre.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    // For the direction (0, 0.5, -1) set below this gives w = 1 and a height of 0.5 in clip space.
    // That is pixel row (1 - 0.5) / 2 * 180 = 45 in the middle column, just above the point (160,
    // 50) checked at the end.
    std::memcpy(m_renderer->camera.matrices[4], projection, sizeof(projection));
    std::vector<uint32_t> disc(32 * 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f;
            const float dy = float(y) - 15.5f;
            // A white disc of radius 10 around the centre of the 32 x 32 picture, which lies
            // between pixels at 15.5. Outside it colour and alpha are zero.
            const bool inside = dx * dx + dy * dy < 100.0f;
            disc[y * 32 + x] = inside ? 0xFFFFFFFFu : 0x00000000u;
        }
    }
    RenderEnvironment& env = Env();
    // The table now owns the texture. The setting has to follow Neutral, which zeroes the whole
    // environment.
    env.sunBillboardTexture = AddTextureSlot(MakeTexture(32, 32, disc.data()), 32, 32);
    env.sunShaftBillboardSizeMultiplier = 4.0f;
    const float shafts[8] = {1.0f, 0.94f, 0.9f, 1.5f, 0.6f, 0.5f, 0.3f, 4.0f};
    std::memcpy(env.sunShafts, shafts, sizeof(shafts));
    env.sunShaftDirection[1] = 0.5f;
    env.sunShaftDirection[2] = -1.0f;
    // Slot 17: bit 1 as in the other effect cases plus bit 16 for the shafts.
    UseToneMapping(1 | 16);
    m_renderer->RenderSunShafts(0);
    // The pass must leave the first value as it was set, since RunChain reads the same environment
    // afterwards.
    ASSERT_EQ(env.sunShafts[0], 1.0f);
    const Image image = RunChain();
    EXPECT_TRUE(MatchesGolden(image, "pp_sun_shafts"));
    // The shafts brighten the sky near the sun.
    const uint32_t lit = image.At(160, 50);
    // Row 50 of the sky has red 120 + 50 = 170 in the source, so a larger value can come just from
    // the added light.
    EXPECT_GT((lit >> 16) & 0xFF, 120u + 50u);
}

}  // namespace gfx_gl_test

namespace gfx_gl_test {

// A menu frame as the game's tick builds it: the demo loading scene played and drawn by the Animatix manager, a
// UI window with a label and a button drawn by the forms manager, the console open with two lines; then the
// frame order with post-processing off: tone-mapping slot 0 puts the cleared scene on the back buffer and the
// HUD and the console draw over it.
TEST_F(PostProcessFramesTest, DrawFrameShowsMenuWindowSceneAndConsoleOverToneMappingSlot0) {
    namespace L = PostProcessFramesLocal;
    namespace M = MenuFrameLocal;
    Neutral();
    UseToneMapping(0);
    pp_enable.SetInt(0);
    InitPrimitiveRendering();
    // Set at once, before the first assertion, so that TearDown shuts the primitives and fonts
    // down however far the test gets.
    m_primitives = true;
    ASSERT_TRUE(IsPrimitiveRenderingReady());
    ASSERT_TRUE(InitFonts());
    CFontRes* font = GetFontRes(String("generic"));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->pageTextures.Count(), 1u);
    const std::string png = L::ReadWhole("data/fonts/generic_0.png");
    gfx::ITexture* page = nullptr;
    ASSERT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &page));
    // The font already has a slot for its page; the texture is put into it by hand, and TearDown
    // releases it with the rest of the table.
    TextureSlot& slot = m_renderer->textureTable[uint32_t(font->pageTextures[0]->deviceHandle)];
    slot.fullTexture = page;
    slot.streamable = false;
    // Puts the 2D drawing on the same pixel grid as the back buffer. This is global state, and
    // TearDown sets it to 1024 x 768.
    GetDraw2D().SetScreenSize(L::kWidth, L::kHeight);

    // The demo scene behind the menu.
    m_animatix = true;
    GetAnimatixManager() = CAnimatixManager{};
    // The aspect is height over width, 180 / 320 = 0.5625, the inverse of the usual ratio.
    GetAnimatixManager().UpdateAspect(float(L::kHeight) / float(L::kWidth));
    ASSERT_TRUE(InitAnimatixRendering());
    SetAnimatixSubmission(&CAnimatixObject::SubmitDrawnTree);
    const std::pair<const char*, const char*> sprites[] = {{"loading_bg", "noise"},
                                                           {"loading_title", "thumb_mip"},
                                                           {"loading_bar_frame", "generic"},
                                                           {"loading_bar", "gradient"},
                                                           {"loading_spinner", "dissolveMask"}};
    for (const auto& [sprite, file] : sprites) {
        CTextureRes* texture = LoadTexture(file);
        ASSERT_NE(texture, nullptr);
        // The map keeps the reference LoadTexture obtained, and TearDown releases it.
        M::g_sprites[sprite] = texture;
    }
    // Installed once the map is complete and before the scene starts, so that the scene's sprite
    // names can be resolved.
    SetAnimatixTextureLookup(&M::SpriteLookup);
    CAnimatixManager& scenes = GetAnimatixManager();
    const int32_t handle = scenes.Start(0.0f, 0.0f, false, false, String("hud\\loading_menu.aix"));
    ASSERT_GE(handle, 0);
    {
        AnimatixObjectPtr root(scenes.GetObject(handle));
        ASSERT_TRUE(root);
        // Advances the scene by one second in a single step, so the picture shows the same moment
        // of the animation each time. The braces drop the extra reference to the root before
        // drawing.
        scenes.UpdateScene(1.0f, root);
    }
    scenes.Draw();
    // Kept as a baseline: the forms manager must add items beyond those of the scene.
    const uint32_t sceneItems = m_renderer->GetWritingFrameState()->items.Count();
    ASSERT_GT(sceneItems, 0u);

    // The window over it, drawn by the forms manager's frame update.
    CUIFormsManager& forms = GetUIFormsManager();
    forms.Init();
    forms.Enable();
    m_forms = true;
    Ptr<CUIContainerOrder> client(new CUIContainerOrder(true, 4.0f, 0x802));
    Ptr<CUIControlLabel> label(new CUIControlLabel(String("Korvane")));
    Ptr<CUIControlButton> button(new CUIControlButton(String("Play")));
    // The container gets its own pointers while the test keeps label and button, so the button's
    // place can be read after the layout.
    client->AddUnnamedItem(0, false, Ptr<CUIItem>(label.Get()));
    client->AddUnnamedItem(1, false, Ptr<CUIItem>(button.Get()));
    // The menu pages' style: a caption, a border, no boxes, not movable or resizable.
    const uint32_t style = UIWS_CAPTION | UIWS_BORDER | UIWS_FREE_PLACEMENT | UIWS_LOCAL_FOCUS_CYCLE;
    m_window = Ptr<CUIWindow>(new CUIWindow(style, Ptr<CUIContainer>(client.Get()), String("Menu")));
    m_window->SetFixedWidth(200.0f);
    m_window->SetFixedHeight(100.0f);
    // Automatic placement is off so that the window stays where it is put: x from 60 to 260, the
    // limits the button is checked against below.
    m_window->autoPlace = false;
    m_window->position = {60.0f, 76.0f};
    m_window->size = {200.0f, 100.0f};
    m_window->SetVisible(true);
    m_window->SetActive(true, true);
    // Lays out the controls and records their drawing in one step; drawX and drawWidth are
    // meaningful after this.
    ASSERT_TRUE(forms.Update());
    ASSERT_GT(m_renderer->GetWritingFrameState()->items.Count(), sceneItems);
    // The controls were laid out inside the window.
    EXPECT_GT(button->drawWidth, 0.0f);
    EXPECT_GE(button->drawX, 60.0f);
    EXPECT_LE(button->drawX + button->drawWidth, 260.0f);

    // The console, open with two lines, as the console's display draws it.
    RealFrameTimeQuery = [] { return 0.016f; };
    GameMouseRelease = [] {};
    MousePositionQuery = [](float& x, float& y) {
        x = y = -1.0f;
        return true;
    };
    CConsole console;
    console.CreateConsoleWindow();
    // Its background made directly on the device (no I/O thread runs here).
    ASSERT_NE(console.background, nullptr);
    ASSERT_NE(console.background->deviceHandle, 0);
    const std::string tga = L::ReadWhole("data/textures/console.tga");
    gfx::ITexture* backgroundTexture = nullptr;
    ASSERT_TRUE(CreateTextureFromFileInMemory(m_device, tga.data(), uint32_t(tga.size()), &backgroundTexture));
    // The console created the slot but nothing loads it here, so the picture is attached before
    // Update draws with it. TearDown releases it.
    m_renderer->textureTable[uint32_t(console.background->deviceHandle)].fullTexture = backgroundTexture;
    console.Print(nullptr, 0xFFC0C0C0u, "Ironquill console\n");
    console.Print(nullptr, 0xFF80FF80u, "map demo\n");
    console.SetOpen(true, true);
    console.Update();
    // The console can go before the frame is drawn, because Update has already recorded its items
    // and its background texture stays in the renderer's table.
    console.Shutdown();
    RealFrameTimeQuery = nullptr;
    GameMouseRelease = nullptr;
    MousePositionQuery = nullptr;
    // Both dynamic geometry buffers are swapped after the last quad is recorded and before
    // DrawFrame uses them. Anything recorded later would miss this frame.
    m_renderer->geometryTable[g_primitiveGeometryBuffer].SwapArrays();
    m_renderer->geometryTable[g_animatixRendering.geometryBuffer].SwapArrays();

    // The renderer holds this reference through both frames below; TearDown releases it.
    m_device->GetBackBuffer(&m_renderer->heldBackBuffer);
    m_device->SetRenderTarget(0, m_renderer->heldBackBuffer);
    // Magenta serves as a marker: a pixel the frame does not cover keeps it and is counted below.
    m_device->Clear(gfx::CLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
    // Overlay, video and HUD (bit 1) and the console (bit 2).
    m_renderer->DrawFrame(2 | 4);
    const Image image = ReadTarget(m_renderer->heldBackBuffer);
    EXPECT_TRUE(MatchesGolden(image, "frame_menu"));
    // No magenta is left: the scene's backdrop covers the screen under the window and the console.
    uint32_t magenta = 0;
    for (uint32_t p : image.pixels) {
        magenta += ChannelDifference(p, 0xFFFF00FFu) <= 2;
    }
    EXPECT_EQ(magenta, 0u);
    // The window's inside and its button differ from the backdrop next to the window.
    const Vec2 centre{button->drawX + button->drawWidth * 0.5f, button->drawY + button->drawHeight * 0.5f};
    // The point (300, 150) lies right of the window, which ends at x = 260, so it shows the
    // backdrop. A button that was not drawn, or drawn in the backdrop's colour, fails here.
    EXPECT_GT(ChannelDifference(image.At(uint32_t(centre.x), uint32_t(centre.y)), image.At(300, 150)), 20);

    // Without a level the frame skips the 3-D passes: the same picture, over the black the scene's start clears.
    m_renderer->GetDrawingFrameState()->noScene = 1;
    m_device->SetRenderTarget(0, m_renderer->heldBackBuffer);
    m_device->Clear(gfx::CLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
    m_renderer->BeginScene();
    m_renderer->DrawFrame(2 | 4);
    m_device->EndScene();
    const Image sceneless = ReadTarget(m_renderer->heldBackBuffer);
    // Uses the same golden image as the first frame. The direct comparison below still holds the
    // two frames together when the golden is being rewritten.
    EXPECT_TRUE(MatchesGolden(sceneless, "frame_menu"));
    uint32_t differing = 0;
    for (size_t i = 0; i < image.pixels.size() && i < sceneless.pixels.size(); ++i) {
        differing += ChannelDifference(image.pixels[i], sceneless.pixels[i]) > 2;
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace gfx_gl_test

namespace gfx_gl_test {
namespace LitFrameLocal {

// Right-handed look-at and perspective (row vectors), as the world's camera makes them.
void LookAt(float out[16], const float eye[3], const float target[3]) {
    float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float l = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& v : z) v /= l;
    float x[3] = {z[2], 0.0f, -z[0]};  // up (0, 1, 0) x z
    l = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= l;
    x[2] /= l;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    // The axes stand in the columns because vectors are rows multiplied from the left. The last
    // row moves the eye to the origin.
    const float m[16] = {x[0],
                         y[0],
                         z[0],
                         0,
                         x[1],
                         y[1],
                         z[1],
                         0,
                         x[2],
                         y[2],
                         z[2],
                         0,
                         -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]),
                         -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]),
                         -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]),
                         1};
    std::memcpy(out, m, sizeof(m));
}

// fovY is the full vertical angle in radians and aspect is width over height. Depth runs from 0 to
// 1: z = -n gives n * f - n * f = 0, and z = -f gives f * (n - f) / (n - f) = 1 after the division
// by w = -z.
void Perspective(float out[16], float fovY, float aspect, float n, float f) {
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float m[16] = {ys / aspect, 0, 0, 0, 0, ys, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    std::memcpy(out, m, sizeof(m));
}

// A spot light's shadow matrices as the light entity makes them: a view down the light's y axis, a
// perspective over its cone (near 0.1, far at the range), and camera space to the light's tile of the map.
void SpotShadowMatrices(RenderLightRecord& light, const float view[16], uint32_t mapSize) {
    // The output must not be one of the inputs, since its elements are written while the inputs
    // are still being read.
    auto cross = [](const float a[3], const float b[3], float out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto normalise = [](float v[3]) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    const float* p = light.position;
    // A view looks down its -z, so the negated y axis makes the light shine along +y of its own
    // frame. The light's z axis then fixes the roll, and must not be parallel to the y axis or the
    // cross product below has no length.
    float z[3] = {-light.yAxis[0], -light.yAxis[1], -light.yAxis[2]};
    normalise(z);
    float x[3], y[3];
    cross(light.zAxis, z, x);
    normalise(x);
    cross(z, x, y);
    auto dot = [&](const float a[3]) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; };
    const float lightView[16] = {x[0], y[0], z[0], 0, x[1],    y[1],    z[1],    0,
                                 x[2], y[2], z[2], 0, -dot(x), -dot(y), -dot(z), 1};
    const float n = 0.1f, f = light.range;
    // falloff is already the half angle of the cone, so it is not halved as in Perspective. The
    // value 0.6 gives a scale of about 1.46. Both directions use it, which makes the map square.
    const float s = 1.0f / std::tan(light.falloff);
    const float projection[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    Matrix4Multiply(light.shadowViewProjection, lightView, projection);
    // Maps clip space to the light's tile in the top left corner of the shared map. A 512 tile in
    // a 1024 map gives a = 0.25 and b = -0.25, so x from -1 to 1 becomes 0 to 0.5, and y is
    // flipped so that 1 becomes 0.
    const float a = 0.5f * float(light.shadowMapWidth) / float(mapSize);
    const float b = -0.5f * float(light.shadowMapHeight) / float(mapSize);
    const float texture[16] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, 1, 0, a, -b, 0, 1};
    float cameraWorld[16], toShadow[16];
    // The lighting works from camera-space positions, so shadowMatrix first goes back to the
    // world, then into the light's clip space, then to the tile. It depends on the camera and must
    // be recomputed whenever the view changes.
    Matrix4Inverse(view, cameraWorld);
    Matrix4Multiply(toShadow, cameraWorld, light.shadowViewProjection);
    Matrix4Multiply(light.shadowMatrix, toShadow, texture);
}

// One plane followed by two boxes. The order and number of shapes decide the vertex and index
// counts and the chunk offsets written out by hand in the test, so they must be changed together.
const char kScene[] =
    "<meshgen><mesh name=\"lit\">"
    "<part name=\"floor\"><plane centre=\"0 0 0\" size=\"16 16\" material=\"floor\" group=\"floor\"/></part>"
    "<part name=\"boxes\"><box min=\"-3 0 -2\" max=\"-1 2 0\" material=\"crate\" group=\"boxes\"/>"
    "<box min=\"1 0 0\" max=\"2.5 1.5 1.5\" material=\"crate\" group=\"boxes\"/></part>"
    "</mesh></meshgen>";

}  // namespace LitFrameLocal

// A meshgen scene (a floor and two boxes) lit through the whole frame: the geometry pass's normals, the light
// volume (or the sun's full-screen pass) in the light buffer, the composition and tone-mapping slot 0. A spot
// with its shadow and a projector, a point light with its cube shadow, a point light, a tube lying along x, the
// camera inside a point light's volume, the sun with its three cascades over the ambient cube, and the ambient
// cube alone.
TEST_F(PostProcessFramesTest, LightsOverAMeshgenScene) {
    namespace L = PostProcessFramesLocal;
    namespace F = LitFrameLocal;
    Neutral();
    UseToneMapping(0);
    pp_enable.SetInt(0);
    // The shadow map as the probe makes it on this device: a null colour surface beside a 1024 depth map.
    const int32_t savedShadowRes = r_shadows_res.intValue;
    // The size is raised just while the targets are created again. The fresh targets lose the
    // picture and depth of FillScene, which this test does not need because it renders its own
    // geometry.
    r_shadows_res.SetInt(1024);
    m_renderer->caps[RENDER_CAP_NULL_TARGET] = true;
    m_renderer->ReleaseDeviceObjects();
    m_renderer->CreateRenderTargets();
    r_shadows_res.SetInt(savedShadowRes);
    ASSERT_EQ(m_renderer->renderTargets[0].width, 1024u);
    std::vector<meshgen::GeneratedFile> files;
    std::string error;
    ASSERT_TRUE(meshgen::BuildMeshFiles(F::kScene, &files, &error)) << error;
    // The second generated file carries the geometry: the vertices first, then 16-bit indices
    // directly after them.
    const std::vector<uint8_t>& qlm = files[1].bytes;
    // The floor has 4 vertices and 6 indices, and each box 24 and 36. That makes 52 vertices of 32
    // bytes, 1,664 bytes, followed by 78 indices in 156 bytes.
    const uint32_t vertexCount = 4 + 48;
    const uint32_t indexCount = 6 + 72;
    GeometryBuffer buffer;
    buffer.vertexBytes = vertexCount * 32;
    buffer.indexBytes = indexCount * 2;
    buffer.stride = 32;
    buffer.vertexElements = kStaticMeshVertexElements;
    const uint32_t geometry = m_renderer->RegisterGeometryBuffer(buffer);
    ASSERT_NE(geometry, 0u);
    GeometryBuffer& entry = m_renderer->geometryTable[geometry];
    void* bits = nullptr;
    ASSERT_EQ(entry.vertexBuffer->Lock(0, buffer.vertexBytes, &bits, 0), gfx::kOk);
    std::memcpy(bits, qlm.data(), buffer.vertexBytes);
    entry.vertexBuffer->Unlock();
    ASSERT_EQ(entry.indexBuffer->Lock(0, buffer.indexBytes, &bits, 0), gfx::kOk);
    std::memcpy(bits, qlm.data() + buffer.vertexBytes, buffer.indexBytes);
    entry.indexBuffer->Unlock();
    // Set once both buffers have been filled.
    entry.drawable = 1;

    // A plain light grey texture, 4 x 4, bound to each item so that differences in the picture
    // come from the lighting.
    const uint32_t white = [&] {
        std::vector<uint32_t> pixels(16, 0xFFC0C0C0u);
        return AddTextureSlot(MakeTexture(4, 4, pixels.data()), 4, 4);
    }();
    CShaderRes* normals = Shader("opaque(ONLY_NORMALS,)");
    CShaderRes* colour = Shader("opaque(BLOCK_SUN_SHAFTS,)");
    // With the empty pixel stage, volumes seen from outside mark their far faces first and shade the marks.
    g_builtinRenderResources.deferredLightEmpty = Shader("deferredLight(POINT,EMPTY_PSH,)");
    // The index is the kind of light times 128 plus feature bits. The shadowed permutations use 1
    // and 16 together and the projector adds 2, so the shadowed spot with a projector is 128 + 19
    // = 147. The kinds 0, 1 and 2 are the point, spot and tube passed to makeLight below.
    g_builtinRenderResources.deferredLight[0] = Shader("deferredLight(POINT,)");
    g_builtinRenderResources.deferredLight[2 * 128] = Shader("deferredLight(TUBE,)");
    g_builtinRenderResources.deferredLight[4 * 128] = Shader("deferredLight(DIRECTIONAL,)");
    g_builtinRenderResources.deferredLight[128] = Shader("deferredLight(SPOTLIGHT,)");
    g_builtinRenderResources.deferredLight[1 | 16] =
        Shader("deferredLight(POINT,DYNAMIC_SHADOWS,DYNAMIC_SHADOW_FILTERING,)");
    g_builtinRenderResources.deferredLight[4 * 128 + (1 | 16)] =
        Shader("deferredLight(DIRECTIONAL,DYNAMIC_SHADOWS,DYNAMIC_SHADOW_FILTERING,)");
    g_builtinRenderResources.deferredLight[5 * 128 + (1 | 16)] =
        Shader("deferredLight(DIRECTIONAL,AMBIENT_CUBE,DYNAMIC_SHADOWS,DYNAMIC_SHADOW_FILTERING,)");
    g_builtinRenderResources.deferredLight[6 * 128] = Shader("deferredLight(AMBIENT_CUBE,)");
    g_builtinRenderResources.deferredLight[128 | 1 | 2 | 16] =
        Shader("deferredLight(SPOTLIGHT,DYNAMIC_SHADOWS,DYNAMIC_SHADOW_FILTERING,PROJECTOR,)");
    CShaderRes* caster = Shader("shadow(LINEAR_Z,)");
    CShaderRes* sunCaster = Shader("shadow(BIAS_LIGHT_DIR,)");

    RenderFrameState* frame = m_renderer->GetDrawingFrameState();
    // Fills in the view (0), the projections (1 to 3) and their products (4 to 6), then lets
    // SetupEyes derive the rest from them, so the copies must be complete before that call.
    auto placeCamera = [&](const float eye[3]) {
        float view[16], projection[16];
        const float target[3] = {0.0f, 0.0f, 0.0f};
        F::LookAt(view, eye, target);
        F::Perspective(projection, 0.9f, float(L::kWidth) / float(L::kHeight), 0.5f, 60.0f);
        std::memcpy(frame->cameraMatrices[0], view, sizeof(view));
        for (int i = 1; i <= 3; ++i) std::memcpy(frame->cameraMatrices[i], projection, sizeof(projection));
        for (int i = 4; i <= 6; ++i) Matrix4Multiply(frame->cameraMatrices[i], view, projection);
        frame->nearDistance = 0.5f;
        frame->farDistance = 60.0f;
        m_renderer->SetupEyes();
    };

    const RenderFloat4 rows[3] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}};
    // An identity transform: the mesh is already in world coordinates. One block is shared by the
    // eight items below.
    const uint32_t block = frame->AddConstantBlock(16, rows, 3);
    // The floor begins at vertex 0 and index 0 with 2 triangles; the boxes follow at vertex 4 and
    // index 6 with 24 triangles, which are 72 indices.
    const uint32_t firsts[2] = {0, 4};
    const uint32_t starts[2] = {0, 6};
    const uint32_t primitives[2] = {2, 24};
    for (uint32_t c = 0; c < 2; ++c) {
        // Each chunk goes into four lists: normals, composition, the shadow casters for local
        // lights and those for the sun. The floor is added first, so within a caster list it is
        // entry 0 and the boxes are entry 1, as the lights' shadow ranges expect.
        for (const auto& [list, shader] :
             {std::pair<uint32_t, CShaderRes*>{3, normals}, {8, colour}, {27, caster}, {26, sunCaster}}) {
            // The item stores where its constant list begins, so the position is taken before the
            // entry is pushed. The list is closed before the next item starts another.
            const uint32_t constants = frame->constantLists.Count();
            frame->PushConstantListEntry(block);
            frame->EndVertexConstantList();
            RenderItem* item = frame->AddRenderItem();
            item->list = list;
            item->geometry = geometry;
            item->shader = uint32_t(shader->deviceHandle);
            item->primitiveType = 2;
            item->firstVertex = firsts[c];
            item->startIndex = starts[c];
            item->primitiveCount = primitives[c];
            item->vertexCount = vertexCount - firsts[c];
            for (uint32_t& t : item->textures) t = 0;
            item->textures[0] = white;
            item->vertexConstants = constants;
            // The chunk values of a lit opaque material: the base pass writes reference 3, the composition
            // keeps the stencil and tests bit 1 (clear: not an x-ray blocker).
            item->raster.stencilRef = list == 3 ? 3 : 0;
            item->raster.stencilPassOp = list == 3 ? gfx::STENCILOP_REPLACE : gfx::STENCILOP_KEEP;
            item->raster.stencilMask = 2;
            item->raster.cullMode = 0;
            item->layerMask = 0x3F;  // every cube face
        }
    }
    frame->environment.sun[ENV_SPECULAR_EXPONENT] = 16.0f;
    frame->environment.sun[ENV_SPECULAR_MULTIPLIER] = 1.0f;
    auto makeLight = [](int32_t kind, float x, float y, float z, float range) {
        RenderLightRecord light;
        // Zeroing switches shadows and the projector off, so a case sets just what it adds. The
        // axes form the identity frame.
        std::memset(&light, 0, sizeof(light));
        light.kind = kind;
        light.position[0] = x;
        light.position[1] = y;
        light.position[2] = z;
        light.range = range;
        light.attenuationStart = 1.0f;
        const float warm[4] = {1.0f, 0.8f, 0.5f, 1.0f};
        std::memcpy(light.colour, warm, sizeof(warm));
        light.intensity = 1.5f;
        light.specularIntensity = 1.0f;
        light.xAxis[0] = light.yAxis[1] = light.zAxis[2] = 1.0f;
        return light;
    };
    // The cases compare this pointer later to tell which camera they use, so a case seen from here
    // must refer to this array and not to a copy.
    const float above[3] = {0.0f, 7.0f, 9.0f};
    const float low[3] = {0.2f, 1.2f, 3.0f};
    // What lights the frame besides its light record: the sun (with its three cascades) and the ambient cube.
    enum Environment { kLocalOnly, kSunCascades, kAmbientCube };
    struct Case {
        const char* golden;
        const float* eye;
        RenderLightRecord light;
        Environment environment;
        // The expected flag for the camera standing in the light's volume. The low eye is about
        // 1.04 units from its light of range 6, so it is inside; the upper eye is about 9.2 units
        // from the plain point light of range 7, so it is outside.
        uint8_t inside;
    };
    RenderLightRecord tube = makeLight(2, 0.0f, 0.6f, 2.0f, 3.0f);
    // Lying along x: the light's y axis carries the tube.
    tube.xAxis[0] = 0.0f;
    tube.xAxis[1] = -1.0f;
    // With x turned to -y and y to +x, x cross y still gives +z, so the frame stays right-handed.
    // The half length of 2.5 carries the tube's axis from x = -2.5 to 2.5.
    tube.yAxis[0] = 1.0f;
    tube.yAxis[1] = 0.0f;
    tube.tubeHalfLength = 2.5f;
    // A spot over the boxes, pointing down and a little forward, casting the boxes' shadows and projecting a
    // coloured checker.
    RenderLightRecord spot = makeLight(1, 0.0f, 5.0f, 1.0f, 9.0f);
    spot.yAxis[0] = 0.0f;
    // The two axes have unit length (0.96 squared plus 0.28 squared is 1) and are perpendicular,
    // and with x they form a right-handed frame. SpotShadowMatrices relies on them not being
    // parallel.
    spot.yAxis[1] = -0.96f;
    spot.yAxis[2] = -0.28f;
    spot.zAxis[0] = 0.0f;
    spot.zAxis[1] = 0.28f;
    spot.zAxis[2] = -0.96f;
    spot.hotspot = 0.35f;
    spot.falloff = 0.6f;
    spot.castsShadow = 1;
    spot.firstShadowItem = 0;
    spot.shadowItemCount = 2;
    spot.shadowMapWidth = 512;
    spot.shadowMapHeight = 512;
    spot.shadowStrength = 1.0f;
    spot.projectorTexture = int32_t([&] {
        std::vector<uint32_t> pixels(64);
        for (uint32_t i = 0; i < 64; ++i) {
            // Squares of 2 x 2 texels in an 8 x 8 picture, alternating white and light blue, so a
            // shifted or mirrored projection shows in the golden image.
            pixels[i] = ((i % 8) / 2 + (i / 8) / 2) % 2 ? 0xFFFFFFFFu : 0xFF40A0FFu;
        }
        return AddTextureSlot(MakeTexture(8, 8, pixels.data()), 8, 8);
    }());
    // A point light casting its cube shadow from the floor and the boxes (the frame's caster items 0 and 1).
    RenderLightRecord shadowed = makeLight(0, 0.0f, 2.5f, 0.5f, 8.0f);
    shadowed.castsShadow = 1;
    shadowed.firstShadowItem = 0;
    shadowed.shadowItemCount = 2;
    shadowed.shadowMapWidth = 256;
    shadowed.shadowMapHeight = 256;
    shadowed.shadowStrength = 1.0f;
    // The ambient cube: warm from above (+y), blue from the sides, dark from below.
    {
        gfx::ICubeTexture* cube = nullptr;
        ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &cube), gfx::kOk);
        // The faces come in the order +x, -x, +y, -y, +z, -z, so the warm colour sits at index 2
        // and the dark one at 3. Different colours make a swapped face visible.
        const uint32_t faces[6] = {0xFF3050A0u, 0xFF203070u, 0xFFC0A060u, 0xFF101010u, 0xFF4060B0u, 0xFF305090u};
        for (uint32_t face = 0; face < 6; ++face) {
            gfx::LockedRect locked;
            ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), gfx::kOk);
            for (uint32_t y = 0; y < 4; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
                for (uint32_t x = 0; x < 4; ++x) row[x] = faces[face];
            }
            cube->UnlockRect(face, 0);
        }
        TextureSlot slot;
        slot.fullTexture = cube;
        slot.streamable = false;
        // The table takes the cube's reference, and TearDown releases it with the other textures.
        frame->environment.textures[ENV_TEXTURE_AMBIENT_CUBE] = uint32_t(m_renderer->textureTable.Append(slot));
    }
    // Fills the light field of the sun and ambient cases, which do not add it to the frame.
    const RenderLightRecord none = makeLight(0, 0.0f, 0.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"lit_spot_light", above, spot, kLocalOnly, 0},
        {"lit_point_cube_shadow", above, shadowed, kLocalOnly, 0},
        {"lit_point_light", above, makeLight(0, 0.5f, 2.5f, 1.0f, 7.0f), kLocalOnly, 0},
        {"lit_tube_light", above, tube, kLocalOnly, 0},
        {"lit_inside_point_light", low, makeLight(0, 0.0f, 1.0f, 2.0f, 6.0f), kLocalOnly, 1},
        {"lit_sun", above, none, kSunCascades, 0},
        {"lit_ambient_cube", above, none, kAmbientCube, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        placeCamera(c.eye);
        // The frame state is kept between cases, so the previous light has to go; the render items
        // recorded above stay and are drawn again in each case.
        frame->lights.Clear();
        const bool local = c.environment == kLocalOnly;
        if (local) {
            uint32_t index = 0;
            RenderLightRecord* light = frame->AddLightRecord(&index);
            *light = c.light;
            if (light->kind == 1 && light->castsShadow) {
                // Comes after placeCamera because the matrices include the inverse of this case's
                // view. The size 1024 must match the shadow map made at the start of the test.
                F::SpotShadowMatrices(*light, frame->cameraMatrices[0], 1024);
            }
        }
        RenderEnvironment& env = frame->environment;
        // This and the settings below are written in each case, on or off, so that nothing is
        // carried over from the case before.
        env.sun[ENV_SUN_ENABLED] = c.environment == kSunCascades ? 1.0f : 0.0f;
        const float sunColour[8] = {0.9f, 0.85f, 0.7f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&env.sun[ENV_SUN_COLOUR], sunColour, sizeof(sunColour));
        // A unit vector pointing to the sun. Shadows therefore fall towards -x and -z, which is
        // where the check after the frame looks for the left box's shadow.
        const float towardsSun[4] = {0.48f, 0.8f, 0.36f, 0.0f};
        std::memcpy(&env.sun[ENV_SUN_DIRECTION], towardsSun, sizeof(towardsSun));
        // The sun and the cube together in the sun's case; the cube alone in its own.
        env.ambientCube[ENV_AMBIENT_CUBE_ENABLED] = local ? 0.0f : 1.0f;
        // The cube is dimmed to 0.35 beside the sun, so that shadowed ground stays clearly darker
        // than lit ground, and is at full strength when it is the single light.
        const float cubeValues[4] = {c.environment == kSunCascades ? 0.35f : 1.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&env.ambientCube[ENV_AMBIENT_CUBE_VALUES], cubeValues, sizeof(cubeValues));
        env.ambientCube[ENV_SUN_SHADOWS] = c.environment == kSunCascades ? 1.0f : 0.0f;
        env.ambientCube[ENV_SUN_SHADOW_INTENSITY] = 0.8f;
        env.ambientCube[ENV_SUN_SHADOW_SOFTNESS] = 0.5f;
        if (c.environment == kSunCascades) {
            SunCascadeInputs in;
            std::memcpy(in.sunDirection, towardsSun, sizeof(in.sunDirection));
            in.nearDistance = frame->nearDistance;
            // The cascades are fitted to the camera's view volume, so both matrices are inverted
            // after placeCamera has set them for this case.
            ASSERT_TRUE(Matrix4Inverse(frame->cameraMatrices[1], in.clipToView));
            ASSERT_TRUE(Matrix4Inverse(frame->cameraMatrices[0], in.cameraWorld));
            in.splitFactor = 0.8f;
            in.shadowMapSize = 1024;
            ComputeSunCascades(in, 20.0f, env.cascades);
        }
        m_device->GetBackBuffer(&m_renderer->heldBackBuffer);
        m_device->SetRenderTarget(0, m_renderer->heldBackBuffer);
        m_device->SetDepthStencilSurface(m_renderer->renderTargets[2].surface);
        m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFFFF00FFu, 1.0f, 0);
        m_renderer->DrawFrame(0);
        const Image image = ReadTarget(m_renderer->heldBackBuffer);
        // Released after each case because the next one asks for the back buffer again.
        // Overwriting the pointer would lose a reference.
        gfx::SafeRelease(m_renderer->heldBackBuffer);
        EXPECT_TRUE(MatchesGolden(image, c.golden));
        if (local) {
            ASSERT_EQ(m_renderer->lightRecords.Count(), 1u);
            // Confirms which way of drawing the volume was tested, outside or inside, since both
            // could give a plausible picture.
            EXPECT_EQ(m_renderer->lightRecords[0].sortKey[LIGHT_KEY_INSIDE_EYE0], c.inside);
        }
        // Lit floor in the middle of the picture; from above, nothing behind the scene.
        const uint32_t middle = image.At(L::kWidth / 2, L::kHeight / 2 + 20);
        // The marker colour also has a high red, so this check alone does not prove that the pixel
        // was drawn; the golden comparison does.
        EXPECT_GT((middle >> 16) & 0xFF, 40u);
        if (c.eye == above) {
            // The corner looks past the floor's edge. Exact black shows that the frame replaced
            // the magenta marker and that no light was added where there is no geometry.
            EXPECT_EQ(image.At(2, 2), 0xFF000000u);
        }
        if (c.environment == kSunCascades) {
            // The left box's shadow on the floor beside it, away from the sun; the floor in the nearest cascade
            // (lower left) is lit without speckles.
            EXPECT_LT((image.At(102, 75) >> 16) & 0xFF, ((image.At(90, 75) >> 16) & 0xFF) / 2);
            // Two lit floor points at different distances must agree within 4 steps per channel;
            // false self-shadowing at either point would darken it and break this.
            EXPECT_LE(ChannelDifference(image.At(60, 120), image.At(90, 75)), 4);
        }
    }
}

}  // namespace gfx_gl_test
