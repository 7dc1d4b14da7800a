// The shell's answers to the save system: the renderer's captured save thumbnail.
#include "app/SaveServicesInstall.h"

#include "render/Renderer.h"
#include "saves/SaveServices.h"

void InstallShellSaveServices() {
    SSaveServices& services = GetSaveServices();
    services.capturedThumbnail = [](const uint8_t** bytes, uint32_t* count) {
        if (!g_renderer || !g_renderer->captureReady || g_renderer->heldCapture.Count() == 0) return false;
        *bytes = g_renderer->heldCapture.Data();
        *count = g_renderer->heldCapture.Count();
        return true;
    };
    services.releaseThumbnail = [] {
        if (g_renderer) g_renderer->ReleaseCapture();
    };
}
