// A world with its default camera over a renderer on the OpenGL device (320 x 180, no window): the shipped
// shaders and the demo data in a temporary data folder, the scene's draw resources, physics and the script VM.
// A frame is the game's: a world tick, the world's submission into the frame state, then DrawFrame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../gfx_gl/GLTestDevice.h"
#include "../platform/TempFolder.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsShapeRes.h"
#include "physics/PhysicsStartup.h"
#include "platform/gfx/GLDevice.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/DecalRendering.h"
#include "render/scene/LightningRendering.h"
#include "render/scene/ParticleRendering.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneRendering.h"
#include "resources/MaterialRes.h"
#include "script/host/ScriptHost.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"
#include "world/physics/GeometryShapeSource.h"
#include "world/script/ScriptAreaLoader.h"

// Sets up a whole game world and renderer for each test, lets the test build and submit frames,
// and reads the drawn picture back as pixels. SetUp works from the device outwards: data folder,
// file system, renderer, physics, world, script VM; TearDown ends with the device, since what came
// after it is built on it. In between, a test loads resources, ticks the world, calls SubmitFrame
// to fill the writing frame state and DrawSubmittedFrame to draw it. Engine globals and console
// settings are shared by the whole process, so they are put back or cleared at the end. A null
// m_renderer means that set-up stopped early.
class WorldGLFixture : public ::testing::Test {
protected:
    // Golden images and the pixel positions in the tests depend on this size. Both sides are even,
    // so a half-size capture (160 x 90) covers whole 2 x 2 blocks.
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 180;
    // Seconds per tick; the 30 ticks of BuildDemoLevel add up to one second of world time.
    static constexpr float kTick = 1.0f / 30.0f;

    // FAIL, GTEST_SKIP and a failed ASSERT return from here at once, but TearDown still runs.
    // Derived fixtures test m_renderer after calling this, before they touch the renderer.
    void SetUp() override {
        m_system = new gfx::GLSystem();
        gfx::PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferFormat = gfx::FMT_A8R8G8B8;
        parameters.enableAutoDepthStencil = true;
        parameters.autoDepthStencilFormat = gfx::FMT_D24S8;
        if (m_system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &parameters, &m_device) != gfx::kOk) {
            // A machine without a suitable device skips the test, unless the variable is exactly
            // "1"; then the missing device is a failure, so that a run meant to cover OpenGL
            // cannot pass by skipping.
            const char* require = std::getenv("IQ_REQUIRE_GL");
            if (require && std::strcmp(require, "1") == 0) {
                FAIL() << "no OpenGL 4.5 device: " << m_system->GetLastError();
            }
            GTEST_SKIP() << "no OpenGL 4.5 device here: " << m_system->GetLastError();
        }
        ASSERT_EQ(m_device->BeginScene(), gfx::kOk);

        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        for (const char* folder : {"data/shaders", "data/textures", "data/levels", "data/scriptsbin/levels"}) {
            m_folder.MakeFolder(folder);
        }
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "textures")) {
            // Only files directly in the textures folder are copied; subfolders are passed over.
            if (entry.is_regular_file()) {
                m_folder.WriteFile("data/textures/" + entry.path().filename().string(), ReadWhole(entry.path()));
            }
        }
        std::filesystem::copy(repo / "data" / "levels" / "demo", m_folder.Path("data/levels/demo"),
                              std::filesystem::copy_options::recursive);
        m_folder.WriteFile("data/scriptsbin/levels/demo.nut", ReadWhole(repo / "data/scriptsbin/levels/demo.nut"));
        m_folder.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        // From here relative paths, such as the script path in BuildDemoLevel, start at the
        // temporary folder. The old working directory is kept first so that TearDown can return to
        // it.
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        // The map is built once the data files are in place. A test that writes a resource later
        // has to build it again, as LightningGLFrame does for its atlas.
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        // Each setting's old value is read before it is overwritten; TearDown writes the three
        // back.
        m_savedShaderCache = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        // Tone mapping's plain slot closes the frame: the post-processing chain has goldens of its own.
        m_savedPostProcessing = pp_enable.intValue;
        pp_enable.SetInt(0);
        SetShaderDepthFormatSupport(true, false);

        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        // The free start-up functions further down take no renderer argument, so the global has to
        // point at this one before they run.
        g_renderer = m_renderer.get();
        m_renderer->device = m_device;
        m_renderer->presentParameters = parameters;
        m_renderer->backBufferWidth = kWidth;
        m_renderer->backBufferHeight = kHeight;
        // Both capabilities are switched on by hand, before the render targets are created,
        // instead of being queried from the device.
        m_renderer->caps[RENDER_CAP_INTZ] = true;
        m_renderer->caps[RENDER_CAP_NULL_TARGET] = true;
        m_renderer->CreateVertexDeclarations();
        m_renderer->CreateRenderTargets();
        m_renderer->viewportWidth = kWidth;
        m_renderer->viewportHeight = kHeight;
        m_renderer->SetDefaultRenderStates();
        // This global outlives a single test, so it starts from a fresh value and no handle of an
        // earlier renderer is carried over.
        g_renderSceneResources = RenderSceneResources();
        InitPrimitiveRendering();
        InitDecalGeometryBuffer();

        ASSERT_TRUE(PhysicsStartup(0));
        // The frame timer's step, as the shell's services give it to the entities that read it.
        m_savedGameDelta = GetPhysicsServices().gameDelta;
        // The lambda captures nothing, which lets it convert to the plain function pointer stored
        // here. It returns the same step that the tests pass to Tick, so both clocks agree.
        GetPhysicsServices().gameDelta = [] { return kTick; };
        InstallGeometryShapeSource();
        m_world = new CWorld();
        // The world and its hierarchy are made global before the camera is created and before
        // scripts start.
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        m_world->CreateDefaultCamera();
        m_camera = m_world->GetDefaultCamera();
        GetAreaEnvironment().Reset();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }

    void TearDown() override {
        // Set-up ended before the renderer was made, so only the device and its system may need
        // releasing.
        if (!m_renderer) {
            gfx::SafeRelease(m_device);
            gfx::SafeRelease(m_system);
            return;
        }
        QAreaLoader::UnloadGeometry();
        QAreaLoader::UnloadNavigation();
        GetAreaEnvironment().Reset();
        // Runs while the script host and the world both still exist; the next two lines destroy
        // them.
        m_world->FlushDeletes();
        DestroyScriptHost();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        // The resource managers are emptied after the world that used their resources, and while
        // g_renderer still points at a live renderer with its device.
        g_geometryManager.DestroyAll();
        g_materialManager.DestroyAll();
        g_physicsShapeResManager.DestroyAll();
        UninstallGeometryShapeSource();
        GetPhysicsServices().gameDelta = m_savedGameDelta;
        PhysicsShutdown();
        gfx::SafeRelease(m_renderer->heldBackBuffer);
        ReleaseSceneBuiltinResources();
        ShutdownPrimitiveRendering();
        if (g_spriteQuadGeometryBuffer != 0) m_renderer->ReleaseResource(g_spriteQuadGeometryBuffer);
        // Zero stands for no buffer. The handle is a global, so it is reset lest the next test's
        // renderer be given a handle from this one.
        g_spriteQuadGeometryBuffer = 0;
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        // Releases the textures still held by valid slots after the texture manager has been
        // emptied. Slot 0 is left out here, as in LoadDeviceData.
        for (uint32_t i = 1; i < m_renderer->textureTable.Count(); ++i) {
            if (m_renderer->textureTable.IsValid(i)) {
                gfx::SafeRelease(m_renderer->textureTable[i].fullTexture);
                gfx::SafeRelease(m_renderer->textureTable[i].thumbnail);
            }
        }
        m_renderer->ReleaseShaderDeviceData();
        for (uint32_t i = 0; i < m_renderer->shaderTable.Count(); ++i) {
            m_renderer->shaderTable[i].ReleaseShaders();
        }
        m_renderer->FreeGeometryMemory();
        m_renderer->ReleaseDeviceObjects();
        m_renderer->ReleaseVertexDeclarations();
        // The device pointer is cleared and the global put back before the renderer is destroyed,
        // so its destructor sees no device and g_renderer does not dangle.
        m_renderer->device = nullptr;
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        r_shader_cache.SetInt(m_savedShaderCache);
        r_fsaa.SetInt(m_savedFsaa);
        pp_enable.SetInt(m_savedPostProcessing);
        SetShaderDepthFormatSupport(false, false);
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // Leaves the temporary folder before m_folder is destroyed along with the fixture.
        EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        // Released after everything made from it, and before the system that created it.
        gfx::SafeRelease(m_device);
        gfx::SafeRelease(m_system);
    }

    // The shaders of the frame's passes, as the renderer's start-up fetches them, but only the light
    // permutations the frame can pick (no sub-types, clip boxes or projectors): compiling all of them on a
    // software device takes long.
    void FetchFrameShaders() {
        BuiltinRenderResources& r = g_builtinRenderResources;
        String name;
        for (uint32_t type = 0; type < 7; ++type) {
            for (uint32_t flags : {0u, 1u, 8u | 1u, 16u | 1u, 16u | 8u | 1u}) {
                // Each light type owns a block of 128 slots, with the flags as the offset inside
                // it: type 2 with flags 16 | 8 | 1 = 25 gives 2 * 128 + 25 = 281. Slots for which
                // no shader name exists are left as they were.
                const uint32_t slot = type * 128u + flags;
                if (GetDeferredLightShaderName(slot, &name)) r.deferredLight[slot] = g_shaderManager.Get(name);
            }
        }
        r.deferredLightEmpty = g_shaderManager.Get(String("deferredLight(POINT,EMPTY_PSH)"));
        r.sunFacingMark = g_shaderManager.Get(String("deferredLight(DIRECTIONAL,FACING_MARK)"));
        r.particleLight = g_shaderManager.Get(String("deferredParticleLight"));
        r.fillStencil[0] = g_shaderManager.Get(String("fillStencil(WEAPON)"));
        r.fillStencil[1] = g_shaderManager.Get(String("fillStencil(XRAY_BLOCKER)"));
        ASSERT_TRUE(GetToneMappingShaderName(0, &name));
        r.toneMapping[0] = g_shaderManager.Get(name);
    }

    // The demo level as a level load builds it (its script with an area of its own as `this`), on the device,
    // after 30 ticks with their submissions (a tick's visibility reads the submission before it).
    void BuildDemoLevel() {
        FetchFrameShaders();
        // Clears an error left by earlier script code, so that the check after the run reports on
        // this script alone.
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run("::loadfile(\"data/scriptsbin/levels/demo.nut\").call({})"));
        EXPECT_EQ(ScriptApiTestSupport::LastError(), "<none>");
        ASSERT_EQ(m_world->m_levelEntities.Count(), 1u);
        // Has to follow the script, which names the level's resources, and come before the frames
        // that draw them.
        LoadDeviceData();
        for (int tick = 0; tick < 30; ++tick) {
            m_world->Tick(kTick);
            SubmitFrame();
        }
    }
    // Prepare empties the frame state first, so a repeated call replaces the last submission. That
    // lets a test change the ambient colour and submit again. The environment is published after
    // the clearing, or it would be wiped.
    void SubmitFrame() {
        Prepare();
        GetAreaEnvironment().PublishToFrame(*Frame());
        m_world->Render();
    }
    // Where a point stands relative to the camera: along its right, up and forward axes from its position.
    Vec3 InFrontOfCamera(float right, float up, float forward) {
        // The axes are the matrix's columns: elements 0, 4, 8 point right, 1, 5, 9 up, and 2, 6,
        // 10 backwards, hence the minus for forward. With an identity matrix and the eye at the
        // origin, (1, 2, 5) gives (1, 2, -5).
        const float* v = Frame()->cameraMatrices[0];
        const Vec3 eye = m_camera->GetWorldPosition();
        return Vec3{eye.x + v[0] * right + v[1] * up - v[2] * forward,
                    eye.y + v[4] * right + v[5] * up - v[6] * forward,
                    eye.z + v[8] * right + v[9] * up - v[10] * forward};
    }

    // World matrices and the camera up to date, and a fresh frame state to write.
    void Prepare() {
        // World matrices are updated before the camera's bounds, which depend on where the camera
        // stands.
        m_world->m_hierarchy.UpdateAll();
        m_camera->UpdateBounds();
        Frame()->Clear();
    }
    RenderFrameState* Frame() { return m_renderer->GetWritingFrameState(); }

    // Every geometry and texture the loaded resources named, put on the device now (no I/O thread runs here).
    void LoadDeviceData() {
        for (uint32_t i = 1; i < m_renderer->geometryTable.Count(); ++i) {
            // Slots already drawable are passed over, so a test can call this again after adding
            // entities and only the new geometry is created.
            if (m_renderer->geometryTable.IsValid(i) && !m_renderer->geometryTable[i].dynamic &&
                !m_renderer->geometryTable[i].drawable) {
                EXPECT_TRUE(m_renderer->CreateGeometryDeviceData(i)) << i;
            }
        }
        for (uint32_t i = 1; i < m_renderer->textureTable.Count(); ++i) {
            if (!m_renderer->textureTable.IsValid(i)) continue;
            TextureSlot& slot = m_renderer->textureTable[i];
            // Picks named textures with nothing on the device yet. A renderTarget equal to
            // kRenderTargetCount marks an ordinary texture; render targets have their own creation
            // path.
            if (!slot.fullTexture && !slot.name.IsEmpty() && slot.renderTarget == int32_t(kRenderTargetCount)) {
                slot.streamable = false;
                m_renderer->ReloadTexture(i);
            }
        }
    }

    // The submitted frame drawn as the render thread draws it (game passes, no HUD), read back.
    gfx_gl_test::Image DrawSubmittedFrame() {
        // Drawing does not need a new submission: a test may call this twice, editing the frame
        // state or invalidating shadow caches in between.
        m_renderer->SwapDynamicGeometry(true);
        m_renderer->SetupEyes();
        // GetBackBuffer hands out a counted reference, so the one from the previous call is given
        // back first.
        gfx::SafeRelease(m_renderer->heldBackBuffer);
        m_device->GetBackBuffer(&m_renderer->heldBackBuffer);
        m_device->SetRenderTarget(0, m_renderer->heldBackBuffer);
        m_device->SetDepthStencilSurface(m_renderer->renderTargets[2].surface);
        // Opaque magenta makes undrawn pixels easy to find; the demo level test counts them and
        // expects none.
        m_device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFFFF00FFu, 1.0f, 0);
        m_renderer->DrawFrame(0);
        gfx_gl_test::Image image;
        gfx::SurfaceDesc desc;
        m_renderer->heldBackBuffer->GetDesc(&desc);
        gfx::ISurface* copy = nullptr;
        // The picture is read through a system memory surface of the same size and format. If any
        // step fails, the image keeps its default size, which is why tests check its width before
        // using the pixels.
        if (m_device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) !=
            gfx::kOk) {
            return image;
        }
        gfx::LockedRect locked;
        if (m_device->GetRenderTargetData(m_renderer->heldBackBuffer, copy) == gfx::kOk &&
            copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            image.width = desc.width;
            image.height = desc.height;
            image.pixels.resize(size_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                // Copied row by row because the surface's pitch may be larger than the 320 * 4 =
                // 1280 bytes of pixels in a row.
                std::memcpy(&image.pixels[size_t(y) * desc.width],
                            static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, desc.width * 4);
            }
            copy->UnlockRect();
        }
        copy->Release();
        return image;
    }

    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string,
    // not an error.
    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    gfx::GLSystem* m_system = nullptr;
    gfx::IDevice* m_device = nullptr;
    // Declared before the file system and the renderer, so it is destroyed after them.
    TempFolder m_folder;
    std::string m_previousFolder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    // What the globals and settings held before SetUp, for TearDown to put back.
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    int32_t m_savedShaderCache = 0;
    int32_t m_savedFsaa = 0;
    int32_t m_savedPostProcessing = 0;
    float (*m_savedGameDelta)() = nullptr;
    // Owned by the fixture and deleted in TearDown, whereas m_camera is only borrowed from it.
    CWorld* m_world = nullptr;
    CEntityCamera* m_camera = nullptr;
};
