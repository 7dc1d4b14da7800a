// The CPU decoder of DXT blocks that stands in for contexts without S3TC.
#include <gtest/gtest.h>

#include "platform/gfx/GLTextureDecode.h"
#include "platform/gfx/GfxTypes.h"

namespace gfx_gl_test {

using namespace gfx;

namespace GLTextureDecodeTestLocal {
uint32_t Texel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];  // RRGGBBAA
}
}  // namespace GLTextureDecodeTestLocal

TEST(GLTextureDecodeTest, Dxt1ColourModes) {
    using GLTextureDecodeTestLocal::Texel;
    std::vector<uint8_t> rgba;
    // Four-colour mode (colour0 > colour1): red, blue, and the thirds between; row r uses index r.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    ASSERT_TRUE(DecodeDxtToRgba(FMT_DXT1, four, 8, 4, 4, rgba));
    EXPECT_EQ(Texel(rgba, 4, 3, 0), 0xFF0000FFu);
    EXPECT_EQ(Texel(rgba, 4, 3, 1), 0x0000FFFFu);
    EXPECT_EQ(Texel(rgba, 4, 3, 2), 0xAA0055FFu);
    EXPECT_EQ(Texel(rgba, 4, 3, 3), 0x5500AAFFu);
    // Three-colour mode (colour0 <= colour1): index 2 is the midpoint, index 3 transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0x00, 0x55, 0xAA, 0xFF};
    ASSERT_TRUE(DecodeDxtToRgba(FMT_DXT1, three, 8, 4, 4, rgba));
    EXPECT_EQ(Texel(rgba, 4, 0, 2), 0x800080FFu);
    EXPECT_EQ(Texel(rgba, 4, 0, 3), 0x00000000u);
}

TEST(GLTextureDecodeTest, Dxt3And5Alpha) {
    using GLTextureDecodeTestLocal::Texel;
    std::vector<uint8_t> rgba;
    // Explicit alpha: texel i has nibble i; white colour block.
    uint8_t dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeDxtToRgba(FMT_DXT3, dxt3, 16, 4, 4, rgba));
    EXPECT_EQ(Texel(rgba, 4, 1, 0), 0xFFFFFF11u);
    EXPECT_EQ(Texel(rgba, 4, 3, 3), 0xFFFFFFFFu);
    // Interpolated alpha 255..0 in eight steps: texel 0 index 0, texel 1 index 1, texel 2 index 2.
    uint8_t dxt5[16] = {255, 0, 0x88, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeDxtToRgba(FMT_DXT5, dxt5, 16, 4, 4, rgba));
    EXPECT_EQ(Texel(rgba, 4, 0, 0) & 0xFF, 255u);
    EXPECT_EQ(Texel(rgba, 4, 1, 0) & 0xFF, 0u);
    EXPECT_EQ(Texel(rgba, 4, 2, 0) & 0xFF, 219u);  // (6 * 255 + 1 * 0 + 3) / 7
}

TEST(GLTextureDecodeTest, SmallLevelsAndOtherFormats) {
    std::vector<uint8_t> rgba;
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeDxtToRgba(FMT_DXT1, block, 8, 2, 1, rgba));
    EXPECT_EQ(rgba.size(), 8u);  // a 2 x 1 level keeps only its own texels
    EXPECT_FALSE(DecodeDxtToRgba(FMT_ATI2, block, 8, 4, 4, rgba));
}

}  // namespace gfx_gl_test
