// Sizes of the device's pixel formats: bytes per pixel, block compression, row pitches.
#pragma once

#include <cstdint>

namespace gfx {

// True for the block-compressed formats (4 x 4 pixel blocks).
bool IsBlockCompressed(uint32_t format);
// Bytes of one 4 x 4 block of a compressed format (8 or 16); 0 for other formats.
uint32_t GetBlockBytes(uint32_t format);
// Bytes of one pixel of an uncompressed format (1 to 16); 0 for compressed formats and FMT_NULL.
uint32_t GetBytesPerPixel(uint32_t format);
// True for the depth and depth-stencil formats (the vendor depth formats included).
bool IsDepthFormat(uint32_t format);
// Bytes of one row of pixels (of blocks for compressed formats) of a surface that wide.
uint32_t GetRowPitch(uint32_t format, uint32_t width);
// Rows of the surface's memory: the height, or its rows of blocks.
uint32_t GetRowCount(uint32_t format, uint32_t height);
// The size of mip level `level` of a dimension: halved per level, at least 1.
inline uint32_t GetMipSize(uint32_t size, uint32_t level) {
    const uint32_t s = level >= 32 ? 0 : size >> level;
    return s ? s : 1;
}
// The number of levels of a full chain down to 1 x 1 x 1.
uint32_t GetFullMipCount(uint32_t width, uint32_t height, uint32_t depth);

}  // namespace gfx
