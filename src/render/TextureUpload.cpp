// Device textures from decoded image levels: creation by resource type and row-by-row uploads through Lock.
#include "render/TextureUpload.h"

#include <cstring>

#include "platform/gfx/GfxFormats.h"

namespace TextureUploadLocal {

void CopyRows(uint8_t* destination, uint32_t pitch, const uint8_t* source, uint32_t format, uint32_t width,
              uint32_t height) {
    const uint32_t rowBytes = gfx::GetRowPitch(format, width);
    const uint32_t rows = gfx::GetRowCount(format, height);
    for (uint32_t row = 0; row < rows; ++row) {
        memcpy(destination + size_t(row) * pitch, source + size_t(row) * rowBytes, rowBytes);
    }
}

}  // namespace TextureUploadLocal

bool UploadTextureLevel(gfx::ITexture* texture, uint32_t level, uint32_t format, uint32_t width, uint32_t height,
                        const uint8_t* bytes) {
    gfx::LockedRect locked{};
    if (!texture || !gfx::Succeeded(texture->LockRect(level, &locked, nullptr, 0))) {
        return false;
    }
    TextureUploadLocal::CopyRows(static_cast<uint8_t*>(locked.bits), uint32_t(locked.pitch), bytes, format, width,
                                 height);
    texture->UnlockRect(level);
    return true;
}

gfx::IBaseTexture* CreateDeviceTexture(gfx::IDevice* device, const gfx::DecodedImage& image, uint32_t pool) {
    if (!device || image.levelCount == 0 || image.levels.size() != size_t(image.faces) * image.levelCount) {
        return nullptr;
    }
    if (image.faces == 6) {
        gfx::ICubeTexture* cube = nullptr;
        if (!gfx::Succeeded(device->CreateCubeTexture(image.width, image.levelCount, 0, image.format, pool, &cube)) ||
            !cube) {
            return nullptr;
        }
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < image.levelCount; ++level) {
                gfx::LockedRect locked{};
                if (!gfx::Succeeded(cube->LockRect(face, level, &locked, nullptr, 0))) {
                    cube->Release();
                    return nullptr;
                }
                const uint32_t edge = gfx::GetMipSize(image.width, level);
                TextureUploadLocal::CopyRows(static_cast<uint8_t*>(locked.bits), uint32_t(locked.pitch),
                                             image.Level(face, level).data(), image.format, edge, edge);
                cube->UnlockRect(face, level);
            }
        }
        return cube;
    }
    if (image.depth > 1) {
        gfx::IVolumeTexture* volume = nullptr;
        if (!gfx::Succeeded(device->CreateVolumeTexture(image.width, image.height, image.depth, image.levelCount, 0,
                                                        image.format, pool, &volume)) ||
            !volume) {
            return nullptr;
        }
        for (uint32_t level = 0; level < image.levelCount; ++level) {
            gfx::LockedBox locked{};
            if (!gfx::Succeeded(volume->LockBox(level, &locked, nullptr, 0))) {
                volume->Release();
                return nullptr;
            }
            const uint32_t w = gfx::GetMipSize(image.width, level), h = gfx::GetMipSize(image.height, level);
            const uint32_t d = gfx::GetMipSize(image.depth, level);
            const size_t sliceBytes = size_t(gfx::GetRowPitch(image.format, w)) * gfx::GetRowCount(image.format, h);
            for (uint32_t slice = 0; slice < d; ++slice) {
                TextureUploadLocal::CopyRows(static_cast<uint8_t*>(locked.bits) + size_t(slice) * locked.slicePitch,
                                             uint32_t(locked.rowPitch), image.Level(0, level).data() + slice * sliceBytes,
                                             image.format, w, h);
            }
            volume->UnlockBox(level);
        }
        return volume;
    }
    gfx::ITexture* texture = nullptr;
    if (!gfx::Succeeded(device->CreateTexture(image.width, image.height, image.levelCount, 0, image.format, pool,
                                              &texture)) ||
        !texture) {
        return nullptr;
    }
    for (uint32_t level = 0; level < image.levelCount; ++level) {
        if (!UploadTextureLevel(texture, level, image.format, gfx::GetMipSize(image.width, level),
                                gfx::GetMipSize(image.height, level), image.Level(0, level).data())) {
            texture->Release();
            return nullptr;
        }
    }
    return texture;
}
