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
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data/materials");
        m_folder.WriteFile("data/materials/generic.mat", "[Shader]\n[Options]\n");
        m_savedFileSystem = g_fileSystem;
        m_savedRenderer = g_renderer;
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device);
        m_renderer->SetSystem(system);
        g_renderer = m_renderer.get();
    }
    // Derived fixtures empty their own managers first.
    void TearDown() override {
        g_materialManager.DestroyAll();
        g_renderer = m_savedRenderer;
        m_renderer->Shutdown();
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    // The render commands written this frame.
    std::vector<RenderCommand> Commands() {
        RenderFrameState* state = m_renderer->GetWritingFrameState();
        return std::vector<RenderCommand>(state->commands.begin(), state->commands.end());
    }

    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    std::string m_previousFolder;
};
