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
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousFolder_ = cwd;
        const std::filesystem::path repo = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / "..";
        folder_.MakeFolder("data/shaders");
        folder_.MakeFolder("data/textures");
        for (const auto& entry : std::filesystem::directory_iterator(repo / "data" / "shaders")) {
            folder_.WriteFile("data/shaders/" + entry.path().filename().string(), ReadWhole(entry.path()));
        }
        for (const char* name : {"sky", "lut"}) {
            std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
            std::vector<uint8_t> png;
            ASSERT_TRUE(gfx::GetImageCodec()->EncodePng(pixels.data(), 4, 4, true, &png));
            ASSERT_TRUE(gfx::WriteImageFile(folder_.Path(std::string("data/textures/") + name + ".png"), png));
        }
        ASSERT_EQ(chdir(folder_.Root().c_str()), 0);
        savedFileSystem_ = g_fileSystem;
        fileSystem_ = std::make_unique<CFileSystem>(folder_.Root().c_str(), "");
        g_fileSystem = fileSystem_.get();
        TDynArray<String> extensions;
        for (const char* const* e = GetLoadExtensionOrder(0); *e; ++e) extensions.Add(String(*e));
        fileSystem_->BuildNameMap(extensions, fileSystem_->GetDataFolder());
        savedRenderer_ = g_renderer;
        renderer_ = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 4;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer_->device);
        renderer_->SetSystem(system);
        g_renderer = renderer_.get();
        g_renderSceneResources = RenderSceneResources();
        InitPrimitiveRendering();
        ASSERT_TRUE(IsPrimitiveRenderingReady());

        world_ = new CWorld();
        g_world = world_;
        g_worldHierarchy = &world_->m_hierarchy;
        world_->CreateDefaultCamera();
        camera_ = world_->GetDefaultCamera();
        GetAreaEnvironment().Reset();
    }
    void TearDown() override {
        GetAreaEnvironment().Reset();
        delete world_;
        g_world = nullptr;
        g_worldHierarchy = nullptr;
        ShutdownPrimitiveRendering();
        g_textureManager.DestroyAll();
        g_shaderManager.DestroyAll();
        g_renderer = savedRenderer_;
        renderer_->Shutdown();
        renderer_.reset();
        g_fileSystem = savedFileSystem_;
        fileSystem_.reset();
        ASSERT_EQ(chdir(previousFolder_.c_str()), 0);
    }

    // World matrices and the camera's matrices up to date, and a fresh writing frame state.
    void Prepare() {
        world_->m_hierarchy.UpdateAll();
        camera_->UpdateBounds();
        Frame()->Clear();
    }
    RenderFrameState* Frame() { return renderer_->GetWritingFrameState(); }
    // The colour of the first vertex of each debug item (list 13) in the frame.
    std::vector<uint32_t> DebugColours() {
        std::vector<uint32_t> colours;
        for (const RenderItem& item : Frame()->items) {
            if (item.list != 13) continue;
            GeometryBuffer& buffer = renderer_->geometryTable[item.geometry];
            colours.push_back(
                reinterpret_cast<const PrimitiveVertex*>(buffer.buildVertices->data)[item.firstVertex].colour);
        }
        return colours;
    }

    static std::string ReadWhole(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    TempFolder folder_;
    std::string previousFolder_;
    std::unique_ptr<CFileSystem> fileSystem_;
    std::unique_ptr<CRenderer> renderer_;
    CFileSystem* savedFileSystem_ = nullptr;
    CRenderer* savedRenderer_ = nullptr;
    CWorld* world_ = nullptr;
    CEntityCamera* camera_ = nullptr;
};
