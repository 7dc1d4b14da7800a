// The demo level built by its own script through the engine calls a level load makes, run for 30 ticks and
// drawn whole on the OpenGL device: geometry, the sun's cascades, both lights, composition, fog, tone mapping.
#include "WorldGLFixture.h"

using DemoLevelGLFrame = WorldGLFixture;

TEST_F(DemoLevelGLFrame, TheWholeLevelMatchesItsGoldenFrame) {
    BuildDemoLevel();
    // Both lights of the script, the point light casting its cube shadow.
    ASSERT_EQ(Frame()->lights.Count(), 2u);
    EXPECT_EQ(Frame()->lights[0].castsShadow + Frame()->lights[1].castsShadow, 1);
    const gfx_gl_test::Image image = DrawSubmittedFrame();
    ASSERT_EQ(image.width, kWidth);
    EXPECT_TRUE(gfx_gl_test::MatchesGolden(image, "demo_level"));
    // The sun's patch through the opening is far brighter than the floor in the roof's shadow; the point light
    // is warm by the crate, the spot cool on the floor in front.
    const auto channel = [&](uint32_t x, uint32_t y, int shift) { return int((image.At(x, y) >> shift) & 0xFF); };
    EXPECT_GT(channel(213, 110, 8), 4 * channel(100, 150, 8));
    EXPECT_GT(channel(120, 100, 16), channel(120, 100, 0) + 40);
    EXPECT_GT(channel(250, 165, 0), channel(250, 165, 16) + 15);
    // Every pixel drawn: the room fills the view and nothing of the clear colour is left.
    uint32_t magenta = 0;
    for (uint32_t p : image.pixels) magenta += gfx_gl_test::ChannelDifference(p, 0xFFFF00FFu) <= 2;
    EXPECT_EQ(magenta, 0u);
}
