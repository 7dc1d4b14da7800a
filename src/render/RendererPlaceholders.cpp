// Renderer calls whose parts are not built yet: they return the neutral result their callers expect.
#include "core/Placeholder.h"
#include "render/Renderer.h"

void CRenderer::SetupEyes() { IQ_PLACEHOLDER(); }
void CRenderer::DrawFrame(uint32_t) { IQ_PLACEHOLDER(); }
void CRenderer::TakeScreenshot(uint32_t, uint32_t, bool, uint32_t, bool, uint16_t, uint16_t) { IQ_PLACEHOLDER(); }
void CRenderer::CaptureCubeMap(uint32_t) { IQ_PLACEHOLDER(); }

bool InitFonts() {
    IQ_PLACEHOLDER();
    return true;
}

void ShutdownFonts() { IQ_PLACEHOLDER(); }

CFontRes* GetFontRes(String) {
    IQ_PLACEHOLDER();
    return nullptr;
}

void DrawText(float, float, uint32_t, const char*, String, bool, uint32_t, float, float) { IQ_PLACEHOLDER(); }
