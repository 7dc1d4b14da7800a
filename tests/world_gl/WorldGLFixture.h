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

class WorldGLFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 180;
    static constexpr float kTick = 1.0f / 30.0f;

    void SetUp() override {
        system_ = new gfx::GLSystem();
        gfx::PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferFormat = gfx::FMT_A8R8G8B8;
        parameters.enableAutoDepthStencil = true;
        parameters.autoDepthStencilFormat = gfx::FMT_D24S8;
        if (system_->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0x454, &parameters, &device_) != gfx::kOk) {
            const char* require = std::getenv("IQ_REQUIRE_GL");
            if (require && std::strcmp(require, "1") == 0) {
                FAIL() << "no OpenGL 4.5 device: " << system_->GetLastError();
            }
            GTEST_SKIP() << "no OpenGL 4.5 device here: " << system_->GetLastError();
        }
        ASSERT_EQ(device_->BeginScene(), gfx::kOk);

        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        for (const char* folder : {"data/shaders", "data/textures", "data/levels", "data/scriptsbin/levels"}) {
            folder_.MakeFolder(folder);
        }
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            folder_.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "textures")) {
            if (entry.is_regular_file()) {
                folder_.WriteFile("data/textures/" + entry.path().filename().string(), ReadWhole(entry.path()));
            }
        }
        std::filesystem::copy(repo / "data" / "levels" / "demo", folder_.Path("data/levels/demo"),
                              std::filesystem::copy_options::recursive);
        folder_.WriteFile("data/scriptsbin/levels/demo.nut", ReadWhole(repo / "data/scriptsbin/levels/demo.nut"));
        folder_.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousFolder_ = cwd;
        ASSERT_EQ(chdir(folder_.Root().c_str()), 0);
        savedFileSystem_ = g_fileSystem;
        fileSystem_ = std::make_unique<CFileSystem>(folder_.Root().c_str(), "");
        g_fileSystem = fileSystem_.get();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        fileSystem_->BuildNameMap(extensions, fileSystem_->GetDataFolder());
        savedShaderCache_ = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        savedFsaa_ = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        // Tone mapping's plain slot closes the frame: the post-processing chain has goldens of its own.
        savedPostProcessing_ = pp_enable.intValue;
        pp_enable.SetInt(0);
        SetShaderDepthFormatSupport(true, false);

        savedRenderer_ = g_renderer;
        renderer_ = std::make_unique<CRenderer>();
        g_renderer = renderer_.get();
        renderer_->device = device_;
        renderer_->presentParameters = parameters;
        renderer_->backBufferWidth = kWidth;
        renderer_->backBufferHeight = kHeight;
        renderer_->caps[RENDER_CAP_INTZ] = true;
        renderer_->caps[RENDER_CAP_NULL_TARGET] = true;
        renderer_->CreateVertexDeclarations();
        renderer_->CreateRenderTargets();
        renderer_->viewportWidth = kWidth;
        renderer_->viewportHeight = kHeight;
        renderer_->SetDefaultRenderStates();
        g_renderSceneResources = RenderSceneResources();
        InitPrimitiveRendering();
        InitDecalGeometryBuffer();

        ASSERT_TRUE(PhysicsStartup(0));
        // The frame timer's step, as the shell's services give it to the entities that read it.
        savedGameDelta_ = GetPhysicsServices().gameDelta;
        GetPhysicsServices().gameDelta = [] { return kTick; };
        InstallGeometryShapeSource();
        world_ = new CWorld();
        g_world = world_;
        g_worldHierarchy = &world_->m_hierarchy;
        world_->CreateDefaultCamera();
        camera_ = world_->GetDefaultCamera();
        GetAreaEnvironment().Reset();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }

    void TearDown() override {
        if (!renderer_) {
            gfx::SafeRelease(device_);
            gfx::SafeRelease(system_);
            return;
        }
        QAreaLoader::UnloadGeometry();
        QAreaLoader::UnloadNavigation();
        GetAreaEnvironment().Reset();
        world_->FlushDeletes();
        DestroyScriptHost();
        delete world_;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        g_geometryManager.DestroyAll();
        g_materialManager.DestroyAll();
        g_physicsShapeResManager.DestroyAll();
        UninstallGeometryShapeSource();
        GetPhysicsServices().gameDelta = savedGameDelta_;
        PhysicsShutdown();
        gfx::SafeRelease(renderer_->heldBackBuffer);
        ReleaseSceneBuiltinResources();
        ShutdownPrimitiveRendering();
        if (g_spriteQuadGeometryBuffer != 0) renderer_->ReleaseResource(g_spriteQuadGeometryBuffer);
        g_spriteQuadGeometryBuffer = 0;
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        for (uint32_t i = 1; i < renderer_->textureTable.Count(); ++i) {
            if (renderer_->textureTable.IsValid(i)) {
                gfx::SafeRelease(renderer_->textureTable[i].fullTexture);
                gfx::SafeRelease(renderer_->textureTable[i].thumbnail);
            }
        }
        renderer_->ReleaseShaderDeviceData();
        for (uint32_t i = 0; i < renderer_->shaderTable.Count(); ++i) {
            renderer_->shaderTable[i].ReleaseShaders();
        }
        renderer_->FreeGeometryMemory();
        renderer_->ReleaseDeviceObjects();
        renderer_->ReleaseVertexDeclarations();
        renderer_->device = nullptr;
        g_renderer = savedRenderer_;
        renderer_.reset();
        r_shader_cache.SetInt(savedShaderCache_);
        r_fsaa.SetInt(savedFsaa_);
        pp_enable.SetInt(savedPostProcessing_);
        SetShaderDepthFormatSupport(false, false);
        g_fileSystem = savedFileSystem_;
        fileSystem_.reset();
        EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
        gfx::SafeRelease(device_);
        gfx::SafeRelease(system_);
    }

    // The shaders of the frame's passes, as the renderer's start-up fetches them, but only the light
    // permutations the frame can pick (no sub-types, clip boxes or projectors): compiling all of them on a
    // software device takes long.
    void FetchFrameShaders() {
        BuiltinRenderResources& r = g_builtinRenderResources;
        String name;
        for (uint32_t type = 0; type < 7; ++type) {
            for (uint32_t flags : {0u, 1u, 8u | 1u, 16u | 1u, 16u | 8u | 1u}) {
                const uint32_t slot = type * 128u + flags;
                if (GetDeferredLightShaderName(slot, &name)) r.deferredLight[slot] = g_shaderManager.Get(name);
            }
        }
        r.deferredLightEmpty = g_shaderManager.Get(String("deferredLight(POINT,EMPTY_PSH)"));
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
        g_pScriptVM->m_LastError = SCObject();
        ASSERT_TRUE(ScriptApiTestSupport::Run("::loadfile(\"data/scriptsbin/levels/demo.nut\").call({})"));
        EXPECT_EQ(ScriptApiTestSupport::LastError(), "<none>");
        ASSERT_EQ(world_->m_levelEntities.Count(), 1u);
        LoadDeviceData();
        for (int tick = 0; tick < 30; ++tick) {
            world_->Tick(kTick);
            SubmitFrame();
        }
    }
    void SubmitFrame() {
        Prepare();
        GetAreaEnvironment().PublishToFrame(*Frame());
        world_->Render();
    }
    // Where a point stands relative to the camera: along its right, up and forward axes from its position.
    Vec3 InFrontOfCamera(float right, float up, float forward) {
        const float* v = Frame()->cameraMatrices[0];
        const Vec3 eye = camera_->GetWorldPosition();
        return Vec3{eye.x + v[0] * right + v[1] * up - v[2] * forward,
                    eye.y + v[4] * right + v[5] * up - v[6] * forward,
                    eye.z + v[8] * right + v[9] * up - v[10] * forward};
    }

    // World matrices and the camera up to date, and a fresh frame state to write.
    void Prepare() {
        world_->m_hierarchy.UpdateAll();
        camera_->UpdateBounds();
        Frame()->Clear();
    }
    RenderFrameState* Frame() { return renderer_->GetWritingFrameState(); }

    // Every geometry and texture the loaded resources named, put on the device now (no I/O thread runs here).
    void LoadDeviceData() {
        for (uint32_t i = 1; i < renderer_->geometryTable.Count(); ++i) {
            if (renderer_->geometryTable.IsValid(i) && !renderer_->geometryTable[i].dynamic &&
                !renderer_->geometryTable[i].drawable) {
                EXPECT_TRUE(renderer_->CreateGeometryDeviceData(i)) << i;
            }
        }
        for (uint32_t i = 1; i < renderer_->textureTable.Count(); ++i) {
            if (!renderer_->textureTable.IsValid(i)) continue;
            TextureSlot& slot = renderer_->textureTable[i];
            if (!slot.fullTexture && !slot.name.IsEmpty() && slot.renderTarget == int32_t(kRenderTargetCount)) {
                slot.streamable = false;
                renderer_->ReloadTexture(i);
            }
        }
    }

    // The submitted frame drawn as the render thread draws it (game passes, no HUD), read back.
    gfx_gl_test::Image DrawSubmittedFrame() {
        renderer_->SwapDynamicGeometry(true);
        renderer_->SetupEyes();
        gfx::SafeRelease(renderer_->heldBackBuffer);
        device_->GetBackBuffer(&renderer_->heldBackBuffer);
        device_->SetRenderTarget(0, renderer_->heldBackBuffer);
        device_->SetDepthStencilSurface(renderer_->renderTargets[2].surface);
        device_->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFFFF00FFu, 1.0f, 0);
        renderer_->DrawFrame(0);
        gfx_gl_test::Image image;
        gfx::SurfaceDesc desc;
        renderer_->heldBackBuffer->GetDesc(&desc);
        gfx::ISurface* copy = nullptr;
        if (device_->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) !=
            gfx::kOk) {
            return image;
        }
        gfx::LockedRect locked;
        if (device_->GetRenderTargetData(renderer_->heldBackBuffer, copy) == gfx::kOk &&
            copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            image.width = desc.width;
            image.height = desc.height;
            image.pixels.resize(size_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y) {
                std::memcpy(&image.pixels[size_t(y) * desc.width],
                            static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, desc.width * 4);
            }
            copy->UnlockRect();
        }
        copy->Release();
        return image;
    }

    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    gfx::GLSystem* system_ = nullptr;
    gfx::IDevice* device_ = nullptr;
    TempFolder folder_;
    std::string previousFolder_;
    std::unique_ptr<CFileSystem> fileSystem_;
    std::unique_ptr<CRenderer> renderer_;
    CFileSystem* savedFileSystem_ = nullptr;
    CRenderer* savedRenderer_ = nullptr;
    int32_t savedShaderCache_ = 0;
    int32_t savedFsaa_ = 0;
    int32_t savedPostProcessing_ = 0;
    float (*savedGameDelta_)() = nullptr;
    CWorld* world_ = nullptr;
    CEntityCamera* camera_ = nullptr;
};
