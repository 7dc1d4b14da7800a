// The shell's answers to the save system: the renderer's capture, the clocks, the pause flags, the benchmark
// flag and the saving indicator.
#include "app/SaveServicesInstall.h"

#include <atomic>

#include "animatix/AnimatixManager.h"
#include "app/System.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "saves/SaveServices.h"

void InstallShellSaveServices() {
    SSaveServices& services = GetSaveServices();
    services.capturedThumbnail = [](const uint8_t** bytes, uint32_t* count) {
        if (!g_renderer || !g_renderer->captureReady.load(std::memory_order_acquire)) return false;
        *bytes = g_renderer->heldCapture.Data();
        *count = g_renderer->heldCapture.Count();
        return true;
    };
    services.releaseThumbnail = [] {
        if (g_renderer) g_renderer->ReleaseCapture();
    };
    services.requestThumbnail = [] {
        if (!g_renderer) return;
        g_renderer->QueueCaptureParameters();
        g_renderer->RequestSaveThumbnail();
    };
    services.isBenchmarkMode = [] { return GetSystem().m_benchmarkMode; };
    services.realTime = [] { return GetSystem().m_runningTime; };
    services.pauseFlags = [] { return GetSystem().m_pauseFlags; };
    services.requestLoadingPause = [] { GetSystem().SetLoadingFlag(false); };
    services.clearLoadingFlags = [] { GetSystem().ClearLoadingFlags(); };
    services.isLevelLoading = [] { return GetGameMenuManager().GetLoadingThreadState(nullptr) != 0; };
    services.startIndicator = [] {
        CAnimatixManager& animatix = GetAnimatixManager();
        const int32_t handle = animatix.Start(0.2f, 50.0f, false, false, String("hud\\saving"));
        if (handle != -1) animatix.SetUseEngineTime(handle, true);
        return handle;
    };
    services.stopIndicator = [](int32_t handle, float fade) { GetAnimatixManager().Stop(handle, fade); };
}
