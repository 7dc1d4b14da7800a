// The demo level built by its own script through the engine calls a level load makes, run for 30 ticks and
// drawn whole on the OpenGL device: geometry, the sun's cascades, both lights, composition, fog, tone mapping; and
// captured at half its size.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "WorldGLFixture.h"
#include "platform/gfx/ImageCodec.h"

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

// Faces that neither the sun nor a lamp reaches show the level's ambient colour times their diffuse colour. The
// same view drawn with the ambient colour black (B) and white (W) gives, where B is black, W - B = the diffuse
// colour past the fog; the level's own ambient colour must then add that colour times the ambient colour.
TEST_F(DemoLevelGLFrame, FacesNoLightReachesShowTheAmbientColour) {
    BuildDemoLevel();
    const gfx_gl_test::Image level = DrawSubmittedFrame();
    const auto drawnWithAmbient = [&](float grey) {
        GetAreaEnvironment().SetAmbientColor(grey, grey, grey);
        SubmitFrame();
        return DrawSubmittedFrame();
    };
    const gfx_gl_test::Image black = drawnWithAmbient(0.0f);
    const gfx_gl_test::Image white = drawnWithAmbient(1.0f);
    ASSERT_EQ(level.width, kWidth);
    ASSERT_EQ(black.width, kWidth);
    ASSERT_EQ(white.width, kWidth);
    // The script's (0.16, 0.17, 0.2), each stored in steps of 1/255; blue is the lowest byte.
    const float ambient[3] = {51.0f / 255.0f, 43.0f / 255.0f, 41.0f / 255.0f};
    const auto channel = [](uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 0xFF); };
    uint32_t unlit = 0;
    uint32_t off = 0;
    for (size_t i = 0; i < level.pixels.size(); ++i) {
        bool dark = true;
        int diffuse = 0;
        for (int c = 0; c < 3; ++c) {
            dark = dark && channel(black.pixels[i], c) <= 1;
            diffuse = std::max(diffuse, channel(white.pixels[i], c) - channel(black.pixels[i], c));
        }
        if (!dark || diffuse < 40) continue;
        ++unlit;
        for (int c = 0; c < 3; ++c) {
            const float expected = ambient[c] * float(channel(white.pixels[i], c) - channel(black.pixels[i], c)) +
                                   channel(black.pixels[i], c);
            off += std::abs(float(channel(level.pixels[i], c)) - expected) > 2.5f ? 1 : 0;
        }
    }
    // The central pillar's face towards the view and the walls in the roof's shadow.
    EXPECT_GT(unlit, 2000u);
    EXPECT_EQ(off, 0u);
    EXPECT_GE(channel(level.At(160, 100), 2), 15) << "the central pillar's face is not black";
}

// Captures at half the frame's size are the frame scaled: a screenshot file and a memory capture (the way save
// thumbnails are taken) each match the frame averaged over its 2 x 2 pixels.
TEST_F(DemoLevelGLFrame, HalfSizeCapturesAreTheFrameScaled) {
    BuildDemoLevel();
    const gfx_gl_test::Image frame = DrawSubmittedFrame();
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    // The share of pixels further than a small rounding from the 2 x 2 mean of the frame.
    const auto mismatch = [&](const gfx::DecodedImage& shot) {
        EXPECT_EQ(shot.width, kWidth / 2);
        EXPECT_EQ(shot.height, kHeight / 2);
        if (shot.width != kWidth / 2 || shot.height != kHeight / 2) return 1.0;
        uint32_t off = 0;
        for (uint32_t y = 0; y < shot.height; ++y) {
            for (uint32_t x = 0; x < shot.width; ++x) {
                const uint8_t* p = &shot.Level(0, 0)[(size_t(y) * shot.width + x) * 4];
                int worst = 0;
                for (int channel = 0; channel < 3; ++channel) {
                    const int shift = 8 * channel;
                    int sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy) {
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += int((frame.At(2 * x + dx, 2 * y + dy) >> shift) & 0xFF);
                    }
                    const int difference = std::abs(int(p[channel]) - (sum + 2) / 4);
                    worst = difference > worst ? difference : worst;
                }
                off += worst > 12 ? 1 : 0;
            }
        }
        return double(off) / double(shot.width * shot.height);
    };

    m_renderer->screenshotFolder = String("shots");
    m_folder.MakeFolder("shots");
    m_renderer->TakeScreenshot(kWidth / 2, kHeight / 2, true, 0, false, 1, 1);
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path("shots"))) file = entry.path().string();
    ASSERT_FALSE(file.empty());
    const std::string png = ReadWhole(file);
    gfx::DecodedImage shot;
    ASSERT_TRUE(gfx::GetImageCodec()->Decode(png.data(), png.size(), 0, &shot));
    EXPECT_LT(mismatch(shot), 0.02);

    // A memory capture draws with the post-processing values captured with its request: the frame's own here.
    const RenderEnvironment& environment = m_renderer->GetDrawingFrameState()->environment;
    std::memcpy(&m_renderer->captureParameters[0], environment.postGroupA, sizeof(float) * 6);
    std::memcpy(&m_renderer->captureParameters[6], environment.postGroupB, sizeof(float) * 6);
    std::memcpy(&m_renderer->captureParameters[12], environment.postGroupC, sizeof(float) * 5);
    m_renderer->TakeScreenshot(kWidth / 2, kHeight / 2, false, 0, false, 1, 1);
    ASSERT_TRUE(m_renderer->captureReady);
    gfx::DecodedImage thumbnail;
    ASSERT_TRUE(
        gfx::GetImageCodec()->Decode(m_renderer->heldCapture.Data(), m_renderer->heldCapture.Count(), 0, &thumbnail));
    EXPECT_LT(mismatch(thumbnail), 0.02);
}

// The shadow maps keep their depth between frames and draw again only where a caster moved: the frame after a
// caster of both maps moved is the very frame that drawing both maps whole gives, and not the frame before.
TEST_F(DemoLevelGLFrame, AMovedCasterRedrawsItsShadowsAsAWholeMapWould) {
    BuildDemoLevel();
    const gfx_gl_test::Image before = DrawSubmittedFrame();
    ASSERT_EQ(before.width, kWidth);
    // The smallest caster of each map, moved along x by more than its size: its transform's translation and its
    // box (the room's walls span whole viewports; a small caster's old and new footprints do not meet).
    RenderFrameState& frame = *m_renderer->GetDrawingFrameState();
    uint32_t moved = 0;
    for (uint32_t list : {uint32_t(RENDER_LIST_SUN_SHADOWS), uint32_t(RENDER_LIST_LOCAL_SHADOWS)}) {
        RenderItem* smallest = nullptr;
        RenderConstantBlock* transform = nullptr;
        float smallestSize = 0.0f;
        for (RenderItem& item : frame.items) {
            if (item.list != list || !(item.flags & RenderItem::FLAG_CULL)) continue;
            const float size = item.boundsMax[0] - item.boundsMin[0] + item.boundsMax[1] - item.boundsMin[1];
            for (uint32_t i = item.vertexConstants; i != 0 && i < frame.constantLists.Count(); ++i) {
                const uint32_t block = frame.constantLists[i];
                if (block == 0) break;
                RenderConstantBlock& b = frame.constantBlocks[block];
                if (b.registerIndex == 16 && b.count >= 3 && (!smallest || size < smallestSize)) {
                    smallest = &item;
                    transform = &b;
                    smallestSize = size;
                }
            }
        }
        ASSERT_NE(smallest, nullptr);
        const float step = smallest->boundsMax[0] - smallest->boundsMin[0] + 0.25f;
        frame.constantPool[transform->first].v[3] += step;
        smallest->boundsMin[0] += step;
        smallest->boundsMax[0] += step;
        ++moved;
    }
    ASSERT_EQ(moved, 2u);
    const gfx_gl_test::Image after = DrawSubmittedFrame();
    m_renderer->sunShadowCache.Invalidate();
    m_renderer->localShadowCache.Invalidate();
    const gfx_gl_test::Image whole = DrawSubmittedFrame();
    ASSERT_EQ(after.pixels.size(), whole.pixels.size());
    size_t differ = 0;
    for (size_t i = 0; i < whole.pixels.size(); ++i) differ += after.pixels[i] != whole.pixels[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(before.pixels, after.pixels) << "the shadows moved";
}
