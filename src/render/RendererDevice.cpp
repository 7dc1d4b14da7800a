// The renderer's device steps: adapter, video mode, window, device creation, loss, scenes and shutdown.
#include "render/Renderer.h"

#include <cstring>

#include "console/CVarTable.h"
#include "core/Placeholder.h"
#include "render/VideoPlayer.h"

void CRenderer::SetSystem(gfx::ISystem* newSystem) {
    gfx::SafeRelease(system);
    system = newSystem;
}

void CRenderer::ProbeAdapter() {
    if (!system) {
        system = gfx::CreateSystem();
    }
    if (!system) {
        return;
    }
    const uint32_t count = system->GetAdapterCount();
    if (count == 0) {
        return;
    }
    if (adapterIndex > count - 1) {
        adapterIndex = count - 1;
    }
    gfx::AdapterIdentifier id;
    if (gfx::Succeeded(system->GetAdapterIdentifier(adapterIndex, &id))) {
        vendor = std::strstr(id.description, "NVIDIA") ? 1 : std::strstr(id.description, "ATI") ? 2 : 0;
    }
    // The capability probe, the video memory estimate and stereo come with the device set-up.
    IQ_PLACEHOLDER();
}

void CRenderer::ApplyVideoMode(bool windowResized) {
    // Display modes and full-screen choices come later; a window of r_win_width x r_win_height for now.
    (void)windowResized;
    IQ_PLACEHOLDER();
    fullscreen = false;
    backBufferWidth = uint32_t(r_win_width.intValue > 0 ? r_win_width.intValue : 1);
    backBufferHeight = uint32_t(r_win_height.intValue > 0 ? r_win_height.intValue : 1);
    viewportWidth = backBufferWidth;
    viewportHeight = backBufferHeight;
}

void CRenderer::CreateWindow() { IQ_PLACEHOLDER(); }

void CRenderer::CreateOrResetDevice() {
    if (!system) {
        return;
    }
    gfx::PresentParameters& pp = presentParameters;
    pp = gfx::PresentParameters();
    pp.backBufferWidth = backBufferWidth;
    pp.backBufferHeight = backBufferHeight;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.backBufferCount = 1;
    pp.swapEffect = gfx::SWAPEFFECT_DISCARD;
    pp.windowed = !fullscreen;
    pp.presentationInterval = r_vsync.intValue ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
    if (device) {
        ResetDevice(adapterIndex != deviceAdapterIndex);
        deviceLost = !gfx::Succeeded(device->TestCooperativeLevel());
    } else {
        const uint32_t flags = gfx::CREATE_MULTITHREADED | gfx::CREATE_PUREDEVICE |
                               gfx::CREATE_HARDWARE_VERTEXPROCESSING | gfx::CREATE_DISABLE_DRIVER_MANAGEMENT_EX;
        if (gfx::Succeeded(system->CreateDevice(adapterIndex, gfx::DEVTYPE_HAL, nullptr, flags, &pp, &device))) {
            deviceAdapterIndex = adapterIndex;
        } else {
            device = nullptr;
        }
        // Stereo, default states, declarations and render targets come with the device set-up.
        IQ_PLACEHOLDER();
        CreateSyncQueries();
    }
    UpdateSafeRegion();
}

void CRenderer::CheckDeviceLost() {
    if (!device) {
        return;
    }
    const gfx::Result level = device->TestCooperativeLevel();
    deviceLost = false;
    if (level == gfx::kErrDeviceLost) {
        Sleep(1000);
        deviceLost = true;
    } else if (level == gfx::kErrDeviceNotReset) {
        ResetDevice(false);
        deviceLost = !gfx::Succeeded(device->TestCooperativeLevel());
    }
}

void CRenderer::ResetDevice(bool recreate) {
    // Releasing and restoring the device objects around the reset comes with the device set-up.
    IQ_PLACEHOLDER();
    (void)recreate;
    if (device) {
        device->Reset(&presentParameters);
    }
}

void CRenderer::BeginScene() {
    if (!device) {
        return;
    }
    device->BeginScene();
    gfx::SafeRelease(heldBackBuffer);
    device->GetBackBuffer(&heldBackBuffer);
    if (heldBackBuffer) {
        device->SetRenderTarget(0, heldBackBuffer);
    }
    gfx::Viewport viewport{0, 0, viewportWidth, viewportHeight, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
}

void CRenderer::EndSceneAndPresent(bool present) {
    if (!device) {
        return;
    }
    device->EndScene();
    if (present) {
        device->Present(nullptr);
    }
    gfx::SafeRelease(heldBackBuffer);
}

void CRenderer::Shutdown() {
    // An open video holds textures and a reading thread: they go before the device.
    g_videoPlayer.Shutdown();
    gfx::SafeRelease(heldBackBuffer);
    for (RenderTargetRecord& target : renderTargets) {
        gfx::SafeRelease(target.surface);
        gfx::SafeRelease(target.texture);
    }
    for (GpuQuery*& query : syncQueries) {
        if (query) {
            query->ReleaseQuery();
        }
    }
    for (uint32_t i = 0; i < geometryTable.Count(); ++i) {
        GeometryBuffer& g = geometryTable[i];
        gfx::SafeRelease(g.vertexBuffer);
        gfx::SafeRelease(g.indexBuffer);
        gfx::SafeRelease(g.declaration);
    }
    for (uint32_t i = 0; i < textureTable.Count(); ++i) {
        gfx::SafeRelease(textureTable[i].fullTexture);
        gfx::SafeRelease(textureTable[i].thumbnail);
    }
    for (uint32_t i = 0; i < shaderTable.Count(); ++i) {
        shaderTable[i].ReleaseShaders();
    }
    gfx::SafeRelease(device);
    gfx::SafeRelease(system);
    // Hiding and destroying the window comes with the window layer.
    IQ_PLACEHOLDER();
}

void CRenderer::UpdateSafeRegion() {
    IQ_PLACEHOLDER();
    safeRegion = RenderSafeRegion();
}

void CRenderer::CreateSyncQueries() {
    for (GpuQuery*& query : syncQueries) {
        if (!query) {
            query = new GpuQuery();
        }
        query->ReleaseQuery();
        if (!query->Create(device, gfx::QUERY_EVENT)) {
            query->query = nullptr;
        }
    }
    syncIndex = 0;
}

void CRenderer::ApplyAutoTextureQuality() {
    if (r_texture_quality.intValue == -1) {
        r_texture_quality.SetInt(adapterMemoryMB >= 512 && adapterMemoryMB < 1024 ? 1 : 0);
    }
}

int32_t CRenderer::UpdateStereoActivation(uint8_t wanted) {
    // Without a stereo driver stereo stays off.
    IQ_PLACEHOLDER();
    (void)wanted;
    return 0;
}
