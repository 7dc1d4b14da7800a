// 320 x 180 frames on the OpenGL device compared with golden images: entities of a real world submit, and the
// whole DrawFrame draws what they submitted. Flares: a world-space flare, an occlusion-tested screen-space flare
// and a volumetric shaft with a noise layer (the flare pass, then the translucents). Animatix surfaces: a scene
// played on a panel read from its mesh, as a flat layer and drawn onto the mesh through the Animatix target.
// A translucent mesh face under the frame's ambient light.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "core/FileSystem.h"
#include "core/MemoryManager.h"
#include "platform/gfx/GLDevice.h"
#include "platform/gfx/ImageCodec.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/FlareRendering.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneRendering.h"
#include "render/scene/SceneServices.h"
#include "resources/MeshMetaInfo.h"
#include "resources/ResourceManager.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/entities/EntityAnimatix.h"
#include "world/entities/EntityCamera.h"

namespace gfx_gl_test {
namespace FlareFramesLocal {

// The volumetric test splits this width into thirds, and the pixel checks are placed relative to
// the size. A change here also needs new golden images.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

// Returns an empty string when the file cannot be opened, without reporting it.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An Animatix texture over a resource the test loaded.
class CResourceTexture : public CAnimatixTexture {
public:
    // Borrows the resource. The reference is held by g_sprites, so the wrapper must not be used
    // after TearDown has released that table.
    explicit CResourceTexture(CTextureRes* held) : m_resource(held) {}
    CTextureRes* GetTextureRes() const override { return m_resource; }

private:
    CTextureRes* m_resource;
};

// Filled by the panel test with one reference per entry, which TearDown releases before it empties
// the map.
std::map<std::string, CTextureRes*> g_sprites;

// Looks the sprite up by its scene name, "bg" or "face" here, and wraps the resource in a new
// texture object of the same size. Other names give a null pointer.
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

// A mesh vertex: position, then the texture coordinates as halves at byte 24.
std::string MeshVertex(float x, float y, float z, uint16_t u, uint16_t v) {
    // The string starts as 32 zero bytes, the stride of a mesh vertex. The position fills bytes 0
    // to 11 and the coordinates bytes 24 to 27, so whatever lies between and behind them reads as
    // zero.
    std::string bytes(32, '\0');
    const float p[3] = {x, y, z};
    std::memcpy(&bytes[0], p, sizeof(p));
    const uint16_t uv[2] = {u, v};
    std::memcpy(&bytes[24], uv, sizeof(uv));
    return bytes;
}

}  // namespace FlareFramesLocal

// Brings up a device, a renderer and a world without the game around them. Tests create entities
// or a submit callback, hand them to DrawWorldFrame and compare the image it returns. SetUp and
// TearDown mirror each other over several globals, so a change to one needs its counterpart in the
// other.
class FlareFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace L = FlareFramesLocal;
        m_system = new gfx::GLSystem();
        gfx::PresentParameters parameters;
        parameters.backBufferWidth = L::kWidth;
        parameters.backBufferHeight = L::kHeight;
        parameters.backBufferFormat = gfx::FMT_A8R8G8B8;
        parameters.enableAutoDepthStencil = true;
        parameters.autoDepthStencilFormat = gfx::FMT_D24S8;
        if (m_system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &parameters, &m_device) != gfx::kOk) {
            // Where IQ_REQUIRE_GL is "1" a missing device is a failure, so a machine meant to run
            // these tests cannot pass by skipping them. Elsewhere the test is skipped. Both macros
            // return from SetUp with m_renderer and m_world still null, which TearDown checks.
            const char* require = std::getenv("IQ_REQUIRE_GL");
            if (require && std::strcmp(require, "1") == 0) {
                FAIL() << "no OpenGL 4.5 device: " << m_system->GetLastError();
            }
            GTEST_SKIP() << "no OpenGL 4.5 device here: " << m_system->GetLastError();
        }
        ASSERT_EQ(m_device->BeginScene(), gfx::kOk);
        m_folder.MakeFolder("data/shaders");
        // Copies the whole shader folder, since the permutations used by a full frame draw on many
        // of its files. It expects a flat folder: entries are read as files and written under
        // their bare name.
        for (const auto& entry : std::filesystem::directory_iterator(L::RepoPath("data/shaders"))) {
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), L::ReadWhole(entry.path().string()));
        }
        m_folder.MakeFolder("data/textures");
        for (const char* file : {"data/textures/gradient.png", "data/textures/noise.png"}) {
            m_folder.WriteFile(file, L::ReadWhole(L::RepoPath(file)));
        }
        m_folder.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_previousFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        // Console variables are global, so the old values are kept for TearDown before being
        // overridden.
        m_savedShaderCache = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        // Goes together with the INTZ capability set on the renderer below. TearDown sets both
        // flags back to false.
        SetShaderDepthFormatSupport(true, false);

        m_renderer = std::make_unique<CRenderer>();
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        m_renderer->device = m_device;
        m_renderer->presentParameters = parameters;
        m_renderer->backBufferWidth = L::kWidth;
        m_renderer->backBufferHeight = L::kHeight;
        m_renderer->caps[RENDER_CAP_INTZ] = true;
        m_renderer->CreateVertexDeclarations();
        // Comes after the device, the present parameters and the back buffer size have been filled
        // in.
        m_renderer->CreateRenderTargets();
        m_renderer->viewportWidth = L::kWidth;
        m_renderer->viewportHeight = L::kHeight;
        m_renderer->SetDefaultRenderStates();
        m_renderer->CreateOcclusionQueries();
        m_renderer->CreateFlareGeometry();
        InitFlareGeometryBuffer();

        RenderEnvironment& env = m_renderer->GetDrawingFrameState()->environment;
        // Starts from an all-zero environment, so that the picture depends on nothing but the
        // values set below and by the test itself. postGroupA[3] is left at 0 on purpose of this
        // list: only entries 0, 1, 2 and 4 become one.
        std::memset(&env, 0, sizeof(env));
        env.postGroupA[0] = 1.0f;
        env.postGroupA[1] = 1.0f;
        env.postGroupA[2] = 1.0f;
        env.postGroupA[4] = 1.0f;
        env.sunShaftBillboardSizeMultiplier = 1.0f;
        m_savedPp = pp_enable.intValue;
        // Saved although SetUp does not change it: two of the tests set it to 0 and rely on
        // TearDown to restore it.
        m_savedVis = r_vis.intValue;
        pp_enable.SetInt(0);
        String name;
        ASSERT_TRUE(GetToneMappingShaderName(0, &name));
        // DrawFrame runs as a whole, so the builtin table gets its tone mapping shader even with
        // pp_enable at 0.
        g_builtinRenderResources.toneMapping[0] = Shader(name.c_str());

        m_world = new CWorld();
        // Both globals point into the same world, the second at a member of it, so they have to be
        // set and cleared together.
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        m_world->CreateDefaultCamera();
        // Belongs to the world and goes away with it; the fixture does not delete it.
        m_camera = m_world->GetDefaultCamera();
    }
    // Runs after a skipped or failed SetUp too, so each block first checks that its object exists.
    void TearDown() override {
        if (m_animatix) {
            // The entities give their scenes back to the player first.
            delete m_world;
            // Cleared so that the general block below does not delete the world a second time.
            m_world = nullptr;
            g_world = nullptr;
            g_worldHierarchy = nullptr;
            // Safe ordering depends on the world being gone: its entities still hold scenes of
            // this manager until they are deleted.
            GetAnimatixManager().Clear();
            GetAnimatixManager() = CAnimatixManager{};
            SetAnimatixTextureLookup(nullptr);
            for (auto& [name, texture] : FlareFramesLocal::g_sprites) texture->Release();
            FlareFramesLocal::g_sprites.clear();
            ShutdownAnimatixRendering();
            g_geometryManager.DestroyAll();
        }
        if (m_world) {
            delete m_world;
            g_world = nullptr;
            g_worldHierarchy = nullptr;
        }
        if (m_renderer) {
            ReleaseFlareGeometryBuffer();
            g_textureManager.DestroyAll();
            gfx::SafeRelease(m_renderer->heldBackBuffer);
            // The table holds bare shader pointers. It is emptied before the shader manager
            // destroys the shaders, so that no pointer to a destroyed one is left for the next
            // test.
            std::memset(&g_builtinRenderResources, 0, sizeof(g_builtinRenderResources));
            g_shaderManager.DestroyAll();
            // Handle 0 stands for no texture, as MakeDeviceTexture assumes, so the walk starts at
            // slot 1.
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
            // Detached after the last of its device objects is released and before the renderer
            // itself is destroyed.
            m_renderer->device = nullptr;
            g_renderer = m_previousRenderer;
            m_renderer.reset();
            r_shader_cache.SetInt(m_savedShaderCache);
            r_fsaa.SetInt(m_savedFsaa);
            pp_enable.SetInt(m_savedPp);
            r_vis.SetInt(m_savedVis);
            SetShaderDepthFormatSupport(false, false);
            g_fileSystem = m_previousFileSystem;
            m_fileSystem.reset();
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        // The device goes before the system that created it, and both go after the renderer, whose
        // objects live on the device.
        gfx::SafeRelease(m_device);
        gfx::SafeRelease(m_system);
    }

    // A shader that cannot be found may come back as the "generic" one instead of null, which
    // would draw something wrong without an error. Comparing the name catches that, and a null
    // result is made to fail the same comparison.
    CShaderRes* Shader(const char* name) {
        CShaderRes* shader = g_shaderManager.Get(String(name));
        EXPECT_NE(shader, nullptr) << name;
        EXPECT_STRNE(shader ? shader->name.c_str() : "generic", "generic") << name;
        return shader;
    }
    // A flare permutation for both the flare pass's slots and the shafts' table.
    void UseFlareShader(uint32_t index) {
        CShaderRes* shader = Shader(GetFlareShaderName(index).c_str());
        g_builtinRenderResources.flare[index] = shader;
        // The renderer's own table takes indices below 128; from 128 on the shader goes into the
        // builtin table alone. The two tables store different things, a pointer in one and a
        // device handle in the other.
        if (index < 128 && shader) m_renderer->flareShaders[index] = uint32_t(shader->deviceHandle);
    }
    // The texture of the data folder made directly on the device (no I/O thread runs here).
    void MakeDeviceTexture(CTextureRes* texture, const char* name) {
        // An assertion here leaves only this helper. The test that called it goes on, with the
        // failure recorded.
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->deviceHandle, 0);
        const std::string png = FlareFramesLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        ASSERT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &made));
        TextureSlot& slot = m_renderer->textureTable[uint32_t(texture->deviceHandle)];
        // The slot may be filled already, for instance when several flares use "gradient", so the
        // old texture is released before it is replaced.
        gfx::SafeRelease(slot.fullTexture);
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        ASSERT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        slot.imageInfo.format = gfx::FMT_A8R8G8B8;
    }
    // Reads a render target by copying it to a surface in system memory and locking that. If any
    // step fails the image stays 0 by 0, which the comparison with the golden then has to reject.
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
            // Copied row by row because the locked pitch may be larger than the 4 bytes per pixel
            // times the width.
            for (uint32_t y = 0; y < desc.height; ++y) {
                std::memcpy(&image.pixels[size_t(y) * desc.width],
                            static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, desc.width * 4);
            }
            copy->UnlockRect();
        }
        copy->Release();
        return image;
    }
    // A texture of the data folder, made on the device.
    CTextureRes* LoadTexture(const char* name) {
        // The caller owns the reference returned; the panel test keeps it in g_sprites.
        CTextureRes* texture = g_textureManager.Get(String(name));
        MakeDeviceTexture(texture, name);
        return texture;
    }
    // One frame: the camera and the entities submit into the frame state, then the whole frame draws.
    Image DrawWorldFrame(const std::vector<CEntityFlare*>& flares, const std::vector<CEntityAnimatix*>& surfaces = {},
                         const std::function<void()>& submit = {}) {
        RenderFrameState* frame = m_renderer->GetDrawingFrameState();
        // The same frame state can come round again, so items and flares of an earlier frame are
        // dropped first. Anything submitted before this call is lost, which is why extra items
        // come in through the submit callback.
        frame->items.Clear();
        frame->flares.Clear();
        frame->flareCounter = 0;
        // A fixed step of a sixtieth of a second makes time-dependent effects the same on every
        // machine.
        frame->realFrameTime = 1.0f / 60.0f;
        // Transforms are brought up to date first, then the camera, then the eyes that are built
        // from it. Entities submit last, when all of these hold this frame's values.
        m_world->m_hierarchy.UpdateAll();
        m_camera->UpdateBounds();
        m_camera->PrepareRender();
        m_renderer->SetupEyes();
        for (CEntityFlare* flare : flares) flare->SubmitRenderPart(0, 0, 1, SEntityBox{});
        for (CEntityAnimatix* surface : surfaces) {
            surface->LateUpdate();
            surface->PrepareRender();
        }
        // Runs before the swap below, so vertices written by the callback are part of the geometry
        // that this frame draws.
        if (submit) submit();
        m_renderer->SwapDynamicGeometry(true);
        // Returns a reference that is kept in the renderer for the length of the frame and
        // released after the image has been read.
        m_device->GetBackBuffer(&m_renderer->heldBackBuffer);
        m_device->SetRenderTarget(0, m_renderer->heldBackBuffer);
        m_device->SetDepthStencilSurface(m_renderer->renderTargets[2].surface);
        // Opaque black, which the tests rely on when they expect 0xFF000000 in a corner.
        m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        m_renderer->DrawFrame(0);
        Image image = ReadTarget(m_renderer->heldBackBuffer);
        gfx::SafeRelease(m_renderer->heldBackBuffer);
        // Moves the frame number on, so that successive calls count as successive frames, as the
        // occlusion queries of the flare test need.
        ++m_renderer->frameCounter;
        return image;
    }

    gfx::GLSystem* m_system = nullptr;
    gfx::IDevice* m_device = nullptr;
    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_previousRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
    int32_t m_savedShaderCache = 1;
    int32_t m_savedFsaa = 0;
    int32_t m_savedPp = 1;
    int32_t m_savedVis = 2;
    // Owned by the fixture and deleted in TearDown, along with the entities in it.
    CWorld* m_world = nullptr;
    CEntityCamera* m_camera = nullptr;
    // Set by the test that starts the Animatix system. It selects the longer path in TearDown,
    // where the world has to be deleted before the manager is cleared.
    bool m_animatix = false;
};

// A world flare on the left, an occlusion-tested screen-space flare on the right (faded in over a few frames by
// its occlusion queries) and a volumetric shaft with a scrolling noise layer in the middle.
TEST_F(FlareFramesTest, WorldScreenSpaceAndVolumetricFlares) {
    // The flares stand around z = 0, six units in front of the camera, at x = -1.8, 0 and 1.8, so
    // each falls into its own third of the picture.
    m_camera->SetPosition(Vec3{0.0f, 1.0f, 6.0f});

    CEntityFlare* world = CEntityFlare::CreateFlare();
    world->SetPosition(Vec3{-1.8f, 1.4f, 0.0f});
    world->SetTexture(String("gradient"));
    // m_texture is set by the SetTexture call above, so the device texture can be made only after
    // it.
    MakeDeviceTexture(world->m_texture, "gradient");
    world->SetParams(0.7f, 0.7f, 30.0f, 0.0f, true, 0.0f, 0);
    world->SetColor(1.0f, 0.6f, 0.2f, 1.5f);
    world->SetDistanceParams(0.1f, 0.2f, 100.0f, 200.0f);

    CEntityFlare* screen = CEntityFlare::CreateFlare();
    screen->SetPosition(Vec3{1.8f, 1.6f, 0.0f});
    screen->SetTexture(String("gradient"));
    MakeDeviceTexture(screen->m_texture, "gradient");
    screen->SetParams(3.0f, 1.5f, 0.0f, 0.0f, true, 0.0f, 16);
    screen->SetColor(0.3f, 0.7f, 1.0f, 1.0f);
    screen->SetDistanceParams(0.1f, 0.2f, 100.0f, 200.0f);
    screen->SetOcclusionFadeSpeed(1.0f);

    CEntityFlare* shaft = CEntityFlare::CreateFlare();
    shaft->SetPosition(Vec3{0.0f, -0.5f, 0.0f});
    shaft->SetVolumetricTexture(String("gradient"));
    MakeDeviceTexture(shaft->m_volTexture, "gradient");
    shaft->SetVolumetricNoiseTexture(0, String("noise"));
    MakeDeviceTexture(shaft->m_noise[0].texture, "noise");
    shaft->SetVolumetricSize(0.4f, 1.2f);
    shaft->SetVolumetricColor(1.0f, 0.9f, 0.6f, 1.0f);
    shaft->SetVolumetricDistanceParams(0.0f, 1.0f, 500.0f, 500.0f);
    shaft->SetVolumetricNoiseParams(0, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, false, false);

    // The shaft is asked for its index after its textures and noise have been set, so that the
    // index matches the shaft as it will be drawn.
    for (uint32_t index : {0u, 1u, 64u, 65u, shaft->GetVolumetricShaderIndex()}) UseFlareShader(index);
    CShaderRes* occlusion = Shader("flare(OCCLUSION)");
    m_renderer->flareOcclusionShader = occlusion ? uint32_t(occlusion->deviceHandle) : 0u;

    const std::vector<CEntityFlare*> flares = {world, screen, shaft};
    Image image;
    // Only the last of the four images is compared. The frames before it give the occlusion
    // queries time to return and the screen-space flare time to fade in.
    for (int i = 0; i < 4; ++i) image = DrawWorldFrame(flares);
    EXPECT_TRUE(MatchesGolden(image, "flares_world_screen_volumetric"));
    // Each of the three lit something where it stands, and the corners stay black.
    EXPECT_EQ(image.At(2, 2), 0xFF000000u);
    uint32_t lit[3] = {0, 0, 0};
    for (uint32_t y = 0; y < FlareFramesLocal::kHeight; ++y) {
        for (uint32_t x = 0; x < FlareFramesLocal::kWidth; ++x) {
            // The alpha byte is masked off because the cleared background already has it set. x *
            // 3 / 320 gives the third: 106 falls in 0, 107 to 213 in 1, and 214 onwards in 2.
            if ((image.At(x, y) & 0xFFFFFFu) != 0) ++lit[x * 3 / FlareFramesLocal::kWidth];
        }
    }
    // A low bar next to the roughly 19,000 pixels of a third. It shows that the flare is there at
    // all, while the golden image judges its look.
    EXPECT_GT(lit[0], 50u);
    EXPECT_GT(lit[1], 50u);
    EXPECT_GT(lit[2], 50u);
}

// A scene played on a panel: the entity reads the panel's mesh (u across, v up), and the scene's two sprites
// are drawn as a flat layer on it, scaled; then onto the mesh itself, composed through the Animatix target.
TEST_F(FlareFramesTest, AnimatixSceneOnAPanel) {
    namespace L = FlareFramesLocal;
    // Set before anything can fail, so that TearDown takes the Animatix path even if an assertion
    // below ends the test early.
    m_animatix = true;
    GetAnimatixManager() = CAnimatixManager{};
    ASSERT_TRUE(InitAnimatixRendering());
    for (const auto& [sprite, file] : {std::pair<const char*, const char*>{"bg", "gradient"}, {"face", "noise"}}) {
        L::g_sprites[sprite] = LoadTexture(file);
    }
    SetAnimatixTextureLookup(&L::SpriteLookup);
    // The backdrop "bg" comes last in the scene, as in the loading menu, where the object added
    // last is drawn first. "face" has its own size and position and lies over part of it.
    const std::string scene =
        "<animatix id=\"panel\" timeline_length=\"10\" timeline_loop=\"1\">"
        "<object id=\"face\" timeline_length=\"-1\" timeline_loop=\"1\" base_size=\"(0.4,0.6)\" sprite=\"face\">"
        "<curve id=\"position\"><node position=\"(0.3,0.5)\" /></curve></object>"
        "<object id=\"bg\" timeline_length=\"-1\" timeline_loop=\"1\" sprite=\"bg\" /></animatix>";
    m_folder.MakeFolder("data/animatix");
    m_folder.WriteFile("data/animatix/panel.aix", scene);
    // The panel, modelled in x and z (the Animatix drawing sizes a mesh group's target by its extent in z) and
    // stood up by the entity's orientation: 2 x 1.2, texture u 0..1 across and v 0..1 downwards (halves 0 and 1).
    const uint16_t zero = 0x0000, one = 0x3C00;
    // Four corners, with v at one along z = 0 and at zero along z = 1.2, so the top of the picture
    // ends up at the top of the panel once it stands.
    const std::string vertices =
        L::MeshVertex(-1.0f, 0.0f, 0.0f, zero, one) + L::MeshVertex(1.0f, 0.0f, 0.0f, one, one) +
        L::MeshVertex(1.0f, 0.0f, 1.2f, one, zero) + L::MeshVertex(-1.0f, 0.0f, 1.2f, zero, zero);
    std::string qlm = vertices;
    // Two triangles that share the edge from corner 0 to corner 2, written as 16-bit indices with
    // the low byte first. They follow the 4 * 32 = 128 bytes of vertices directly.
    for (uint16_t index : {0, 1, 2, 0, 2, 3}) {
        qlm.push_back(char(index & 0xFF));
        qlm.push_back(char(index >> 8));
    }
    qlm.append("STMP");
    m_folder.MakeFolder("meshes");
    m_folder.WriteFile("meshes/panel.qlm", qlm);
    // The counts have to agree with the bytes written above: 4 vertices, 6 indices and 6 / 3 = 2
    // triangles. The bounds are the corners of the panel before it is turned or scaled.
    m_folder.WriteFile(
        "meshes/panel.meta",
        "[Chunk]\nBaseIndex = 0\nStartIndex = 0\nPrimCount = 2\nBounds = ( -1, 0, 0 ) ( 1, 0, 1.2 )\n"
        "[Geometry]\nVertices = 4\nIndices = 6\nMeshes = 1\n"
        "[Mesh]\nName = \"panel\"\nChunkStart = 0\nChunkCount = 1\nBounds = ( -1, 0, 0 ) ( 1, 0, 1.2 )\n");

    // No visibility pass runs here: every entity counts as seen.
    r_vis.SetInt(0);
    m_camera->SetPosition(Vec3{0.0f, 1.0f, 6.0f});
    CEntityAnimatix* panel = CEntityAnimatix::Create(String("panel"), String("meshes/panel"), String());
    ASSERT_TRUE(panel->m_object);
    // Two triangles here show that the entity has read the panel's mesh.
    EXPECT_EQ(panel->m_pick.triangleCount, 2);
    panel->SetPosition(Vec3{-0.5f, -0.2f, 0.0f});
    panel->SetOrientation(Vec4{0.70710678f, 0.70710678f, 0.0f, 0.0f});  // stood up: its z along the world's y
    // The 2 x 1.2 panel becomes 3 x 1.8, so from its position it covers x from -2 to 1 and y from
    // -0.2 to 1.6. That includes the area just left of the picture's middle, where a pixel is
    // checked below.
    panel->SetScale(1.5f);
    panel->SetCullTest(false);
    ASSERT_NE(panel->Start(), -1);
    // Moves the scene half a second into its ten-second loop before the first frame is drawn.
    GetAnimatixManager().Update(0.5f, 0.5f);

    const Image image = DrawWorldFrame({}, {panel});
    EXPECT_TRUE(MatchesGolden(image, "animatix_surface_panel"));
    EXPECT_EQ(image.At(2, 2), 0xFF000000u);
    // Pixel (140, 80), which lies on the panel. It catches an empty picture apart from the golden
    // comparison.
    EXPECT_NE(image.At(L::kWidth / 2 - 20, L::kHeight / 2 - 10) & 0xFFFFFFu, 0u);

    // The same scene drawn onto the mesh itself: composed through the Animatix render target.
    CTextureRes* target = g_textureManager.Get(String("#rtAnimatixTarget"));
    ASSERT_NE(target, nullptr);
    TextureFileBytes none;  // the device job that binds the slot to its render target
    ASSERT_TRUE(m_renderer->CreateTextureFromMemory(uint32_t(target->deviceHandle), none, false));
    // The table entry is a bare pointer that must be valid while the frame draws. It is set back
    // to null below before the reference is released.
    g_sceneBuiltinTextures[SCENE_TEXTURE_ANIMATIX_TARGET] = target;
    panel->SetRenderOnMesh(true);
    // Asserted because without this mode the next frame would draw the flat layer again and test
    // nothing new.
    ASSERT_TRUE(panel->m_renderOnMesh);
    // The geometry job is run directly, since no I/O thread is there to do it and the mesh is
    // about to be drawn itself.
    ASSERT_TRUE(CRenderer::RunCreateGeometryJob(panel->m_mesh->deviceHandle));
    const Image onMesh = DrawWorldFrame({}, {panel});

    g_sceneBuiltinTextures[SCENE_TEXTURE_ANIMATIX_TARGET] = nullptr;
    target->Release();
    EXPECT_TRUE(MatchesGolden(onMesh, "animatix_surface_on_mesh"));
    EXPECT_NE(onMesh.At(L::kWidth / 2 - 20, L::kHeight / 2 - 10) & 0xFFFFFFu, 0u);
}

// A translucent face lit by nothing but the frame's ambient colour shows its diffuse colour times that colour,
// although its material loads every per-item register with the shader's defaults.
TEST_F(FlareFramesTest, TranslucentFaceIsLitByTheFrameAmbientColour) {
    namespace L = FlareFramesLocal;
    m_camera->SetPosition(Vec3{0.0f, 1.0f, 6.0f});
    r_vis.SetInt(0);
    // Changes the environment in the drawing frame state, the same one that DrawWorldFrame takes.
    // DrawWorldFrame clears items and flares but leaves the environment alone, so the colour is
    // still there when the frame is drawn.
    RenderEnvironment& env = m_renderer->GetDrawingFrameState()->environment;
    const float orange[3] = {0.6f, 0.3f, 0.1f};
    for (int i = 0; i < 3; ++i) env.ambientCube[ENV_AMBIENT_COLOUR + i] = orange[i];

    CShaderRes* shader = Shader("translucent(FORWARD_LIGHT4_CNT=0)");
    ASSERT_NE(shader, nullptr);
    CMeshMetaInfo::CPassBinding material;
    material.shaders[0][0] = shader;
    // Both maps are empty, so the material overrides nothing and its constants carry the shader's
    // defaults. Those are the values that must not displace the ambient colour.
    material.Bind(TMap<String, Vec4>(), TMap<String, String>());
    // Bind left references on the default textures. This test uses its own diffuse map instead, so
    // they are given back at once.
    for (const CMeshMetaInfo::CStageTexture& entry : material.textures) entry.texture->Release();

    // A white diffuse map, in the slot of a texture resource of the data folder.
    gfx::ITexture* white = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &white), gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), gfx::kOk);
    for (uint32_t y = 0; y < 4; ++y) {
        // Fills 16 bytes per row, 4 pixels of 4 bytes, and steps by the pitch, which may be
        // larger.
        std::memset(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 0xFF, 16);
    }
    white->UnlockRect(0);
    CTextureRes* diffuse = g_textureManager.Get(String("gradient"));
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(diffuse->deviceHandle, 0);
    TextureSlot& slot = m_renderer->textureTable[uint32_t(diffuse->deviceHandle)];
    gfx::SafeRelease(slot.fullTexture);
    // The slot now owns the white texture, and TearDown releases it through the table.
    slot.fullTexture = white;
    slot.streamable = false;

    // A quad facing the camera, upright in x and y, in a dynamic buffer of mesh vertices.
    GeometryBuffer buffer;
    buffer.vertexElements = kStaticMeshVertexElements;
    // Room for four vertices of 32 bytes, the size that MeshVertex produces, and the stride below
    // has to be the same.
    buffer.vertexBytes = 4 * 32;
    buffer.indexBytes = 6 * 2;
    buffer.stride = 32;
    buffer.dynamic = 1;
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The indices are copied to memory from the engine's allocator because the entry frees that
    // block later; the local array could not be handed over.
    void* owned = g_memoryManager->Alloc(sizeof(indices), MEMTAG_GEOMETRY);  // the entry frees it
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, indices, sizeof(indices));
    buffer.initialIndexData = owned;
    const uint32_t geometry = m_renderer->RegisterGeometryBuffer(buffer);
    ASSERT_NE(geometry, 0u);

    // Passed as a callback so that it runs inside DrawWorldFrame, after the old items are cleared
    // and before the geometry is swapped. It captures by reference, so the material, the shader
    // and the diffuse texture have to stay alive until the frame is drawn.
    const auto submit = [&] {
        GeometryBuffer& entry = m_renderer->geometryTable[geometry];
        uint32_t first = 0;
        // Sets first to where the four vertices start in the dynamic buffer. The item has to carry
        // that offset, since the indices count from 0.
        uint8_t* vertices = entry.AllocVertices(4, &first);
        // Spans x from -1 to 1 and y from 0 to 2, so its middle is at the camera's height of 1 and
        // lands in the middle of the picture.
        const std::string quad = L::MeshVertex(-1.0f, 0.0f, 0.0f, 0, 0) + L::MeshVertex(1.0f, 0.0f, 0.0f, 0, 0) +
                                 L::MeshVertex(1.0f, 2.0f, 0.0f, 0, 0) + L::MeshVertex(-1.0f, 2.0f, 0.0f, 0, 0);
        std::memcpy(vertices, quad.data(), quad.size());
        RenderFrameState& frame = *m_renderer->GetWritingFrameState();
        RenderItem* item = frame.AddRenderItem();
        item->list = 13;
        item->primitiveType = 2;
        item->firstVertex = first;
        item->startIndex = 0;
        item->primitiveCount = 2;
        item->vertexCount = 4;
        item->geometry = geometry;
        item->shader = uint32_t(shader->deviceHandle);
        item->raster.cullMode = 0;
        // Clears every texture slot first, so that the diffuse map is the only one the item refers
        // to.
        for (uint32_t& texture : item->textures) texture = 0;
        item->textures[0] = uint32_t(diffuse->deviceHandle);
        // The first three rows of an identity matrix, which fill registers 16 to 18 and leave the
        // quad where its vertices put it.
        const RenderFloat4 object[3] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}};
        const uint32_t objectBlock = frame.AddConstantBlock(16, object, 3);
        std::vector<uint32_t> pixelBlocks;
        // Makes one block of a single register for each constant of the material. The handles are
        // collected first and pushed further down, because a list has to be written in one run.
        for (const CMeshMetaInfo::CConstantValue& c : material.pixelConstants) {
            const RenderFloat4 value{{c.value.x, c.value.y, c.value.z, c.value.w}};
            pixelBlocks.push_back(frame.AddConstantBlock(c.registerIndex, &value, 1));
        }
        // Fetched again by index instead of using the earlier pointer. No item has been added
        // since, so the last one is still this one.
        item = &frame.items[frame.items.Count() - 1];
        // The item stores only where its list begins in the shared array, and the End call closes
        // it. The vertex list must be finished before the pixel list starts, or their entries
        // would mix.
        item->vertexConstants = frame.constantLists.Count();
        frame.PushConstantListEntry(objectBlock);
        frame.EndVertexConstantList();
        item->pixelConstants = frame.constantLists.Count();
        for (uint32_t block : pixelBlocks) frame.PushConstantListEntry(block);
        frame.EndPixelConstantList();
    };
    const Image image = DrawWorldFrame({}, {}, submit);
    // Released only now, because the item refers to the texture by its handle until the frame has
    // been drawn.
    diffuse->Release();

    // The quad's middle: white times the orange ambient colour; round it the clear colour.
    const uint32_t centre = image.At(L::kWidth / 2, L::kHeight / 2);
    // White times (0.6, 0.3, 0.1) gives 153, 76.5 and 25.5 out of 255, or 99, 4C and 1A in
    // hexadecimal. The tolerance of 2 allows for rounding of the halves.
    EXPECT_LE(ChannelDifference(centre, 0xFF994C1Au), 2) << std::hex << centre;
    EXPECT_EQ(image.At(2, 2), 0xFF000000u);
}

}  // namespace gfx_gl_test
