// Tests of the UI colour conversions, clip rectangles and coordinate functions.
#include <gtest/gtest.h>

#include "render/scene/Draw2DRecorder.h"
#include "ui/UIColor.h"
#include "ui/UICoords.h"

namespace UIColorCoordsTestLocal {

TEST(UIColorTest, HsvConversionsAsTheEngineDefinesThem) {
    float h = -1, s = -1, v = -1;
    // Equal channels have no hue of their own, and the expected answer for them is 0.5 rather than
    // 0, with saturation 0 and the value equal to the shared channel.
    RGBToHSV(0.4f, 0.4f, 0.4f, h, s, v);
    EXPECT_FLOAT_EQ(h, 0.5f);
    EXPECT_FLOAT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.4f);

    // Pure red is expected at the upper end of the hue circle, 1.0 and not 0.0, so FromHSV must
    // accept that end when the value is fed back.
    Color::ToHSV(0xFFFF0000u, h, s, v);
    EXPECT_FLOAT_EQ(h, 1.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_EQ(uint32_t(Color::FromHSV(1.0f, 1.0f, 1.0f)), 0xFFFF0000u);

    // Every sector comes back to its colour.
    for (uint32_t c : {0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFF336699u}) {
        Color::ToHSV(c, h, s, v);
        EXPECT_EQ(uint32_t(Color::FromHSV(h, s, v)), c) << std::hex << c;
    }
}

TEST(UIColorTest, AlphaAndBrightness) {
    EXPECT_EQ(uint32_t(Color::MultiplyAlpha(0x80FFFFFFu, 0.5f)), 0x40FFFFFFu);
    // A zero factor clears just the top byte; the colour bytes 0x123456 must survive it.
    EXPECT_EQ(uint32_t(Color::MultiplyAlpha(0xFF123456u, 0.0f)), 0x00123456u);
    // Brightness keeps the alpha byte and clamps the value.
    EXPECT_EQ(uint32_t(Color::AdjustBrightness(0x40800000u, 1.0f)), 0x40FF0000u);
    EXPECT_EQ(uint32_t(Color::AdjustBrightness(0x7FFF0000u, -2.0f)), 0x7F000000u);
    // 0.5 * 255 is 127.5 and the expected byte is 0x80 (128), so truncating after the scaling
    // would fail here.
    EXPECT_EQ(uint32_t(Color::FromVec3({1.0f, 0.5f, 0.0f})), 0xFFFF8000u);
    const Vec3 back = Color::ToVec3(0xFF00FF80u);
    EXPECT_FLOAT_EQ(back.y, 1.0f);
    EXPECT_FLOAT_EQ(back.z, 128.0f / 255.0f);
}

TEST(UIColorTest, RectIntersection) {
    struct Case {
        Rect16 a, b, expected;
    };
    // The four numbers are two corners, not a corner and a size. Rectangles that only touch keep
    // their place with no area, while disjoint ones collapse to all zeros.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},     // disjoint
        {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 10, 10, 10}},  // shared edge: zero height
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},  // shared edge: zero width
        {{2, 2, 4, 4}, {0, 0, 10, 10}, {2, 2, 4, 4}},
    };
    for (const Case& c : cases) {
        // Intersect writes its result into the first argument, so it works on a copy of the
        // constant case.
        Rect16 a = c.a;
        Rect16::Intersect(a, c.b);
        EXPECT_EQ(a, c.expected);
    }
}

TEST(UICoordsTest, ScreenPixelsPointsAndAlignment) {
    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope(recorder);
    // The fraction is dropped before y is flipped: 768 - 20 = 748, whereas flipping 20.2 first and
    // truncating would give 747.
    const Vec2 p = UIToScreenPixel({10.7f, 20.2f});
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 748.0f);

    EXPECT_TRUE(IsPointInRect({10, 10}, {5, 5}, {15, 15}));
    EXPECT_FALSE(IsPointInRect({10, 10}, {5, 5}, {15.5f, 12}));
    // A negative size reaches back from the corner, here from 10 to 5, and the edges count as
    // inside.
    EXPECT_TRUE(IsPointInRect({10, 10}, {-5, -5}, {5, 7}));
    EXPECT_FALSE(IsPointInRect({10, 10}, {-5, -5}, {11, 7}));

    const Vec2 outer{100, 50}, inner{20, 10}, offset{10, 4};
    struct Case {
        int flags;
        Vec2 expected;
    };
    // Right (4) and bottom (0x1000) ignore the offset: 100 - 20 = 80. Centring (2, 0x800) adds
    // half of it: 40 + 10 / 2 = 45. With both bits set, right or bottom wins.
    const Case cases[] = {
        {0, {10, 4}},       {4, {80, 4}},      {2, {45, 4}},       {6, {80, 4}},
        {0x1000, {10, 40}}, {0x800, {10, 22}}, {0x1800, {10, 40}}, {2 | 0x800, {45, 22}},
    };
    for (const Case& c : cases) {
        const Vec2 at = AlignInBox(c.flags, outer, inner, offset);
        EXPECT_EQ(at.x, c.expected.x) << c.flags;
        EXPECT_EQ(at.y, c.expected.y) << c.flags;
    }
}

TEST(Draw2DRecorderTest, RecordsOpacityClipAndMetrics) {
    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope(recorder);
    IDraw2D& draw = GetDraw2D();
    EXPECT_EQ(&draw, &recorder);
    draw.SetPrimitiveOpacity(0.5f);
    draw.SetTextOpacity(0.25f);
    draw.SetPrimitiveClipEnabled(true);
    const Rect16 stored = draw.SetPrimitiveClipRect({-5, 10, 2000, 700});
    EXPECT_EQ(stored, (Rect16{0, 9, 1024, 700}));
    EXPECT_EQ(draw.SetPrimitiveClipRect({2000, 10, 2100, 20}), (Rect16{}));  // off the screen
    // The stored clip is one larger at the top and at the right, so {0, 1, 100, 100} is recorded
    // as {0, 0, 101, 100}.
    draw.SetPrimitiveClipRect({0, 1, 100, 100});
    draw.DrawRect2D({0, 0}, {10, 10}, 0xFF00FF00u);
    draw.DrawText({3.7f, 9.2f}, 0x80FFFFFFu, "hi", String("generic"), 1.0f, 23);
    draw.DrawLineStrip2D(0xFFFFFFFFu, nullptr, 1);  // fewer than two points: nothing
    ASSERT_EQ(recorder.calls.size(), 2u);
    // Primitives and text have separate opacities: 0xFF * 0.5 gives 0x80 here, and 0x80 * 0.25
    // gives 0x20 for the text.
    EXPECT_EQ(recorder.calls[0].colours[0], 0x8000FF00u);
    EXPECT_TRUE(recorder.calls[0].clipEnabled);
    EXPECT_EQ(recorder.calls[0].clip, (Rect16{0, 0, 101, 100}));
    EXPECT_EQ(recorder.calls[1].colours[0], 0x20FFFFFFu);
    EXPECT_EQ(recorder.calls[1].points[0].x, 3.0f);
    EXPECT_EQ(recorder.calls[1].text, "hi");

    EXPECT_EQ(draw.GetFontLineHeight(String("generic")), 16.0f);
    EXPECT_EQ(draw.GetFontMaxAdvance(String("generic")), 8);
    EXPECT_EQ(draw.GetFontLineHeight(String("velmora_17")), 17.0f);
    EXPECT_EQ(draw.GetFontMaxAdvance(String("velmora_17")), 9);
    EXPECT_EQ(draw.GetTextWidth(String("velmora_20"), "abc"), 30.0f);
    recorder.SetCharAdvance('.', 5.0f);
    EXPECT_EQ(draw.GetTextWidth(String("generic"), "a.."), 18.0f);
    EXPECT_EQ(draw.GetTextWidth(String("generic"), ""), 0.0f);
}

}  // namespace UIColorCoordsTestLocal
