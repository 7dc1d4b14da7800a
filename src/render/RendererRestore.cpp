// Reset steps that reach the shader resources: their device shaders across a new device, and the restart
// image's shader.
#include <cstring>

#include "platform/gfx/ImageCodec.h"
#include "render/Renderer.h"
#include "render/ShaderCache.h"
#include "render/ShaderRes.h"
#include "render/TextureUpload.h"

namespace RendererRestoreLocal {

// Every distinct shader resource that has device data (a name can map to the shared default as well).
TDynArray<CShaderRes*> ShadersWithDeviceData() {
    TDynArray<CShaderRes*> shaders;
    for (TMapIterator<String, CShaderRes*, TaggedAllocator<MEMTAG_RESOURCE>> it(g_shaderManager.resources); !it.IsEnd();
         it.Advance()) {
        CShaderRes* shader = it->value;
        bool seen = false;
        for (CShaderRes* s : shaders) {
            seen = seen || s == shader;
        }
        if (shader && shader->hasDeviceData && !seen) {
            shaders.Add(shader);
        }
    }
    return shaders;
}

}  // namespace RendererRestoreLocal

void CRenderer::ReleaseShaderDeviceData() {
    ScopedLock hold(&g_shaderManager.lock);
    for (CShaderRes* shader : RendererRestoreLocal::ShadersWithDeviceData()) {
        ReleaseDeviceShader(uint32_t(shader->deviceHandle));
    }
}

void CRenderer::ReleaseDeviceShader(uint32_t handle) {
    ScopedLock hold(GetShaderLock());
    if (shaderTable.IsValid(handle)) {
        CShaderObject& object = shaderTable[handle];
        // A pair already handed to the drawing thread is released there.
        if (!object.releasePending) {
            object.ReleaseShaders();
        }
    }
}

void CRenderer::RestoreShaderDeviceData() {
    // The entries and handles stayed; each shader refills its own entry on the new device.
    ScopedLock hold(&g_shaderManager.lock);
    for (CShaderRes* shader : RendererRestoreLocal::ShadersWithDeviceData()) {
        shader->CreateDeviceData();
    }
}

void CRenderer::BindVideoShader() {
    if (!device) {
        return;
    }
    CShaderRes* shader = g_shaderManager.Get(String("video(RGB_INPUT)"));
    if (!shader) {
        return;
    }
    // A missing family comes back as the default shader, which cannot show the image.
    if (std::strcmp(shader->name.c_str(), "video") == 0 && shaderTable.IsValid(uint32_t(shader->deviceHandle))) {
        const CShaderObject& object = shaderTable[uint32_t(shader->deviceHandle)];
        device->SetPixelShader(object.psShader);
        device->SetVertexShader(object.vsShader);
    }
    // The device keeps what it has bound, so the resource can go at once; the state cache must not keep
    // pointers to shaders that may now be freed.
    shader->Release();
    if (stateCache) {
        stateCache->pixelShader = nullptr;
        stateCache->vertexShader = nullptr;
    }
}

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
    if (!gfx::Succeeded(
            device->CreateTexture(image.width, image.height, 1, 0, image.format, gfx::POOL_MANAGED, &texture)) ||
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
