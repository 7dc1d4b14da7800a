// CPU decoding of DXT1-5 blocks to RGBA bytes, for GL contexts without S3TC texture compression.
#pragma once

#include <cstdint>
#include <vector>

namespace gfx {

// Decodes a level of `format` (FMT_DXT1..FMT_DXT5) of width x height pixels from its rows of blocks (pitch:
// bytes per row of blocks) into width x height RGBA bytes. False for other formats.
bool DecodeDxtToRgba(uint32_t format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                     std::vector<uint8_t>& rgba);

}  // namespace gfx
