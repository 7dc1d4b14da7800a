// An Animatix scene drawn by the renderer on the OpenGL device: the shipped loading menu played by the manager,
// drawn through CAnimatixObject::Draw and the HUD list as the HUD pass draws it.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "../platform/TempFolder.h"
#include "GLTestDevice.h"
#include "animatix/AnimatixManager.h"
#include "animatix/AnimatixObject.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/AnimatixRendering.h"
#include "render/scene/Draw2D.h"
#include "render/scene/SceneRendering.h"

namespace gfx_gl_test {
namespace AnimatixFrameLocal {

std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void UploadTransposed(gfx::IDevice* device, const float m[16]) {
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t[r * 4 + c] = m[c * 4 + r];
        }
    }
    device->SetVertexShaderConstantF(0, t, 4);
}

// An Animatix texture over a resource the test loaded.
class CResourceTexture : public CAnimatixTexture {
public:
    explicit CResourceTexture(CTextureRes* held) : resource_(held) {}
    CTextureRes* GetTextureRes() const override { return resource_; }

private:
    CTextureRes* resource_;
};

// The loading menu's sprites are not shipped (the game shows the default texture for each); the frame gives
// each one a picture of the data folder of its own so that the golden tells them apart.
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

}  // namespace AnimatixFrameLocal

class AnimatixFrameTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        using AnimatixFrameLocal::ReadWhole;
        using AnimatixFrameLocal::RepoPath;
        for (const char* file :
             {"data/shaders/common.glsl", "data/shaders/animatix.glsl", "data/shaders/animatix.cfg",
              "data/shaders/ppAnimatix.glsl", "data/shaders/ppAnimatix.cfg", "data/shaders/generic.glsl",
              "data/shaders/generic.cfg", "data/animatix/hud/loading_menu.aix", "data/textures/generic.png",
              "data/textures/thumb_mip.png", "data/textures/gradient.png", "data/textures/noise.png",
              "data/textures/dissolveMask.png"}) {
            const std::string relative = file;
            folder_.MakeFolder(relative.substr(0, relative.rfind('/')));
            folder_.WriteFile(relative, ReadWhole(RepoPath(relative)));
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
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        fileSystem_->BuildNameMap(extensions, fileSystem_->GetDataFolder());
        savedShaderCache_ = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        renderer_ = std::make_unique<CRenderer>();
        previousRenderer_ = g_renderer;
        g_renderer = renderer_.get();
        renderer_->device = device_;
        renderer_->presentParameters.backBufferWidth = kWidth;
        renderer_->presentParameters.backBufferHeight = kHeight;
        renderer_->backBufferWidth = renderer_->viewportWidth = kWidth;
        renderer_->backBufferHeight = renderer_->viewportHeight = kHeight;
        renderer_->CreateVertexDeclarations();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (float(&m)[16] : renderer_->GetDrawingFrameState()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        renderer_->SetupEyes();
        GetDraw2D().SetScreenSize(kWidth, kHeight);
        GetAnimatixManager() = CAnimatixManager{};
        GetAnimatixManager().UpdateAspect(1.0f);
        ASSERT_TRUE(InitAnimatixRendering());
        SetAnimatixSubmission(&CAnimatixObject::SubmitDrawnTree);
    }
    void TearDown() override {
        if (renderer_) {
            GetAnimatixManager().Clear();
            GetAnimatixManager() = CAnimatixManager{};
            SetAnimatixTextureLookup(nullptr);
            SetAnimatixSubmission(nullptr);
            for (auto& [name, texture] : AnimatixFrameLocal::g_sprites) {
                texture->Release();
            }
            AnimatixFrameLocal::g_sprites.clear();
            GetDraw2D().SetScreenSize(1024, 768);
            ShutdownAnimatixRendering();
            g_textureManager.DestroyAll();
            g_shaderManager.DestroyAll();
            for (uint32_t i = 1; i < renderer_->textureTable.Count(); ++i) {
                gfx::SafeRelease(renderer_->textureTable[i].fullTexture);
            }
            renderer_->ReleaseShaderDeviceData();
            renderer_->FreeGeometryMemory();
            renderer_->ReleaseVertexDeclarations();
            renderer_->device = nullptr;
            g_renderer = previousRenderer_;
            renderer_.reset();
            r_shader_cache.SetInt(savedShaderCache_);
            g_fileSystem = previousFileSystem_;
            fileSystem_.reset();
            EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
        }
        GLDeviceTest::TearDown();
    }

    // A texture of the data folder made directly on the device (no I/O thread runs here), at its file's size.
    CTextureRes* LoadTexture(const char* name) {
        CTextureRes* texture = g_textureManager.Get(String(name));
        EXPECT_NE(texture, nullptr);
        if (!texture || texture->deviceHandle == 0) return texture;
        const std::string png = AnimatixFrameLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        EXPECT_TRUE(CreateTextureFromFileInMemory(device_, png.data(), uint32_t(png.size()), &made));
        TextureSlot& slot = renderer_->textureTable[uint32_t(texture->deviceHandle)];
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        EXPECT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        slot.imageInfo.format = gfx::FMT_A8R8G8B8;
        return texture;
    }

    TempFolder folder_;
    std::unique_ptr<CRenderer> renderer_;
    CRenderer* previousRenderer_ = nullptr;
    std::unique_ptr<CFileSystem> fileSystem_;
    CFileSystem* previousFileSystem_ = nullptr;
    std::string previousFolder_;
    int32_t savedShaderCache_ = 1;
};

TEST_F(AnimatixFrameTest, LoadingMenuThroughDraw) {
    const std::pair<const char*, const char*> sprites[] = {{"loading_bg", "noise"},
                                                           {"loading_title", "thumb_mip"},
                                                           {"loading_bar_frame", "generic"},
                                                           {"loading_bar", "gradient"},
                                                           {"loading_spinner", "dissolveMask"}};
    for (const auto& [sprite, file] : sprites) {
        CTextureRes* texture = LoadTexture(file);
        ASSERT_NE(texture, nullptr);
        AnimatixFrameLocal::g_sprites[sprite] = texture;
    }
    SetAnimatixTextureLookup(&AnimatixFrameLocal::SpriteLookup);
    CAnimatixManager& manager = GetAnimatixManager();
    const int32_t handle = manager.Start(0.0f, 0.0f, false, false, String("hud\\loading_menu.aix"));
    ASSERT_GE(handle, 0);
    AnimatixObjectPtr root(manager.GetObject(handle));
    ASSERT_TRUE(root);
    // A second into the loop: the spinner's alpha is on its way up.
    manager.UpdateScene(1.0f, root);
    device_->Clear(gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    CAnimatixObject::Draw(root.Get(), 1.0f);
    root.Release();

    // Each sprite is a quad of two triangles, one item each (no atlas), all in list 23; the backdrop, added
    // last, is drawn first.
    RenderFrameState& frame = *renderer_->GetWritingFrameState();
    ASSERT_EQ(frame.items.Count(), 10u);
    EXPECT_EQ(frame.items[0].textures[0], uint32_t(AnimatixFrameLocal::g_sprites["loading_bg"]->deviceHandle));
    renderer_->SetDefaultRenderStates();
    renderer_->geometryTable[g_animatixRendering.geometryBuffer].SwapArrays();
    renderer_->FileRenderItems();
    auto& list = renderer_->renderLists[23];
    ASSERT_EQ(list.Count(), 10u);
    AnimatixFrameLocal::UploadTransposed(device_, renderer_->camera.screenMatrix);
    device_->SetRenderState(gfx::RS_ZENABLE, 0);
    device_->SetRenderState(gfx::RS_STENCILENABLE, 0);
    renderer_->DrawRenderItems(list.Data(), list.Count(), 23, 0, 0xFFFFFFFFu);

    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "animatix_loading_menu"));
}

}  // namespace gfx_gl_test
