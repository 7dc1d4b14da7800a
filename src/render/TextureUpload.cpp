// Device textures from decoded image levels: creation by resource type and row-by-row uploads through Lock.
#include "render/TextureUpload.h"

#include <cstring>

#include "core/FileSystem.h"
#include "core/String.h"
#include "platform/gfx/GfxFormats.h"

namespace TextureUploadLocal {

// The source rows lie tightly packed while the destination's rows start pitch bytes apart, so each
// row is copied on its own. With 12 bytes a row and a pitch of 16, row 2 goes from source byte 24
// to destination byte 32, and the 4 padding bytes stay untouched.
void CopyRows(uint8_t* destination, uint32_t pitch, const uint8_t* source, uint32_t format, uint32_t width,
              uint32_t height) {
    // Row size and row count both come from the format helpers, not from width and height
    // directly, so the loop follows the format's own row layout.
    const uint32_t rowBytes = gfx::GetRowPitch(format, width);
    const uint32_t rows = gfx::GetRowCount(format, height);
    for (uint32_t row = 0; row < rows; ++row) {
        memcpy(destination + size_t(row) * pitch, source + size_t(row) * rowBytes, rowBytes);
    }
}

// The tightly packed rows of one locked level.
std::vector<uint8_t> PackRows(const uint8_t* source, uint32_t pitch, uint32_t format, uint32_t width, uint32_t height) {
    const uint32_t rowBytes = gfx::GetRowPitch(format, width);
    const uint32_t rows = gfx::GetRowCount(format, height);
    // Sized for the rows without padding, which is the layout CopyRows expects as its source. The
    // product is taken in size_t so that it cannot wrap at 32 bits.
    std::vector<uint8_t> packed(size_t(rowBytes) * rows);
    for (uint32_t row = 0; row < rows; ++row) {
        memcpy(packed.data() + size_t(row) * rowBytes, source + size_t(row) * pitch, rowBytes);
    }
    return packed;
}

}  // namespace TextureUploadLocal

// bytes must hold a row pitch times a row count of data for this format and size; the length is
// not passed and so cannot be checked here.
bool UploadTextureLevel(gfx::ITexture* texture, uint32_t level, uint32_t format, uint32_t width, uint32_t height,
                        const uint8_t* bytes) {
    gfx::LockedRect locked{};
    // A failed lock leaves nothing to unlock, so the early return needs no cleanup.
    if (!texture || !gfx::Succeeded(texture->LockRect(level, &locked, nullptr, 0))) {
        return false;
    }
    TextureUploadLocal::CopyRows(static_cast<uint8_t*>(locked.bits), uint32_t(locked.pitch), bytes, format, width,
                                 height);
    texture->UnlockRect(level);
    return true;
}

// The image's shape picks the resource: six faces make a cube, otherwise a depth above 1 makes a
// volume, and the rest becomes a 2-D texture. On success the caller holds the reference; a level
// that cannot be locked releases the half-filled texture and gives null.
gfx::IBaseTexture* CreateDeviceTexture(gfx::IDevice* device, const gfx::DecodedImage& image, uint32_t pool) {
    // Every face needs its full chain, so a cube with 10 levels must bring 60 entries. This
    // compares the number of entries, not the byte size of each.
    if (!device || image.levelCount == 0 || image.levels.size() != size_t(image.faces) * image.levelCount) {
        return nullptr;
    }
    if (image.faces == 6) {
        // A cube's faces are square: the levels of a file that claims another shape hold fewer rows than a face.
        if (image.width != image.height) {
            return nullptr;
        }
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
                // One edge serves for both dimensions because width and height were found equal
                // above.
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
            // Depth shrinks along with width and height from level to level, so the slice count is
            // worked out anew for each one.
            const uint32_t w = gfx::GetMipSize(image.width, level), h = gfx::GetMipSize(image.height, level);
            const uint32_t d = gfx::GetMipSize(image.depth, level);
            // Slices follow each other without gaps in the source, while the device spaces them by
            // slicePitch. With 16 bytes a row and 4 rows, slice 3 starts at source byte 192.
            const size_t sliceBytes = size_t(gfx::GetRowPitch(image.format, w)) * gfx::GetRowCount(image.format, h);
            for (uint32_t slice = 0; slice < d; ++slice) {
                TextureUploadLocal::CopyRows(static_cast<uint8_t*>(locked.bits) + size_t(slice) * locked.slicePitch,
                                             uint32_t(locked.rowPitch),
                                             image.Level(0, level).data() + slice * sliceBytes, image.format, w, h);
            }
            volume->UnlockBox(level);
        }
        return volume;
    }
    gfx::ITexture* texture = nullptr;
    if (!gfx::Succeeded(
            device->CreateTexture(image.width, image.height, image.levelCount, 0, image.format, pool, &texture)) ||
        !texture) {
        return nullptr;
    }
    for (uint32_t level = 0; level < image.levelCount; ++level) {
        // UploadTextureLevel leaves no lock behind when it fails, so releasing the texture is all
        // the cleanup needed.
        if (!UploadTextureLevel(texture, level, image.format, gfx::GetMipSize(image.width, level),
                                gfx::GetMipSize(image.height, level), image.Level(0, level).data())) {
            texture->Release();
            return nullptr;
        }
    }
    return texture;
}

// The result is built in a local image and moved to out at the very end, so a failure on the way
// leaves the caller's image as it was.
bool ReadBackTexture(gfx::IBaseTexture* texture, gfx::DecodedImage* out) {
    if (!texture || !out || texture->GetLevelCount() == 0) {
        return false;
    }
    const uint32_t type = texture->GetType();
    // The casts to ITexture and ICubeTexture further down rely on this check of the type.
    if (type != gfx::RTYPE_TEXTURE && type != gfx::RTYPE_CUBETEXTURE) {
        return false;
    }
    const bool cube = type == gfx::RTYPE_CUBETEXTURE;
    gfx::DecodedImage image;
    gfx::SurfaceDesc top;
    const gfx::Result described = cube ? static_cast<gfx::ICubeTexture*>(texture)->GetLevelDesc(0, &top)
                                       : static_cast<gfx::ITexture*>(texture)->GetLevelDesc(0, &top);
    // A row pitch of 0 for a single pixel marks a format whose rows cannot be measured, and
    // PackRows would produce empty levels from it.
    if (!gfx::Succeeded(described) || gfx::GetRowPitch(top.format, 1) == 0) {
        return false;
    }
    image.format = top.format;
    image.width = top.width;
    image.height = top.height;
    image.faces = cube ? 6 : 1;
    image.levelCount = texture->GetLevelCount();
    // Faces form the outer loop, so a level lands at face * levelCount + level: with 3 levels,
    // level 1 of face 2 is entry 7.
    for (uint32_t face = 0; face < image.faces; ++face) {
        for (uint32_t level = 0; level < image.levelCount; ++level) {
            gfx::LockedRect locked{};
            const gfx::Result result =
                cube ? static_cast<gfx::ICubeTexture*>(texture)->LockRect(face, level, &locked, nullptr, 0)
                     : static_cast<gfx::ITexture*>(texture)->LockRect(level, &locked, nullptr, 0);
            if (!gfx::Succeeded(result) || !locked.bits) {
                return false;
            }
            image.levels.push_back(TextureUploadLocal::PackRows(
                static_cast<const uint8_t*>(locked.bits), uint32_t(locked.pitch), image.format,
                gfx::GetMipSize(image.width, level), gfx::GetMipSize(image.height, level)));
            if (cube) {
                static_cast<gfx::ICubeTexture*>(texture)->UnlockRect(face, level);
            } else {
                static_cast<gfx::ITexture*>(texture)->UnlockRect(level);
            }
        }
    }
    // The info block repeats the values read back, so both descriptions of the image agree. Depth
    // is 1 because volumes were turned away above.
    image.info.width = image.width;
    image.info.height = image.height;
    image.info.depth = 1;
    image.info.mipLevels = image.levelCount;
    image.info.format = image.format;
    image.info.resourceType = type;
    image.info.imageFileFormat = gfx::IFF_DDS;
    *out = std::move(image);
    return true;
}

// The whole file is encoded in memory before the file system is touched, so a texture that cannot
// be read back or encoded leaves a file already at path alone.
bool SaveTextureToDdsFile(gfx::IBaseTexture* texture, const String& path) {
    gfx::DecodedImage image;
    std::vector<uint8_t> bytes;
    if (!ReadBackTexture(texture, &image) || !gfx::GetImageCodec()->EncodeDds(image, &bytes)) {
        return false;
    }
    return g_fileSystem && g_fileSystem->SaveFile(path, bytes.data(), int(bytes.size()));
}
