// Reset steps whose builders live with the shader, geometry and texture parts: neutral until those exist.
#include "core/Placeholder.h"
#include "render/Renderer.h"
#include "render/TextureUpload.h"
#include "platform/gfx/ImageCodec.h"

void CRenderer::ReleaseShaderDeviceData() { IQ_PLACEHOLDER(); }

void CRenderer::RestoreShaderDeviceData() { IQ_PLACEHOLDER(); }

void CRenderer::BindVideoShader() { IQ_PLACEHOLDER(); }

bool CreateTextureFromFileInMemory(gfx::IDevice* device, const void* data, uint32_t size, gfx::ITexture** out) {
    if (out) {
        *out = nullptr;
    }
    gfx::DecodedImage image;
    if (!device || !out || !gfx::GetImageCodec()->Decode(data, size, 0, &image) || image.faces != 1 ||
        image.depth != 1) {
        return false;
    }
    gfx::ITexture* texture = nullptr;
    if (!gfx::Succeeded(device->CreateTexture(image.width, image.height, 1, 0, image.format, gfx::POOL_MANAGED,
                                              &texture)) ||
        !texture) {
        return false;
    }
    if (!UploadTextureLevel(texture, 0, image.format, image.width, image.height, image.Level(0, 0).data())) {
        texture->Release();
        return false;
    }
    *out = texture;
    return true;
}
