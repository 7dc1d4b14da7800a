// 320 x 180 frames on the OpenGL device compared with golden images: entities of a real world submit, and the
// whole DrawFrame draws what they submitted. Flares: a world-space flare, an occlusion-tested screen-space flare
// and a volumetric shaft with a noise layer (the flare pass, then the translucents). Animatix surfaces: a scene
// played on a panel read from its mesh, as a flat layer and drawn onto the mesh through the Animatix target.
#include <unistd.h>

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
#include "core/FileSystem.h"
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
#include "resources/ResourceManager.h"
#include "world/World.h"
#include "world/effects/EntityFlare.h"
#include "world/entities/EntityAnimatix.h"
#include "world/entities/EntityCamera.h"

namespace gfx_gl_test {
namespace FlareFramesLocal {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An Animatix texture over a resource the test loaded.
class CResourceTexture : public CAnimatixTexture {
public:
    explicit CResourceTexture(CTextureRes* held) : resource_(held) {}
    CTextureRes* GetTextureRes() const override { return resource_; }

private:
    CTextureRes* resource_;
};

std::map<std::string, CTextureRes*> g_sprites;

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
    std::string bytes(32, '\0');
    const float p[3] = {x, y, z};
    std::memcpy(&bytes[0], p, sizeof(p));
    const uint16_t uv[2] = {u, v};
    std::memcpy(&bytes[24], uv, sizeof(uv));
    return bytes;
}

}  // namespace FlareFramesLocal

class FlareFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace L = FlareFramesLocal;
        system_ = new gfx::GLSystem();
        gfx::PresentParameters parameters;
        parameters.backBufferWidth = L::kWidth;
        parameters.backBufferHeight = L::kHeight;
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
        folder_.MakeFolder("data/shaders");
        for (const auto& entry : std::filesystem::directory_iterator(L::RepoPath("data/shaders"))) {
            folder_.WriteFile("data/shaders/" + entry.path().filename().string(), L::ReadWhole(entry.path().string()));
        }
        folder_.MakeFolder("data/textures");
        for (const char* file : {"data/textures/gradient.png", "data/textures/noise.png"}) {
            folder_.WriteFile(file, L::ReadWhole(L::RepoPath(file)));
        }
        folder_.MakeFolder("cache");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousFolder_ = cwd;
        ASSERT_EQ(chdir(folder_.Root().c_str()), 0);
        previousFileSystem_ = g_fileSystem;
        fileSystem_ = std::make_unique<CFileSystem>(folder_.Root().c_str(), "");
        g_fileSystem = fileSystem_.get();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        fileSystem_->BuildNameMap(extensions, fileSystem_->GetDataFolder());
        savedShaderCache_ = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        savedFsaa_ = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        SetShaderDepthFormatSupport(true, false);

        renderer_ = std::make_unique<CRenderer>();
        previousRenderer_ = g_renderer;
        g_renderer = renderer_.get();
        renderer_->device = device_;
        renderer_->presentParameters = parameters;
        renderer_->backBufferWidth = L::kWidth;
        renderer_->backBufferHeight = L::kHeight;
        renderer_->caps[RENDER_CAP_INTZ] = true;
        renderer_->CreateVertexDeclarations();
        renderer_->CreateRenderTargets();
        renderer_->viewportWidth = L::kWidth;
        renderer_->viewportHeight = L::kHeight;
        renderer_->SetDefaultRenderStates();
        renderer_->CreateOcclusionQueries();
        renderer_->CreateFlareGeometry();
        InitFlareGeometryBuffer();

        RenderEnvironment& env = renderer_->GetDrawingFrameState()->environment;
        std::memset(&env, 0, sizeof(env));
        env.postGroupA[0] = 1.0f;
        env.postGroupA[1] = 1.0f;
        env.postGroupA[2] = 1.0f;
        env.postGroupA[4] = 1.0f;
        env.sunShaftBillboardSizeMultiplier = 1.0f;
        savedPp_ = pp_enable.intValue;
        savedVis_ = r_vis.intValue;
        pp_enable.SetInt(0);
        String name;
        ASSERT_TRUE(GetToneMappingShaderName(0, &name));
        g_builtinRenderResources.toneMapping[0] = Shader(name.c_str());

        world_ = new CWorld();
        g_world = world_;
        g_worldHierarchy = &world_->m_hierarchy;
        world_->CreateDefaultCamera();
        camera_ = world_->GetDefaultCamera();
    }
    void TearDown() override {
        if (animatix_) {
            // The entities give their scenes back to the player first.
            delete world_;
            world_ = nullptr;
            g_world = nullptr;
            g_worldHierarchy = nullptr;
            GetAnimatixManager().Clear();
            GetAnimatixManager() = CAnimatixManager{};
            SetAnimatixTextureLookup(nullptr);
            for (auto& [name, texture] : FlareFramesLocal::g_sprites) texture->Release();
            FlareFramesLocal::g_sprites.clear();
            ShutdownAnimatixRendering();
            g_geometryManager.DestroyAll();
        }
        if (world_) {
            delete world_;
            g_world = nullptr;
            g_worldHierarchy = nullptr;
        }
        if (renderer_) {
            ReleaseFlareGeometryBuffer();
            g_textureManager.DestroyAll();
            gfx::SafeRelease(renderer_->heldBackBuffer);
            std::memset(&g_builtinRenderResources, 0, sizeof(g_builtinRenderResources));
            g_shaderManager.DestroyAll();
            for (uint32_t i = 1; i < renderer_->textureTable.Count(); ++i) {
                gfx::SafeRelease(renderer_->textureTable[i].fullTexture);
            }
            renderer_->ReleaseShaderDeviceData();
            for (uint32_t i = 0; i < renderer_->shaderTable.Count(); ++i) {
                renderer_->shaderTable[i].ReleaseShaders();
            }
            renderer_->FreeGeometryMemory();
            renderer_->ReleaseDeviceObjects();
            renderer_->ReleaseVertexDeclarations();
            renderer_->device = nullptr;
            g_renderer = previousRenderer_;
            renderer_.reset();
            r_shader_cache.SetInt(savedShaderCache_);
            r_fsaa.SetInt(savedFsaa_);
            pp_enable.SetInt(savedPp_);
            r_vis.SetInt(savedVis_);
            SetShaderDepthFormatSupport(false, false);
            g_fileSystem = previousFileSystem_;
            fileSystem_.reset();
            EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
        }
        gfx::SafeRelease(device_);
        gfx::SafeRelease(system_);
    }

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
        if (index < 128 && shader) renderer_->flareShaders[index] = uint32_t(shader->deviceHandle);
    }
    // The texture of the data folder made directly on the device (no I/O thread runs here).
    void MakeDeviceTexture(CTextureRes* texture, const char* name) {
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->deviceHandle, 0);
        const std::string png = FlareFramesLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        ASSERT_TRUE(CreateTextureFromFileInMemory(device_, png.data(), uint32_t(png.size()), &made));
        TextureSlot& slot = renderer_->textureTable[uint32_t(texture->deviceHandle)];
        gfx::SafeRelease(slot.fullTexture);
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        ASSERT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        slot.imageInfo.format = gfx::FMT_A8R8G8B8;
    }
    Image ReadTarget(gfx::ISurface* target) {
        Image image;
        gfx::SurfaceDesc desc;
        target->GetDesc(&desc);
        gfx::ISurface* copy = nullptr;
        if (device_->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy) !=
            gfx::kOk) {
            return image;
        }
        gfx::LockedRect locked;
        if (device_->GetRenderTargetData(target, copy) == gfx::kOk &&
            copy->LockRect(&locked, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            image.width = desc.width;
            image.height = desc.height;
            image.pixels.resize(size_t(desc.width) * desc.height);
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
        CTextureRes* texture = g_textureManager.Get(String(name));
        MakeDeviceTexture(texture, name);
        return texture;
    }
    // One frame: the camera and the entities submit into the frame state, then the whole frame draws.
    Image DrawWorldFrame(const std::vector<CEntityFlare*>& flares, const std::vector<CEntityAnimatix*>& surfaces = {}) {
        RenderFrameState* frame = renderer_->GetDrawingFrameState();
        frame->items.Clear();
        frame->flares.Clear();
        frame->flareCounter = 0;
        frame->realFrameTime = 1.0f / 60.0f;
        world_->m_hierarchy.UpdateAll();
        camera_->UpdateBounds();
        camera_->PrepareRender();
        renderer_->SetupEyes();
        for (CEntityFlare* flare : flares) flare->SubmitRenderPart(0, 0, 1, SEntityBox{});
        for (CEntityAnimatix* surface : surfaces) {
            surface->LateUpdate();
            surface->PrepareRender();
        }
        renderer_->SwapDynamicGeometry(true);
        device_->GetBackBuffer(&renderer_->heldBackBuffer);
        device_->SetRenderTarget(0, renderer_->heldBackBuffer);
        device_->SetDepthStencilSurface(renderer_->renderTargets[2].surface);
        device_->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        renderer_->DrawFrame(0);
        Image image = ReadTarget(renderer_->heldBackBuffer);
        gfx::SafeRelease(renderer_->heldBackBuffer);
        ++renderer_->frameCounter;
        return image;
    }

    gfx::GLSystem* system_ = nullptr;
    gfx::IDevice* device_ = nullptr;
    TempFolder folder_;
    std::unique_ptr<CRenderer> renderer_;
    CRenderer* previousRenderer_ = nullptr;
    std::unique_ptr<CFileSystem> fileSystem_;
    CFileSystem* previousFileSystem_ = nullptr;
    std::string previousFolder_;
    int32_t savedShaderCache_ = 1;
    int32_t savedFsaa_ = 0;
    int32_t savedPp_ = 1;
    int32_t savedVis_ = 2;
    CWorld* world_ = nullptr;
    CEntityCamera* camera_ = nullptr;
    bool animatix_ = false;
};

// A world flare on the left, an occlusion-tested screen-space flare on the right (faded in over a few frames by
// its occlusion queries) and a volumetric shaft with a scrolling noise layer in the middle.
TEST_F(FlareFramesTest, WorldScreenSpaceAndVolumetricFlares) {
    camera_->SetPosition(Vec3{0.0f, 1.0f, 6.0f});

    CEntityFlare* world = CEntityFlare::CreateFlare();
    world->SetPosition(Vec3{-1.8f, 1.4f, 0.0f});
    world->SetTexture(String("gradient"));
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

    for (uint32_t index : {0u, 1u, 64u, 65u, shaft->GetVolumetricShaderIndex()}) UseFlareShader(index);
    CShaderRes* occlusion = Shader("flare(OCCLUSION)");
    renderer_->flareOcclusionShader = occlusion ? uint32_t(occlusion->deviceHandle) : 0u;

    const std::vector<CEntityFlare*> flares = {world, screen, shaft};
    Image image;
    for (int i = 0; i < 4; ++i) image = DrawWorldFrame(flares);
    EXPECT_TRUE(MatchesGolden(image, "flares_world_screen_volumetric"));
    // Each of the three lit something where it stands, and the corners stay black.
    EXPECT_EQ(image.At(2, 2), 0xFF000000u);
    uint32_t lit[3] = {0, 0, 0};
    for (uint32_t y = 0; y < FlareFramesLocal::kHeight; ++y) {
        for (uint32_t x = 0; x < FlareFramesLocal::kWidth; ++x) {
            if ((image.At(x, y) & 0xFFFFFFu) != 0) ++lit[x * 3 / FlareFramesLocal::kWidth];
        }
    }
    EXPECT_GT(lit[0], 50u);
    EXPECT_GT(lit[1], 50u);
    EXPECT_GT(lit[2], 50u);
}

// A scene played on a panel: the entity reads the panel's mesh (u across, v up), and the scene's two sprites
// are drawn as a flat layer on it, scaled; then onto the mesh itself, composed through the Animatix target.
TEST_F(FlareFramesTest, AnimatixSceneOnAPanel) {
    namespace L = FlareFramesLocal;
    animatix_ = true;
    GetAnimatixManager() = CAnimatixManager{};
    ASSERT_TRUE(InitAnimatixRendering());
    for (const auto& [sprite, file] : {std::pair<const char*, const char*>{"bg", "gradient"}, {"face", "noise"}}) {
        L::g_sprites[sprite] = LoadTexture(file);
    }
    SetAnimatixTextureLookup(&L::SpriteLookup);
    const std::string scene =
        "<animatix id=\"panel\" timeline_length=\"10\" timeline_loop=\"1\">"
        "<object id=\"face\" timeline_length=\"-1\" timeline_loop=\"1\" base_size=\"(0.4,0.6)\" sprite=\"face\">"
        "<curve id=\"position\"><node position=\"(0.3,0.5)\" /></curve></object>"
        "<object id=\"bg\" timeline_length=\"-1\" timeline_loop=\"1\" sprite=\"bg\" /></animatix>";
    folder_.MakeFolder("data/animatix");
    folder_.WriteFile("data/animatix/panel.aix", scene);
    // The panel, modelled in x and z (the Animatix drawing sizes a mesh group's target by its extent in z) and
    // stood up by the entity's orientation: 2 x 1.2, texture u 0..1 across and v 0..1 downwards (halves 0 and 1).
    const uint16_t zero = 0x0000, one = 0x3C00;
    const std::string vertices =
        L::MeshVertex(-1.0f, 0.0f, 0.0f, zero, one) + L::MeshVertex(1.0f, 0.0f, 0.0f, one, one) +
        L::MeshVertex(1.0f, 0.0f, 1.2f, one, zero) + L::MeshVertex(-1.0f, 0.0f, 1.2f, zero, zero);
    std::string qlm = vertices;
    for (uint16_t index : {0, 1, 2, 0, 2, 3}) {
        qlm.push_back(char(index & 0xFF));
        qlm.push_back(char(index >> 8));
    }
    qlm.append("STMP");
    folder_.MakeFolder("meshes");
    folder_.WriteFile("meshes/panel.qlm", qlm);
    folder_.WriteFile(
        "meshes/panel.meta",
        "[Chunk]\nBaseIndex = 0\nStartIndex = 0\nPrimCount = 2\nBounds = ( -1, 0, 0 ) ( 1, 0, 1.2 )\n"
        "[Geometry]\nVertices = 4\nIndices = 6\nMeshes = 1\n"
        "[Mesh]\nName = \"panel\"\nChunkStart = 0\nChunkCount = 1\nBounds = ( -1, 0, 0 ) ( 1, 0, 1.2 )\n");

    // No visibility pass runs here: every entity counts as seen.
    r_vis.SetInt(0);
    camera_->SetPosition(Vec3{0.0f, 1.0f, 6.0f});
    CEntityAnimatix* panel = CEntityAnimatix::Create(String("panel"), String("meshes/panel"), String());
    ASSERT_TRUE(panel->m_object);
    EXPECT_EQ(panel->m_pick.triangleCount, 2);
    panel->SetPosition(Vec3{-0.5f, -0.2f, 0.0f});
    panel->SetOrientation(Vec4{0.70710678f, 0.70710678f, 0.0f, 0.0f});  // stood up: its z along the world's y
    panel->SetScale(1.5f);
    panel->SetCullTest(false);
    ASSERT_NE(panel->Start(), -1);
    GetAnimatixManager().Update(0.5f, 0.5f);

    const Image image = DrawWorldFrame({}, {panel});
    EXPECT_TRUE(MatchesGolden(image, "animatix_surface_panel"));
    EXPECT_EQ(image.At(2, 2), 0xFF000000u);
    EXPECT_NE(image.At(L::kWidth / 2 - 20, L::kHeight / 2 - 10) & 0xFFFFFFu, 0u);

    // The same scene drawn onto the mesh itself: composed through the Animatix render target.
    CTextureRes* target = g_textureManager.Get(String("#rtAnimatixTarget"));
    ASSERT_NE(target, nullptr);
    TextureFileBytes none;  // the device job that binds the slot to its render target
    ASSERT_TRUE(renderer_->CreateTextureFromMemory(uint32_t(target->deviceHandle), none, false));
    g_sceneBuiltinTextures[SCENE_TEXTURE_ANIMATIX_TARGET] = target;
    panel->SetRenderOnMesh(true);
    ASSERT_TRUE(panel->m_renderOnMesh);
    ASSERT_TRUE(CRenderer::RunCreateGeometryJob(panel->m_mesh->deviceHandle));
    const Image onMesh = DrawWorldFrame({}, {panel});

    g_sceneBuiltinTextures[SCENE_TEXTURE_ANIMATIX_TARGET] = nullptr;
    target->Release();
    EXPECT_TRUE(MatchesGolden(onMesh, "animatix_surface_on_mesh"));
    EXPECT_NE(onMesh.At(L::kWidth / 2 - 20, L::kHeight / 2 - 10) & 0xFFFFFFu, 0u);
}

}  // namespace gfx_gl_test
