// Tests of the colour circle: its two primitive items, ring and square picking, and the hue of greys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlColorCircle.h"

namespace UIControlColorCircleTestLocal {

using EOp = CDraw2DRecorder::EOp;
constexpr float kCircleTestPi = 3.14159265358979f;

// A 200 x 200 circle drawn at the origin: R 100, ring 75..95, square radius 63, dot radius 6.
class UIControlColorCircleTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    Ptr<CUIControlColorCircle> Circle(uint32_t colour) {
        Ptr<CUIControlColorCircle> circle(new CUIControlColorCircle(colour));
        circle->BindValue(&bound);
        bound = colour;
        circle->AddObserver(&log);
        DrawCircle(*circle);
        return circle;
    }
    void DrawCircle(CUIControlColorCircle& circle) {
        recorder.Clear();
        circle.Draw(0.0f, 0.0f, 200.0f, 200.0f, nullptr);
    }
    // A point at a hue angle and a distance from the centre, relative to the control.
    static Vec2 At(float hue, float distance) {
        const float a = 2.0f * kCircleTestPi * hue;
        return {100.0f + distance * std::sin(a), 100.0f + distance * std::cos(a)};
    }
    int Commits() const {
        int n = 0;
        for (const std::string& e : log.events) {
            n += e == "changed:controlColorCircle";
        }
        return n;
    }
    uint32_t bound = 0;
};

TEST_F(UIControlColorCircleTest, DrawsOneTriangleItemAndOneLineItem) {
    Ptr<CUIControlColorCircle> circle = Circle(0xFFFF0000u);
    EXPECT_EQ(circle->radius, 100.0f);
    EXPECT_EQ(circle->squareRadius, 63.0f);
    const auto items = recorder.CallsOf(EOp::PrimitiveItem);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].primitive, uint32_t(EDraw2DPrimitive::Triangles));
    EXPECT_EQ(items[0].points.size(), 124u * 3u);
    EXPECT_EQ(items[1].primitive, uint32_t(EDraw2DPrimitive::Lines));
    EXPECT_EQ(items[1].points.size(), 34u * 2u);
    // The first ring quad starts at table vertex 0, straight down at the inner radius (y flipped).
    EXPECT_EQ(items[0].points[0].x, 100.0f);
    EXPECT_EQ(items[0].points[0].y, 768.0f - 175.0f);
    // Red has hue 1: the square's pure-hue corner points down too; the dot sits on it (saturation 1, value 1).
    const size_t square = 30 * 6;
    EXPECT_EQ(items[0].colours[square], 0xFFFF0000u);
    EXPECT_NEAR(items[0].points[square].y, 768.0f - 163.0f, 1.0f);
    EXPECT_EQ(items[0].colours[square + 1], 0xFFFFFFFFu);
    EXPECT_EQ(items[0].colours[square + 2], 0xFF000000u);
    EXPECT_NEAR(items[0].points[square + 6].y, 768.0f - 163.0f, 1.0f);
    // Value 1 draws the dot's outline in black; the hue indicator's outline is black.
    EXPECT_EQ(items[1].colours[0], 0xFF000000u);
    EXPECT_EQ(items[1].colours.back(), 0xFF000000u);
}

TEST_F(UIControlColorCircleTest, RingDragChangesOnlyTheHue) {
    Ptr<CUIControlColorCircle> circle = Circle(0x40FF8080u);
    EXPECT_TRUE(circle->OnMouseButton(At(1.0f / 3.0f, 85.0f), true));
    EXPECT_EQ(bound, 0x4080FF80u);
    EXPECT_EQ(circle->dragMode, 1);
    // While dragging the hue follows the angle with no radius test.
    EXPECT_TRUE(circle->OnMouseMove(At(2.0f / 3.0f, 10.0f), {0.0f, 0.0f}));
    EXPECT_EQ(bound, 0x408080FFu);
    EXPECT_EQ(Commits(), 2);
    // The centre itself has no angle: the hue stays.
    const float hue = circle->hue;
    circle->OnMouseMove({100.0f, 100.0f}, {0.0f, 0.0f});
    EXPECT_EQ(circle->hue, hue);
    EXPECT_EQ(bound, 0x408080FFu);
    circle->OnMouseButton(At(2.0f / 3.0f, 10.0f), false);
    circle->OnMouseMove(At(0.0f, 85.0f), {0.0f, 0.0f});
    EXPECT_EQ(bound, 0x408080FFu);
    EXPECT_EQ(Commits(), 3);
}

TEST_F(UIControlColorCircleTest, GapBetweenSquareAndRingOnlyEndsTheDrag) {
    Ptr<CUIControlColorCircle> circle = Circle(0xFF804040u);
    circle->OnMouseButton(At(0.5f, 40.0f), true);
    EXPECT_EQ(circle->dragMode, 2);
    const uint32_t picked = bound;
    for (float d : {69.5f, 72.0f, 74.5f, 96.0f}) {
        circle->OnMouseButton(At(0.5f, d), true);
        EXPECT_EQ(circle->dragMode, 0) << d;
        EXPECT_EQ(bound, picked) << d;
    }
    circle->OnMouseMove(At(0.0f, 20.0f), {0.0f, 0.0f});
    EXPECT_EQ(bound, picked);
    EXPECT_EQ(Commits(), 1);
}

TEST_F(UIControlColorCircleTest, PressesBeyondTheSquareCornersClamp) {
    // Hue 1 (red): pure hue down, white right, black up and left.
    struct {
        Vec2 at;
        uint32_t expected;
    } cases[] = {
        {{100.0f, 168.0f}, 0xFFFF0000u},
        {{168.0f, 100.0f}, 0xFFFFFFFFu},
        {{100.0f, 32.0f}, 0xFF000000u},
        {{32.0f, 100.0f}, 0xFF000000u},
    };
    for (const auto& c : cases) {
        Ptr<CUIControlColorCircle> circle = Circle(0xFF804040u);
        EXPECT_TRUE(circle->OnMouseButton(c.at, true));
        EXPECT_EQ(bound, c.expected) << c.at.x << "," << c.at.y;
    }
}

TEST_F(UIControlColorCircleTest, GreyKeepsItsHueUntilTheValueChangesFromOutside) {
    Ptr<CUIControlColorCircle> circle = Circle(0xFF808080u);
    EXPECT_EQ(circle->hue, 0.5f);
    circle->OnMouseButton(At(0.25f, 85.0f), true);
    EXPECT_EQ(bound, 0xFF808080u);
    DrawCircle(*circle);
    EXPECT_NEAR(circle->hue, 0.25f, 1e-4f);
    bound = 0xFF404040u;
    DrawCircle(*circle);
    EXPECT_EQ(circle->hue, 0.5f);
    EXPECT_NEAR(circle->hsvValue, 0.25f, 0.01f);
    // A read-only circle ignores presses.
    circle->SetReadOnly(true);
    EXPECT_FALSE(circle->OnMouseButton(At(0.0f, 85.0f), true));
    EXPECT_EQ(bound, 0xFF404040u);
}

}  // namespace UIControlColorCircleTestLocal
