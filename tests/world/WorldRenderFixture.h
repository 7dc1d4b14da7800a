// A world with its default camera over a renderer with a recording device, the shipped shaders (so debug shapes
// draw) and two small textures ("sky" and "lut") in a temporary data folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/ShaderRes.h"
#include "render/TextureRes.h"
#include "render/scene/Draw2D.h"
#include "render/scene/PrimitiveDrawing.h"
#include "render/scene/RenderSceneResources.h"
#include "render/scene/SceneRendering.h"
#include "world/Environment.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

class WorldRenderFixture : public ::testing::Test {
protected:
    // The order follows the dependencies: files on disk, then the file system over them, then the
    // renderer and its primitive shaders, then the world. A failed ASSERT ends this method early,
    // and gtest then skips the test body.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        m_folder.MakeFolder("data/shaders");
        m_folder.MakeFolder("data/textures");
        // The shaders are read before the working folder changes, so a relative test data path
        // still resolves against the old one.
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            m_folder.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        for (const char* name : {"sky", "lut"}) {
            // Four by four pixels of four bytes make 64 bytes, all 0x80.
            std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
            std::vector<uint8_t> png;
            ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 4, 4, true, &png));
            ASSERT_TRUE(gfx::WriteImageFile(m_folder.Path(std::string("data/textures/") + name + ".png"), png));
        }
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_savedFileSystem = g_fileSystem;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        // The name map is built after the shaders and textures have been written, so they are
        // there to be found. The extension list ends with a null pointer.
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        m_fileSystem->BuildNameMap(extensions, m_fileSystem->GetDataFolder());
        m_savedRenderer = g_renderer;
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        m_renderer->SetSystem(system);
        g_renderer = m_renderer.get();
        // Puts the global resources back to their initial state, so nothing from an earlier test
        // is taken for already created.
        g_renderSceneResources = RenderSceneResources();
        InitPrimitiveRendering();
        ASSERT_TRUE(IsPrimitiveRenderingReady());

        m_world = new CWorld();
        // Both globals are set before the default camera is created, so code that uses them while
        // adding it finds this world.
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        m_world->CreateDefaultCamera();
        m_camera = m_world->GetDefaultCamera();
        GetAreaEnvironment().Reset();
    }
    // Undoes SetUp from the top down. The world goes while the renderer and file system still
    // exist, and textures and shaders are destroyed before the renderer that owns the device is
    // shut down.
    void TearDown() override {
        GetAreaEnvironment().Reset();
        delete m_world;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        ShutdownPrimitiveRendering();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        g_renderer = m_savedRenderer;
        m_renderer->Shutdown();
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // The process leaves the temporary folder here, before the m_folder member is destroyed.
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }

    // World matrices and the camera's matrices up to date, and a fresh writing frame state.
    void Prepare() {
        // Call this after placing entities and before rendering or reading bounds. Clearing the
        // frame makes item and record counts start from zero, but it also discards anything
        // published to the frame earlier.
        m_world->m_hierarchy.UpdateAll();
        m_camera->UpdateBounds();
        Frame()->Clear();
    }
    RenderFrameState* Frame() { return m_renderer->GetWritingFrameState(); }
    // The colour of the first vertex of each debug item (list 13) in the frame.
    std::vector<uint32_t> DebugColours() {
        // Items can share one geometry buffer, so the colour is found through the item's
        // firstVertex. The result is in submission order; tests that do not care about the order
        // sort it.
        std::vector<uint32_t> colours;
        for (const RenderItem& item : Frame()->items) {
            if (item.list != 13) continue;
            GeometryBuffer& buffer = m_renderer->geometryTable[item.geometry];
            colours.push_back(
                reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data)[item.firstVertex].colour);
        }
        return colours;
    }

    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
    // rather than an error.
    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Declared first, so it is destroyed last, after the file system and the renderer that were
    // set up over it.
    TempFolder m_folder;
    std::string m_previousFolder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    // The globals as they were before the test; they are not owned here and are written back in
    // TearDown.
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    CWorld* m_world = nullptr;
    // Belongs to the world and becomes invalid when TearDown deletes that.
    CEntityCamera* m_camera = nullptr;
};
