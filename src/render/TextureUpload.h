// Copies decoded image levels into device textures through Lock.
#pragma once

#include <cstdint>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/ImageCodec.h"

// Copies one tightly packed level into a texture level; false when the lock fails.
bool UploadTextureLevel(gfx::ITexture* texture, uint32_t level, uint32_t format, uint32_t width, uint32_t height,
                        const uint8_t* bytes);
// Creates a 2-D, cube or volume texture of the decoded image with all its levels; null on failure.
gfx::IBaseTexture* CreateDeviceTexture(gfx::IDevice* device, const gfx::DecodedImage& image, uint32_t pool);
