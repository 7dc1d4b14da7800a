// The fixture of the shader tests: a data folder of their own, a file system over it and a recording renderer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <memory>
#include <string>

#include "../platform/TempFolder.h"
#include "console/CVarTable.h"
#include "core/FileSystem.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/ShaderRes.h"

// Gives each shader test a temporary data folder and points the process's globals at it: the
// working folder, file system, renderer, shader cache and two settings. SetUp saves what it
// replaces and TearDown puts it back, so tests don't see each other's files or cached code.
// Shaders are made on a recording device, whose calls a test can count through Device().
class ShaderTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousFolder = cwd;
        ASSERT_EQ(chdir(m_folder.Root().c_str()), 0);
        m_folder.MakeFolder("data/shaders");
        m_folder.MakeFolder("cache");
        m_savedFileSystem = g_fileSystem;
        m_savedRenderer = g_renderer;
        RemountFiles();
        m_renderer = std::make_unique<CRenderer>();
        auto* system = new gfx::RecordingSystem();
        gfx::PresentParameters pp;
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &m_renderer->device), gfx::kOk);
        m_renderer->system = system;
        g_renderer = m_renderer.get();
        g_shaderCache.Clear();
        // Cache files go to the temporary folder and disappear with it.
        g_shaderCache.cacheFolder = String(m_folder.Path("cache").c_str());
        m_savedShaderCache = r_shader_cache.intValue;
        m_savedHwDepth = r_caps_hw_depth.intValue;
        r_shader_cache.SetInt(1);
        r_caps_hw_depth.SetInt(1);
        // With the hardware depth setting at 1 this selects caps mode 0, where permutation ids get
        // no extra define.
        SetShaderDepthFormatSupport(true, false);
    }
    void TearDown() override {
        g_shaderCache.Clear();
        g_shaderCache.cacheFolder = String();
        r_shader_cache.SetInt(m_savedShaderCache);
        r_caps_hw_depth.SetInt(m_savedHwDepth);
        SetShaderDepthFormatSupport(false, false);
        // The globals are pointed back before the objects they referred to are destroyed, here and
        // for the file system below.
        g_renderer = m_savedRenderer;
        m_renderer.reset();
        g_fileSystem = m_savedFileSystem;
        m_fileSystem.reset();
        // The working folder is left before m_folder, a member, is destroyed after TearDown.
        ASSERT_EQ(chdir(m_previousFolder.c_str()), 0);
    }

    // A new file system sees files written since the last one.
    void RemountFiles() {
        // The assignment destroys the previous file system, so g_fileSystem must be set again
        // right after it.
        m_fileSystem = std::make_unique<CFileSystem>(m_folder.Root().c_str(), "");
        g_fileSystem = m_fileSystem.get();
    }
    void WriteShader(const std::string& name, const std::string& text) {
        m_folder.WriteFile("data/shaders/" + name, text);
    }
    // Sets a file's modification time (whole days apart, so the DOS times differ).
    void SetFileDay(const std::string& relative, int day) {
        utimbuf times;
        // Day 1 is 1600086400, one day of 86400 seconds after day 0. DOS times count in steps of
        // two seconds, so files written moments apart could otherwise look equally old.
        times.actime = times.modtime = time_t(1600000000) + time_t(day) * 86400;
        ASSERT_EQ(utime(m_folder.Path(relative).c_str(), &times), 0);
    }
    // Reads the renderer's current device on each call, so it follows a test that replaces the
    // device. The cast holds because the devices come from a RecordingSystem.
    gfx::RecordingDevice* Device() { return static_cast<gfx::RecordingDevice*>(m_renderer->device); }

    // Declared first and so destroyed last, after the file system and renderer that may use its
    // files.
    TempFolder m_folder;
    std::unique_ptr<CFileSystem> m_fileSystem;
    std::unique_ptr<CRenderer> m_renderer;
    CFileSystem* m_savedFileSystem = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    int32_t m_savedShaderCache = 1;
    int32_t m_savedHwDepth = 1;
    std::string m_previousFolder;
};

// A family with a pixel constant per kind of register, a sampler and a vertex constant; FAIL_PS and FAIL_VS
// break one stage.
constexpr const char* kShaderTestFamily = R"(#version 450 core
#ifdef VERTEX_SHADER
layout(location = 0) uniform mat4 ViewProjection;
layout(location = 20) uniform vec4 Wind = vec4(1.0, 2.0, 3.0, 4.0);
layout(location = 0) in vec3 inPosition;
void vs_main() {
#ifdef FAIL_VS
    broken;
#endif
    gl_Position = vec4(inPosition, 1.0) * ViewProjection + Wind;
}
#endif
#ifdef PIXEL_SHADER
layout(location = 8) uniform vec4 Tint = vec4(0.5, 0.25, 1.0, 2.0);
layout(binding = 2) uniform sampler2D Diffuse;
layout(binding = 5) uniform sampler2D Detail;
layout(location = 0) out vec4 outColor;
void ps_main() {
#ifdef FAIL_PS
    broken;
#endif
    outColor = texture(Diffuse, vec2(0.5)) * texture(Detail, vec2(0.5)) * Tint;
}
#endif
)";
