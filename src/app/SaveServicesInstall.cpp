// The shell's answers to the save system: the renderer's capture, the clocks, the pause flags, the benchmark
// flag, the saving indicator and what a profile switch asks of the running game.
#include "app/SaveServicesInstall.h"

#include <atomic>

#include "animatix/AnimatixManager.h"
#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/System.h"
#include "menus/GameMenuManager.h"
#include "render/Renderer.h"
#include "saves/SaveServices.h"
#include "script/host/ScriptCall.h"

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
    services.restartSound = [] { GetSystem().RestartSound(); };
    services.reapplyMouseCapture = [] {
        // The video restart made a new window: the held capture is gone, and the next frame takes it again.
        CMouseCapture& capture = GetMouseCapture();
        capture.m_captureHeld = false;
        capture.UpdateMouseCapture();
    };
    services.applyAutoTextureQuality = [] {
        if (g_renderer) g_renderer->ApplyAutoTextureQuality();
    };
    services.clearKeyBindings = [] { GetInputManager().ClearBindings(); };
    services.queueMenuNotice = [](const char* key) { GetGameMenuManager().SetPendingNotice(Localize(String(key))); };
}
