// Golden frames of the OpenGL device: clears, textured quads, targets, copies, culling and instancing.
#include <cstring>

#include "GLTestDevice.h"

namespace gfx_gl_test {

using namespace gfx;

TEST_F(GLDeviceTest, ClearFillsOnlyTheViewport) {
    ASSERT_EQ(device_->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0), kOk);
    Viewport vp;
    vp.x = 8;
    vp.y = 4;
    vp.width = 20;
    vp.height = 30;
    device_->SetViewport(&vp);
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), kOk);
    const Image image = ReadBackBuffer();
    ASSERT_EQ(image.width, kWidth);
    EXPECT_EQ(image.At(8, 4), 0xFFFF0000u);    // the viewport's top-left pixel: rows count from the top
    EXPECT_EQ(image.At(27, 33), 0xFFFF0000u);  // its bottom-right pixel
    EXPECT_EQ(image.At(7, 4), 0xFF202020u);
    EXPECT_EQ(image.At(28, 33), 0xFF202020u);
    EXPECT_EQ(image.At(8, 34), 0xFF202020u);
    EXPECT_TRUE(MatchesGolden(image, "clear_viewport"));
}

// A quad from pixel 10 to 20 covers exactly pixels 10-19, and texture coordinates at texel centres sample
// those centres: linear filtering returns each texel (to within one step) unblended with its neighbours.
TEST_F(GLDeviceTest, QuadIsPixelExactAndSamplesTexelCentres) {
    uint32_t texels[10 * 10];
    for (uint32_t i = 0; i < 100; ++i) {
        texels[i] = 0xFF000000u | ((i * 37u) & 0xFF) << 16 | ((i * 11u) & 0xFF) << 8 | (255 - i);
    }
    ITexture* texture = MakeTexture(10, 10, FMT_A8R8G8B8, texels, 40);
    ASSERT_NE(texture, nullptr);
    device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device_->SetTexture(0, texture);
    device_->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    device_->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    UseShaders(TextureShader());
    DrawQuad(10.0f, 10.0f, 20.0f, 20.0f, 0xFFFFFFFFu, 0.0f, 0.05f, 0.05f, 1.05f, 1.05f);
    const Image image = ReadBackBuffer();
    for (uint32_t y = 9; y <= 20; ++y) {
        for (uint32_t x = 9; x <= 20; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            const uint32_t want = inside ? texels[(y - 10) * 10 + (x - 10)] : 0xFF000000u;
            // Within one step: the fill-rule nudge moves rows by 1/256 of a pixel.
            ASSERT_LE(ChannelDifference(image.At(x, y), want), 1) << "pixel " << x << ", " << y;
        }
    }
    EXPECT_TRUE(MatchesGolden(image, "textured_quad"));
}

}  // namespace gfx_gl_test
