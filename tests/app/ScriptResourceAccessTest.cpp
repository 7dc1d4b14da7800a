// Scripts reach the resource managers through the hooks the application installs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "../script_bind/ScriptApiTestSupport.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GeometryRes.h"
#include "render/Renderer.h"
#include "render/TextureRes.h"
#include "render/TextureUpload.h"
#include "render/scene/RenderSceneResources.h"

namespace {

// A renderer on a recording device, a file system over a data folder with one texture, and the script host.
class ScriptResourceAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.MakeFolder("data/textures");
        // The globals are saved before they are replaced, so TearDown can put back whatever was
        // there.
        m_savedFileSystem = g_fileSystem;
        m_savedRenderer = g_renderer;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        // The recorded back buffer is only 4 by 4, as these tests look at references and names,
        // not at pixels.
        pp.backBufferWidth = pp.backBufferHeight = 4;
        // The device is created straight into the renderer's field, before the renderer becomes
        // the global one.
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        m_renderer->SetSystem(system);
        g_renderer = m_renderer.get();
        g_renderSceneResources = RenderSceneResources();

        // 8 by 8 pixels of 4 bytes make 256 bytes, all 0x80.
        std::vector<uint8_t> pixels(8 * 8 * 4, 0x80);
        std::vector<uint8_t> png;
        ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 8, 8, true, &png));
        ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path("data/textures/crate.png"), png));
        TDynArray<String> extensions;
        // The extension list ends with a null pointer, which stops the loop.
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        // The name map is built after crate.png is written, so that the file is there to be
        // indexed.
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());

        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        // The script host goes first: script globals such as ::tex can still hold resources, which
        // must be let go before the managers destroy theirs.
        DestroyScriptHost();
        g_textureManager.DestroyAll();
        g_geometryManager.DestroyAll();
        g_renderer = m_savedRenderer;
        // The renderer shuts down after the managers are emptied, while its device still exists
        // for the resources being destroyed.
        m_renderer->Shutdown();
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
    }
    static bool Run(const std::string& source) { return ScriptApiTestSupport::Run(source, "resource_test.nut"); }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
};

TEST_F(ScriptResourceAccessTest, ATextureHoldsOneReferenceUntilRemoved) {
    // The script passes a path, yet the resource is found and named by its last part:
    // "some/folder/crate" becomes "crate".
    ASSERT_TRUE(Run("::tex <- CTextureRes.CreateTexture(\"some/folder/crate\")"));
    // Get adds a reference for the caller, which is why the count below is 2 and why the test ends
    // with its own Release.
    CTextureRes* texture = g_textureManager.Get(String("crate"));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name.c_str(), "crate");
    EXPECT_EQ(texture->GetRefCount(), 2);  // the script's and this test's
    ASSERT_TRUE(Run("CTextureRes.RemoveTexture(::tex)"));
    // RemoveTexture gave back the script's reference, 2 - 1 = 1, though ::tex still exists as a
    // variable.
    EXPECT_EQ(texture->GetRefCount(), 1);
    texture->Release();
}

TEST_F(ScriptResourceAccessTest, AMissingMeshIsNull) {
    // Creating a mesh that has no file must not raise a script error, and RemoveMesh must accept
    // the null result, or Run would fail.
    ASSERT_TRUE(
        Run("::mesh <- CGeometryRes.CreateMesh(\"no_such_mesh\"); ::isNull <- CGeometryRes.IsNull(::mesh);"
            "CGeometryRes.RemoveMesh(::mesh)"));
    EXPECT_TRUE(ScriptApiTestSupport::Root().GetBoolByName("isNull"));
}

}  // namespace
