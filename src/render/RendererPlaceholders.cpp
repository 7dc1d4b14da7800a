// Renderer calls whose parts are not built yet: they return the neutral result their callers expect.
#include "core/Placeholder.h"
#include "render/Renderer.h"
#include "render/VideoPlayer.h"

void CRenderer::SetupEyes() { IQ_PLACEHOLDER(); }
void CRenderer::DrawFrame(uint32_t) {
    IQ_PLACEHOLDER();
    // The video sits between the overlay and the HUD; until the passes exist it is all the frame draws.
    g_videoPlayer.UpdateFrame(0.0f, 0.0f, float(viewportWidth), float(viewportHeight), float(backBufferWidth),
                              float(backBufferHeight), GetDrawingFrameState()->realFrameTime);
}
void CRenderer::TakeScreenshot(uint32_t, uint32_t, bool, uint32_t, bool, uint16_t, uint16_t) { IQ_PLACEHOLDER(); }
void CRenderer::CaptureCubeMap(uint32_t) { IQ_PLACEHOLDER(); }
