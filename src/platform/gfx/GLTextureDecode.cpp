// CPU decoding of DXT1-5 blocks.
#include "platform/gfx/GLTextureDecode.h"

#include <cstddef>

#include "platform/gfx/GfxTypes.h"

namespace gfx {
namespace GLTextureDecodeLocal {

struct Rgba {
    uint8_t r, g, b, a;
};

// Copies the top bits of each channel into the freed low bits, so 0 stays 0 and full scale reaches
// 255; a red of 16 becomes 128 | 4 = 132.
Rgba Expand565(uint16_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return Rgba{uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255};
}

// Weighted mean rounded to nearest by adding half the divisor; sum must equal wa + wb. Mixing 255
// and 0 at 2:1 gives (510 + 1) / 3 = 170.
uint8_t Mix(uint8_t a, uint8_t b, uint32_t wa, uint32_t wb, uint32_t sum) {
    return uint8_t((a * wa + b * wb + sum / 2) / sum);
}

// The colour half of a block; `fourAlways` for DXT2-5, whose colours never take the three-colour mode.
void DecodeColours(const uint8_t* block, bool fourAlways, Rgba out[16]) {
    const uint16_t c0 = uint16_t(block[0] | (block[1] << 8));
    const uint16_t c1 = uint16_t(block[2] | (block[3] << 8));
    Rgba palette[4] = {Expand565(c0), Expand565(c1), {}, {}};
    // The order of the raw 565 values selects the mode, so equal endpoints in DXT1 take the
    // three-colour branch, where index 3 is transparent.
    if (c0 > c1 || fourAlways) {
        palette[2] = Rgba{Mix(palette[0].r, palette[1].r, 2, 1, 3), Mix(palette[0].g, palette[1].g, 2, 1, 3),
                          Mix(palette[0].b, palette[1].b, 2, 1, 3), 255};
        palette[3] = Rgba{Mix(palette[0].r, palette[1].r, 1, 2, 3), Mix(palette[0].g, palette[1].g, 1, 2, 3),
                          Mix(palette[0].b, palette[1].b, 1, 2, 3), 255};
    } else {
        palette[2] = Rgba{Mix(palette[0].r, palette[1].r, 1, 1, 2), Mix(palette[0].g, palette[1].g, 1, 1, 2),
                          Mix(palette[0].b, palette[1].b, 1, 1, 2), 255};
        palette[3] = Rgba{0, 0, 0, 0};  // transparent black
    }
    // Two bits per texel, row by row, with texel 0 in the lowest bits.
    const uint32_t indices =
        uint32_t(block[4]) | (uint32_t(block[5]) << 8) | (uint32_t(block[6]) << 16) | (uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        out[i] = palette[(indices >> (2 * i)) & 3];
    }
}

void DecodeExplicitAlpha(const uint8_t* block, Rgba out[16]) {
    for (int i = 0; i < 16; ++i) {
        // The even texel takes the low nibble; multiplying by 17 stretches 0..15 to exactly
        // 0..255.
        const uint8_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
        out[i].a = uint8_t(nibble * 17);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* block, Rgba out[16]) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint8_t palette[8] = {uint8_t(a0), uint8_t(a1)};
    // A larger first endpoint gives six blends: 255 and 0 start with (6 * 255 + 3) / 7 = 219.
    // Otherwise there are four, and the last two entries are fixed at 0 and 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) {
            palette[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
        }
    } else {
        for (uint32_t i = 1; i < 5; ++i) {
            palette[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
        }
        palette[6] = 0;
        palette[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits and straddle byte boundaries, hence one 64-bit word.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= uint64_t(block[2 + i]) << (8 * i);
    }
    for (int i = 0; i < 16; ++i) {
        out[i].a = palette[(bits >> (3 * i)) & 7];
    }
}

}  // namespace GLTextureDecodeLocal

bool DecodeDxtToRgba(uint32_t format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                     std::vector<uint8_t>& rgba) {
    using namespace GLTextureDecodeLocal;
    const bool dxt1 = format == FMT_DXT1;
    const bool explicitAlpha = format == FMT_DXT2 || format == FMT_DXT3;
    // An unsupported format returns before rgba is touched.
    if (!dxt1 && !explicitAlpha && format != FMT_DXT4 && format != FMT_DXT5) {
        return false;
    }
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    rgba.assign(size_t(width) * height * 4, 0);
    // Rounds up to whole blocks: a width of 5 reads two per row.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            const uint8_t* block = blocks + size_t(by) * pitch + size_t(bx) * blockBytes;
            Rgba texels[16];
            // The 16-byte formats keep alpha in the first 8 bytes and colour in the last 8.
            // Colours go first because they write alpha 255, which the alpha decoders then
            // replace.
            DecodeColours(dxt1 ? block : block + 8, !dxt1, texels);
            if (explicitAlpha) {
                DecodeExplicitAlpha(block, texels);
            } else if (!dxt1) {
                DecodeInterpolatedAlpha(block, texels);
            }
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Drops texels past the edge; a 2x2 level keeps 4 of its block's 16.
                if (x < width && y < height) {
                    uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
                    p[0] = texels[i].r;
                    p[1] = texels[i].g;
                    p[2] = texels[i].b;
                    p[3] = texels[i].a;
                }
            }
        }
    }
    return true;
}

}  // namespace gfx
