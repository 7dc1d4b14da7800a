// Reset steps whose builders live with the shader, geometry and texture parts: neutral until those exist.
#include "core/Placeholder.h"
#include "render/Renderer.h"

void CRenderer::ReleaseShaderDeviceData() { IQ_PLACEHOLDER(); }

void CRenderer::RestoreShaderDeviceData() { IQ_PLACEHOLDER(); }

void CRenderer::RestoreTextureSlot(uint32_t, bool) { IQ_PLACEHOLDER(); }

void CRenderer::BindVideoShader() { IQ_PLACEHOLDER(); }

bool CreateTextureFromFileInMemory(gfx::IDevice*, const void*, uint32_t, gfx::ITexture** out) {
    IQ_PLACEHOLDER();
    if (out) {
        *out = nullptr;
    }
    return false;
}
