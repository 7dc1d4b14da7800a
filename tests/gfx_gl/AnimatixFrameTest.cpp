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

// The repository root is taken to be two levels above the test data folder.
std::string RepoPath(const std::string& relative) { return std::string(IQ_TEST_DATA_DIR) + "/../../" + relative; }

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later,
// where the contents are used. Binary mode keeps the bytes of the images unchanged.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Swaps rows and columns before the upload, so t[1] comes from m[4], and fills the four vertex
// registers from 0 on with the result.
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
    // Takes no reference of its own. The one that LoadTexture obtained stays with g_sprites and is
    // released in TearDown, after the manager has been cleared.
    explicit CResourceTexture(CTextureRes* held) : m_resource(held) {}
    CTextureRes* GetTextureRes() const override { return m_resource; }

private:
    CTextureRes* m_resource;
};

// The loading menu's sprites are not shipped (the game shows the default texture for each); the frame gives
// each one a picture of the data folder of its own so that the golden tells them apart.
std::map<std::string, CTextureRes*> g_sprites;

// Makes a new wrapper on each call, sized from the resource behind it. A name that is not in the
// table gives a null pointer.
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

// Runs the renderer by hand against a temporary copy of the few data files it needs. SetUp swaps
// the global file system and renderer, the working folder and a console variable for its own, and
// TearDown puts them back, so what one changes the other has to undo.
class AnimatixFrameTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        // Without a device the base has already skipped or failed. Returning here leaves
        // m_renderer null, which is how TearDown knows that there is nothing to undo.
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
            // The folder is the path up to its last slash, "data/shaders" for the first file; it
            // has to be there before the file is written.
            m_folder.MakeFolder(relative.substr(0, relative.rfind('/')));
            m_folder.WriteFile(relative, ReadWhole(RepoPath(relative)));
        }
        m_folder.MakeFolder("cache");
        // Kept so that TearDown can return. From the chdir on, relative paths such as the one in
        // LoadTexture point into the temporary folder.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_previousFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        TDynArray<String> extensions;
        // The extension array has no count; a null pointer ends it.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) {
            extensions.Add(String(*e));
        }
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        // The cache variable is global and outlives the test, so its value is saved before it is
        // set to 0.
        m_savedShaderCache = r_shader_cache.intValue;
        r_shader_cache.SetInt(0);
        m_renderer = std::make_unique<CRenderer>();
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        m_renderer->device = m_device;
        m_renderer->presentParameters.backBufferWidth = kWidth;
        m_renderer->presentParameters.backBufferHeight = kHeight;
        m_renderer->backBufferWidth = m_renderer->viewportWidth = kWidth;
        m_renderer->backBufferHeight = m_renderer->viewportHeight = kHeight;
        m_renderer->CreateVertexDeclarations();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (float(&m)[16] : m_renderer->GetDrawingFrameState()->cameraMatrices) {
            // m is a reference to a whole array, so sizeof(m) is the full 64 bytes of a matrix and
            // not the size of a pointer.
            std::memcpy(m, identity, sizeof(m));
        }
        m_renderer->SetupEyes();
        GetDraw2D().SetScreenSize(kWidth, kHeight);
        // The manager is shared by the whole process; assigning a new one drops whatever an
        // earlier test left in it.
        GetAnimatixManager() = CAnimatixManager{};
        GetAnimatixManager().UpdateAspect(1.0f);
        ASSERT_TRUE(InitAnimatixRendering());
        SetAnimatixSubmission(&CAnimatixObject::SubmitDrawnTree);
    }
    // The order goes from users to what they use: scenes first, then the sprite references, then
    // the texture and shader managers, then the device objects. The renderer is destroyed while
    // still detached from the device, and the base's TearDown comes last.
    void TearDown() override {
        if (m_renderer) {
            GetAnimatixManager().Clear();
            GetAnimatixManager() = CAnimatixManager{};
            SetAnimatixTextureLookup(nullptr);
            SetAnimatixSubmission(nullptr);
            // Gives back the reference that LoadTexture took for each sprite.
            for (auto& [name, texture] : AnimatixFrameLocal::g_sprites) {
                texture->Release();
            }
            AnimatixFrameLocal::g_sprites.clear();
            GetDraw2D().SetScreenSize(1024, 768);
            ShutdownAnimatixRendering();
            g_textureManager.DestroyAll();
            g_shaderManager.DestroyAll();
            // Slot 0 is passed over, in line with LoadTexture, which treats handle 0 as no slot.
            // The textures were put into the slots by hand, so they are released by hand.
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
            // The working folder must be left before m_folder is destroyed with the fixture.
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        GLDeviceTest::TearDown();
    }

    // A texture of the data folder made directly on the device (no I/O thread runs here), at its file's size.
    CTextureRes* LoadTexture(const char* name) {
        // The caller receives a reference that it has to release; the test parks it in g_sprites
        // for TearDown.
        CTextureRes* texture = g_textureManager.Get(String(name));
        EXPECT_NE(texture, nullptr);
        if (!texture || texture->deviceHandle == 0) return texture;
        const std::string png = AnimatixFrameLocal::ReadWhole(std::string("data/textures/") + name + ".png");
        gfx::ITexture* made = nullptr;
        EXPECT_TRUE(CreateTextureFromFileInMemory(m_device, png.data(), uint32_t(png.size()), &made));
        // Fills in by hand what loading would otherwise provide: the slot takes over the device
        // texture and gets the size from the image's own header. TearDown releases the texture
        // through the table.
        TextureSlot& slot = m_renderer->textureTable[uint32_t(texture->deviceHandle)];
        slot.fullTexture = made;
        slot.streamable = false;
        gfx::ImageInfo info;
        EXPECT_TRUE(gfx::GetImageCodec()->GetInfo(png.data(), png.size(), &info));
        slot.imageInfo.width = info.width;
        slot.imageInfo.height = info.height;
        slot.imageInfo.format = gfx::FMT_A8R8G8B8;
        return texture;
    }

    TempFolder m_folder;
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_previousRenderer = nullptr;
    std::unique_ptr<CFileSystem> m_fileSystem;
    CFileSystem* m_previousFileSystem = nullptr;
    std::string m_previousFolder;
    // Just a starting value; SetUp overwrites it with the variable's real setting before changing
    // that.
    int32_t m_savedShaderCache = 1;
};

TEST_F(AnimatixFrameTest, LoadingMenuThroughDraw) {
    // Maps the sprite names used by the menu to pictures of the data folder. Each needs a
    // different picture, or two swapped sprites would go unnoticed in the golden image.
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
    // A negative handle means that the scene did not start.
    const int32_t handle = manager.Start(0.0f, 0.0f, false, false, String("hud\\loading_menu.aix"));
    ASSERT_GE(handle, 0);
    AnimatixObjectPtr root(manager.GetObject(handle));
    ASSERT_TRUE(root);
    // A second into the loop: the spinner's alpha is on its way up.
    manager.UpdateScene(1.0f, root);
    m_device->Clear(gfx::CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    CAnimatixObject::Draw(root.Get(), 1.0f);
    // Drops the test's own reference now, so that the manager's Clear in TearDown does not meet
    // one still held here.
    root.Release();

    // Each sprite is a quad of two triangles, one item each (no atlas), all in list 23; the backdrop, added
    // last, is drawn first.
    RenderFrameState& frame = *m_renderer->GetWritingFrameState();
    // Five sprites times two triangles gives ten items. The count is asserted because items[0] is
    // read next.
    ASSERT_EQ(frame.items.Count(), 10u);
    EXPECT_EQ(frame.items[0].textures[0], uint32_t(AnimatixFrameLocal::g_sprites["loading_bg"]->deviceHandle));
    m_renderer->SetDefaultRenderStates();
    // Draw has to have written its vertices before this swap, and the swap has to come before the
    // list is drawn from them.
    m_renderer->geometryTable[g_animatixRendering.geometryBuffer].SwapArrays();
    // Sorts the frame's items into the per-list arrays; list 23 can be read only after this.
    m_renderer->FileRenderItems();
    auto& list = m_renderer->renderLists[23];
    ASSERT_EQ(list.Count(), 10u);
    AnimatixFrameLocal::UploadTransposed(m_device, m_renderer->camera.screenMatrix);
    // Set after SetDefaultRenderStates, which would otherwise put its own values back. The sprites
    // are layered by draw order alone.
    m_device->SetRenderState(gfx::RS_ZENABLE, 0);
    m_device->SetRenderState(gfx::RS_STENCILENABLE, 0);
    m_renderer->DrawRenderItems(list.Data(), list.Count(), 23, 0, 0xFFFFFFFFu);

    const Image image = ReadBackBuffer();
    EXPECT_TRUE(MatchesGolden(image, "animatix_loading_menu"));
}

}  // namespace gfx_gl_test
