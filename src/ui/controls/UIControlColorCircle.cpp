// The colour circle: its ring table, its triangle and line items, and the ring and square picking.
#include "ui/controls/UIControlColorCircle.h"

#include <algorithm>
#include <cmath>

#include "ui/UICoords.h"
#include "ui/UIStrings.h"

namespace UIControlColorCircleLocal {

// Edits a packed colour through three floats, hue, saturation and value, which hold more than the
// rounded bytes can. lastColour links the two forms: Draw derives the floats again only when the
// value differs from it. Arrange turns the available size into radii, and Draw repeats that and
// stores the half sizes, so the mouse handlers need a draw before their positions mean anything. A
// press picks ring or square, moves continue in that mode, and each pick goes through StoreColour.
constexpr float kCirclePi = 3.14159265358979f;
constexpr float kCircleSqrt2 = 1.41421f;
constexpr int kCircleFanSegments = 30;
// The triangle item is sized for four times the ring's vertex count; the tail not drawn is degenerate.
constexpr uint32_t kCircleTriangles = 4 * 31;
constexpr uint32_t kCircleLines = 31 + 3;

float CircleClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Appends converted vertices to an array owned by the caller. Add checks no bounds, so the array
// must be sized for everything Draw puts in.
struct CCircleItems {
    Draw2DVertex* out;
    uint32_t count;
    void Add(Vec2 uiPoint, uint32_t colour) {
        const Vec2 p = UIToScreenPixel(uiPoint);
        out[count++] = Draw2DVertex{p.x, p.y, colour};
    }
};

// A point at an angle (from the downward axis towards +x) and a radius around the centre.
Vec2 CirclePolar(Vec2 centre, float angle, float r) {
    return {centre.x + r * std::sin(angle), centre.y + r * std::cos(angle)};
}

}  // namespace UIControlColorCircleLocal

CUIControlColorCircle::CUIControlColorCircle(uint32_t colour) : CUIControl(kUIValueUInt) {
    using namespace UIControlColorCircleLocal;
    *value.uintValue = colour;
    Color::ToHSV(colour, hue, saturation, hsvValue);
    lastColour = colour;
    ring.Resize(uint32_t(segments));
    // Of the 31 entries 30 are distinct, 12 degrees apart; the last copies the first, so Draw
    // closes the ring by joining neighbours without wrapping the index.
    const int n = segments - 1;
    for (int i = 0; i < n; ++i) {
        const float a = float(i) * 2.0f * kCirclePi / float(n);
        CRingVertex& v = ring[uint32_t(i)];
        v.x = std::sin(a);
        v.y = std::cos(a);
        v.colour = Color::FromHSV(float(i) / float(segments), 1.0f, 1.0f);
    }
    ring[uint32_t(n)] = ring[0];
}

String CUIControlColorCircle::GetTypeName() { return g_strControlColorCircle; }

void CUIControlColorCircle::SetHSV(float newHue, float newSaturation, float newValue, uint32_t colour) {
    hue = newHue;
    saturation = newSaturation;
    hsvValue = newValue;
    lastColour = colour;
    // Handing the control its own colour back updates the floats but commits nothing, which stops
    // an echo between two linked controls.
    if (GetValueAsUInt() != colour && value.uintValue) {
        *value.uintValue = colour;
        CommitValue();
    }
}

bool CUIControlColorCircle::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    const float fh = GetDraw2D().GetFontLineHeight(GetFontName());
    preferredSize = {10.0f * fh, 10.0f * fh};
    minimumSize = {6.0f * fh, 6.0f * fh};
    return true;
}

bool CUIControlColorCircle::Arrange(const Vec2& available) {
    if (!CUIItem::Arrange(available)) {
        return false;
    }
    // For an area of 200 by 200 the ring runs from 75 to 95 and the square's corners lie at 63.
    // The dot on a corner reaches 63 + 6 = 69, just inside the hue indicator, which starts at 70.
    radius = 0.5f * std::min(available.x, available.y);
    ringOuter = 0.95f * radius;
    ringInner = 0.75f * radius;
    indicatorInner = 0.7f * radius;
    squareRadius = 0.7f * radius - 7.0f;
    dotRadius = 6.0f;
    return true;
}

void CUIControlColorCircle::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlColorCircleLocal;
    // Recomputes the radii for the size really drawn, so picture and hit tests agree.
    Arrange({w, h});
    CUIItem::Draw(x, y, w, h, clip);
    PullBoundValue();
    halfWidth = w * 0.5f;
    halfHeight = h * 0.5f;
    const Vec2 centre{x + halfWidth, y + halfHeight};
    const uint32_t current = GetValueAsUInt();
    if (current != lastColour) {
        Color::ToHSV(current, hue, saturation, hsvValue);
        lastColour = current;
    }
    IDraw2D& draw = GetDraw2D();
    if (focused) {
        const uint32_t c = GetSkinValue(g_strSkinFocus);
        draw.DrawRectOutline2D(UIToScreenPixel({centre.x - radius, centre.y - radius}),
                               UIToScreenPixel({centre.x + radius, centre.y + radius}), c, c, c, c, kDraw2DDefaultList);
    }

    // With 31 ring entries Draw adds 180 vertices for the ring, 6 for the square, 90 for the dot
    // and 6 for the indicator: 282 of the 372 available. Each further ring entry costs 6 more.
    Draw2DVertex triangles[kCircleTriangles * 3];
    CCircleItems tri{triangles, 0};
    // The ring: one quad per segment between neighbouring table vertices.
    for (int i = 1; i < segments; ++i) {
        const CRingVertex& a = ring[uint32_t(i - 1)];
        const CRingVertex& b = ring[uint32_t(i)];
        const Vec2 ai{centre.x + a.x * ringInner, centre.y + a.y * ringInner};
        const Vec2 ao{centre.x + a.x * ringOuter, centre.y + a.y * ringOuter};
        const Vec2 bi{centre.x + b.x * ringInner, centre.y + b.y * ringInner};
        const Vec2 bo{centre.x + b.x * ringOuter, centre.y + b.y * ringOuter};
        tri.Add(ai, a.colour);
        tri.Add(ao, a.colour);
        tri.Add(bo, b.colour);
        tri.Add(ai, a.colour);
        tri.Add(bo, b.colour);
        tri.Add(bi, b.colour);
    }
    // The square, its first corner on the pure hue.
    const float hueAngle = 2.0f * kCirclePi * hue;
    // Going round, the corners are full colour, white, black and black again, so blending across
    // them shows saturation along one side and value along the other.
    const uint32_t cornerColours[4] = {Color::FromHSV(hue, 1.0f, 1.0f), Color::FromHSV(hue, 0.0f, 1.0f),
                                       Color::FromHSV(hue, 0.0f, 0.0f), Color::FromHSV(hue, 1.0f, 0.0f)};
    Vec2 corners[4];
    for (int k = 0; k < 4; ++k) {
        // squareRadius runs from centre to corner, so the side of the square is squareRadius times
        // the root of two.
        corners[k] = CirclePolar(centre, hueAngle + float(k) * kCirclePi * 0.5f, squareRadius);
    }
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) {
        tri.Add(corners[k], cornerColours[k]);
    }
    // The saturation/value point.
    const float s = (saturation - 0.5f) * squareRadius * kCircleSqrt2;
    const float v = (hsvValue - 0.5f) * squareRadius * kCircleSqrt2;
    const float t = kCirclePi * 0.25f - hueAngle;
    const Vec2 dot{centre.x + v * std::cos(t) - s * std::sin(t), centre.y + s * std::cos(t) + v * std::sin(t)};
    // The dot is drawn opaque even when the edited colour is transparent.
    const uint32_t dotColour = current | 0xFF000000u;
    for (int i = 0; i < kCircleFanSegments; ++i) {
        const float a0 = float(i) * 2.0f * kCirclePi / float(kCircleFanSegments);
        const float a1 = float(i + 1) * 2.0f * kCirclePi / float(kCircleFanSegments);
        tri.Add(dot, dotColour);
        tri.Add(CirclePolar(dot, a0, dotRadius), dotColour);
        tri.Add(CirclePolar(dot, a1, dotRadius), dotColour);
    }
    // The hue indicator across the ring.
    const uint32_t pure = cornerColours[0];
    // Covers 0.1 radians to each side of the hue and sticks out beyond both edges of the ring.
    const Vec2 quad[4] = {CirclePolar(centre, hueAngle - 0.1f, indicatorInner),
                          CirclePolar(centre, hueAngle - 0.1f, radius), CirclePolar(centre, hueAngle + 0.1f, radius),
                          CirclePolar(centre, hueAngle + 0.1f, indicatorInner)};
    for (int k : order) {
        tri.Add(quad[k], pure);
    }
    // Repeating one vertex fills the array with triangles of no area, so the item has the same
    // vertex count on each draw.
    const Draw2DVertex last = triangles[tri.count - 1];
    while (tri.count < kCircleTriangles * 3) {
        triangles[tri.count++] = last;
    }
    draw.DrawPrimitiveItem2D(EDraw2DPrimitive::Triangles, triangles, tri.count, kDraw2DDefaultList);

    // Four indicator edges and 30 dot segments make 34 lines, which fill this array exactly;
    // another line needs a larger kCircleLines.
    Draw2DVertex lines[kCircleLines * 2];
    CCircleItems line{lines, 0};
    for (int k = 0; k < 4; ++k) {
        line.Add(quad[k], 0xFF000000u);
        line.Add(quad[(k + 1) % 4], 0xFF000000u);
    }
    // A dark outline on bright colours and a white one on dark colours keep the dot visible.
    const uint32_t ringColour = hsvValue > 0.6f ? 0xFF000000u : 0xFFFFFFFFu;
    for (int i = 0; i < kCircleFanSegments; ++i) {
        const float a0 = float(i) * 2.0f * kCirclePi / float(kCircleFanSegments);
        const float a1 = float(i + 1) * 2.0f * kCirclePi / float(kCircleFanSegments);
        line.Add(CirclePolar(dot, a0, dotRadius), ringColour);
        line.Add(CirclePolar(dot, a1, dotRadius), ringColour);
    }
    draw.DrawPrimitiveItem2D(EDraw2DPrimitive::Lines, lines, line.count, kDraw2DDefaultList);
}

float CUIControlColorCircle::HueAt(float dx, float dy) const {
    using namespace UIControlColorCircleLocal;
    if (dx == 0.0f && dy == 0.0f) {
        return hue;
    }
    // The angle starts at straight down and grows towards +x, as in CirclePolar. The arctangent
    // covers only half a turn, so points above the centre get half a turn added and the others a
    // full one, which keeps the sum positive. Straight right gives 1.25 turns and wraps to 0.25;
    // straight up gives 0.5.
    const float turns = (std::atan(dx / dy) + (dy < 0.0f ? kCirclePi : 2.0f * kCirclePi)) / (2.0f * kCirclePi);
    return turns - std::floor(turns);
}

void CUIControlColorCircle::PickSquare(float dx, float dy) {
    using namespace UIControlColorCircleLocal;
    // Undoes the rotation with which Draw places the dot. At hue 0.125 the angle is 0, so dx alone
    // sets value and dy alone saturation: with squareRadius 63, a dx of 22.3 gives a value of
    // 0.75. Clamping holds a drag that leaves the square at its edge.
    const float p = 2.0f * kCirclePi * hue - kCirclePi * 0.25f;
    const float k = 1.0f / (squareRadius * kCircleSqrt2);
    hsvValue = CircleClamp01(k * (dx * std::cos(p) - dy * std::sin(p)) + 0.5f);
    saturation = CircleClamp01(k * (dx * std::sin(p) + dy * std::cos(p)) + 0.5f);
}

void CUIControlColorCircle::StoreColour() {
    const uint32_t alpha = GetValueAsUInt() & 0xFF000000u;
    const uint32_t colour = alpha | (uint32_t(Color::FromHSV(hue, saturation, hsvValue)) & 0x00FFFFFFu);
    if (value.uintValue) {
        *value.uintValue = colour;
    }
    // Set before the commit so that the next draw keeps the exact floats. Deriving them from
    // black, for instance, would lose hue and saturation.
    lastColour = colour;
    CommitValue();
}

bool CUIControlColorCircle::OnMouseButton(Vec2 position, bool pressed) {
    CUIControl::OnMouseButton(position, pressed);
    if (readOnly) {
        return false;
    }
    // Cleared on each button event that gets this far, so a release ends the drag and a press has
    // to choose its mode anew.
    dragMode = 0;
    if (!pressed) {
        return true;
    }
    const float dx = position.x - halfWidth;
    const float dy = position.y - halfHeight;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= ringInner && d <= ringOuter) {
        hue = HueAt(dx, dy);
        dragMode = 1;
    } else if (d <= squareRadius + dotRadius) {
        PickSquare(dx, dy);
        dragMode = 2;
    } else {
        return true;
    }
    StoreColour();
    return true;
}

bool CUIControlColorCircle::OnMouseMove(Vec2 position, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(position, offsetFromPress);
    const float dx = position.x - halfWidth;
    const float dy = position.y - halfHeight;
    // The mode from the press decides, not the current distance, so a hue drag goes on when the
    // pointer strays off the ring.
    if (dragMode == 1) {
        hue = HueAt(dx, dy);
    } else if (dragMode == 2) {
        PickSquare(dx, dy);
    } else {
        return true;
    }
    StoreColour();
    return true;
}
