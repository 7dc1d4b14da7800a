// The fixture of the resource tests that load from disk: a data folder of the test's own (the working folder
// while it runs, with the generic material), the file system over it and a renderer on a recording device.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/TempFolder.h"
#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/ResourceManagers.h"
#include "resources/MaterialRes.h"

class ResourceFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousFolder_ = cwd;
        ASSERT_EQ(chdir(folder_.Root().c_str()), 0);
        folder_.MakeFolder("data/materials");
        folder_.WriteFile("data/materials/generic.mat", "[Shader]\n[Options]\n");
        savedFileSystem_ = g_fileSystem;
        savedRenderer_ = g_renderer;
        fileSystem_ = std::make_unique<CFileSystem>(folder_.Root().c_str(), "");
        g_fileSystem = fileSystem_.get();
        renderer_ = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &renderer_->device);
        renderer_->SetSystem(system);
        g_renderer = renderer_.get();
    }
    // Derived fixtures empty their own managers first.
    void TearDown() override {
        g_materialManager.DestroyAll();
        g_renderer = savedRenderer_;
        renderer_->Shutdown();
        renderer_.reset();
        g_fileSystem = savedFileSystem_;
        fileSystem_.reset();
        ASSERT_EQ(chdir(previousFolder_.c_str()), 0);
    }
    // The render commands written this frame.
    std::vector<RenderCommand> Commands() {
        RenderFrameState* state = renderer_->GetWritingFrameState();
        return std::vector<RenderCommand>(state->commands.begin(), state->commands.end());
    }

    TempFolder folder_;
    std::unique_ptr<CFileSystem> fileSystem_;
    std::unique_ptr<CRenderer> renderer_;
    CFileSystem* savedFileSystem_ = nullptr;
    CRenderer* savedRenderer_ = nullptr;
    std::string previousFolder_;
};
