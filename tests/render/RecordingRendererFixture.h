// A renderer on a recording device with its targets, a back buffer of a chosen size and identity cameras.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "console/CVarTable.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"

// Gives a test a renderer that draws to a recording device, set up by hand in MakeRenderer. A test
// calls MakeRenderer first, then works through renderer, Frame() and device, the last being where
// the recorded calls are read. The r_fsaa setting and g_renderer are shared globals, replaced for
// the test and put back by TearDown.
class RecordingRendererFixture : public ::testing::Test {
protected:
    void MakeRenderer(uint32_t width, uint32_t height) {
        // Call once per test: a second call would save 0 and the fixture's own renderer as the
        // values to restore.
        m_savedFsaa = r_fsaa.intValue;
        r_fsaa.SetInt(0);
        m_savedRenderer = g_renderer;
        renderer = std::make_unique<CRenderer>();
        g_renderer = renderer.get();
        auto* system = new gfx::RecordingSystem();
        renderer->SetSystem(system);
        gfx::PresentParameters pp;
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        gfx::IDevice* created = nullptr;
        // A failed assertion returns from this function only, so the calling test continues with
        // device still null.
        ASSERT_EQ(system->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, &created), gfx::kOk);
        renderer->device = created;
        renderer->presentParameters = pp;
        renderer->backBufferWidth = width;
        renderer->backBufferHeight = height;
        device = system->lastDevice;
        renderer->CreateVertexDeclarations();
        renderer->CreateRenderTargets();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (float(&m)[16] : Frame()->cameraMatrices) {
            std::memcpy(m, identity, sizeof(m));
        }
        Frame()->nearDistance = 0.1f;
        Frame()->farDistance = 100.0f;
        Frame()->fieldOfView = 1.0f;
        renderer->SetupEyes();
    }
    void TearDown() override {
        // Without MakeRenderer nothing was saved, and restoring would overwrite the globals with 0
        // and null.
        if (renderer) {
            renderer->Shutdown();
            renderer.reset();
            r_fsaa.SetInt(m_savedFsaa);
            g_renderer = m_savedRenderer;
        }
    }
    RenderFrameState* Frame() { return renderer->GetDrawingFrameState(); }

    std::unique_ptr<CRenderer> renderer;
    gfx::RecordingDevice* device = nullptr;
    CRenderer* m_savedRenderer = nullptr;
    int32_t m_savedFsaa = 0;
};
