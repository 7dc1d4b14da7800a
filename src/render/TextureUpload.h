// Copies decoded image levels into device textures through Lock, and device textures back into files.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/ImageCodec.h"

class String;

// Copies one tightly packed level into a texture level; false when the lock fails.
bool UploadTextureLevel(gfx::ITexture* texture, uint32_t level, uint32_t format, uint32_t width, uint32_t height,
                        const uint8_t* bytes);
// Creates a 2-D, cube or volume texture of the decoded image with all its levels; null on failure.
gfx::IBaseTexture* CreateDeviceTexture(gfx::IDevice* device, const gfx::DecodedImage& image, uint32_t pool);
// Reads every level of a 2-D or cube texture back through Lock into a decoded image (faces first, then
// levels); false for a volume texture, an unknown format or a level that cannot be locked.
bool ReadBackTexture(gfx::IBaseTexture* texture, gfx::DecodedImage* out);
// Writes a 2-D or cube texture with all its levels as a DDS file (the cube-map capture saves its R8G8B8 cube
// this way); false when it cannot be read back or the file cannot be written.
bool SaveTextureToDdsFile(gfx::IBaseTexture* texture, const String& path);
