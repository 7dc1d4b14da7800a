// The colour curve and the indicator strip: evaluation, layout, strips with handles and "HDR" labels,
// picking, dragging, adding and deleting keys, and the dialogs' answers.
#include "ui/controls/UIControlColorCurve.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIDialogColor.h"
#include "ui/controls/UIDialogValue.h"

namespace UIControlColorCurveLocal {

// Draws and edits keys on a 0..1 axis in two controls: a gradient with an alpha band above a
// colour band, and a strip of position markers. Drawing stores the origin, the size and the
// handles' hit rectangles, and the mouse and key handlers work against those stored numbers, so
// input follows the layout of the last draw. A press keeps the picked key in selectedPoint and its
// id in selectedId, and dragging, deleting and the dialogs then act on that key. DrawStrip sorts
// the gradient's lists, and Evaluate depends on that order. Dialog answers are written straight
// into the selected key.
constexpr int kCurveKeyDelete = 141;
constexpr uint32_t kCurveLabelColour = 0xFFFFFFFFu;

// Counts up across all curve controls and is not reset per control, so ids do not repeat between
// two curves or between alpha and colour keys. Ids start at 0, which leaves -1 free as the
// selectedId that matches no handle.
int32_t g_nextCurvePointId = 0;
int32_t g_nextIndicatorPointId = 0;

// The outline of a handle with its base at (x, y): a square of side m and a tip s below the base, or mirrored
// upwards (tip at y). Returns the hit rectangle (first point, third point - first point).
void CurveHandleOutline(float x, float y, float m, float s, bool up, Vec2 out[5]) {
    // With m = 8 and s = 12 at (100, 50) the points are (96, 50), (104, 50), (104, 58), (100, 62),
    // (96, 58). Mirrored they are (96, 62), (104, 62), (104, 54), (100, 50), (96, 54). Both
    // DrawPoint methods take points 0 and 2 as opposite corners of the square, so the order
    // matters; for an upward handle the extent is (8, -8).
    const Vec2 down[5] = {
        {x - m / 2.0f, y}, {x + m / 2.0f, y}, {x + m / 2.0f, y + m}, {x, y + s}, {x - m / 2.0f, y + m}};
    for (int i = 0; i < 5; ++i) {
        out[i] = up ? Vec2{down[i].x, y + s - (down[i].y - y)} : down[i];
    }
}

void CurveDrawHandle(IDraw2D& draw, const Vec2 outline[5], uint32_t colour) {
    Vec2 segments[8];
    // Each segment carries both of its ends, so the inner outline points are written twice:
    // segment 1 is points 1 and 2, segment 2 is points 2 and 3.
    for (int i = 0; i < 4; ++i) {
        segments[2 * i] = UIToScreenPixel(outline[i]);
        segments[2 * i + 1] = UIToScreenPixel(outline[i + 1]);
    }
    draw.DrawPolyline2D(segments, 4, colour, true);
}

// The id breaks ties, so keys at one position stand in the order of their creation and do not swap
// from draw to draw. That order also decides which of them Evaluate meets first.
bool CurveKeyBefore(const Ptr<CUIControlColorCurve::CControlPoint>& a,
                    const Ptr<CUIControlColorCurve::CControlPoint>& b) {
    if (a->position != b->position) {
        return a->position < b->position;
    }
    return a->id < b->id;
}

// (v, v, v, 1) for an alpha key, (r, g, b, 1) clamped for a colour key.
uint32_t CurveDisplayColour(const CUIControlColorCurve::CControlPoint& p) {
    if (p.kind == 1) {
        return Vec4{p.value.x, p.value.x, p.value.x, 1.0f}.ToARGB();
    }
    return Vec4{p.value.x, p.value.y, p.value.z, 1.0f}.ToARGB();
}

// The first point of the list whose handle holds the pointer becomes the selection, with the pointer's distance
// from the handle's centre; false (nothing changed) when no handle holds it.
template <typename TPointList, typename TPointPtr>
bool CurvePickPoint(const TPointList& list, Vec2 pointer, TPointPtr& selected, float& dragOffset) {
    // Where handles overlap, the earlier list entry wins. The rectangle covers the square part of
    // a handle and not its tip, and a point that has not been drawn yet still has the empty
    // rectangle at (0, 0).
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const auto& point = *list[i];
        if (IsPointInRect(point.hitOrigin, point.hitExtent, pointer)) {
            selected = list[i];
            // Kept so that the handle does not jump under the pointer when a drag starts. A handle
            // centred on x = 100 with m = 8 has its origin at 96; a press at 103 gives 103 - 96 -
            // 4 = 3.
            dragOffset = pointer.x - point.hitOrigin.x - point.hitExtent.x / 2.0f;
            return true;
        }
    }
    return false;
}

// The position the pointer drags a picked handle to; false (position kept) when the strip has no width.
bool CurveDraggedPosition(float originX, float width, float margin, float dragOffset, float& position) {
    const float span = width - 2.0f * margin;
    if (span <= 0.0f) {
        return false;
    }
    // Inverse of the placement in the draw code, where x = origin + margin + span * position. With
    // origin 10, width 212, margin 6 and offset 3, a pointer at 119 gives (119 - 3 - 10 - 6) / 200
    // = 0.5. Beyond the ends the key stops at 0 or 1.
    position = std::clamp((GetUIMousePosition().x - dragOffset - originX - margin) / span, 0.0f, 1.0f);
    return true;
}

}  // namespace UIControlColorCurveLocal

// --- Colour curve ---

CUIControlColorCurve::CUIControlColorCurve(float handle, float vertical, float horizontal)
    : CUIControl(kUIValueNone), handleSize(handle), verticalMargin(vertical), horizontalMargin(horizontal) {}

CUIControlColorCurve::~CUIControlColorCurve() = default;

void CUIControlColorCurve::ClearContent() {
    CUIItem::Detach();
    colourKeys.Clear();
    alphaKeys.Clear();
}

// Any kind other than 1 lands in the colour list. The position is clamped but the value is not, so
// colours above 1 survive. Neither the selection nor the changed flag is touched; the caller sets
// changed where the key comes from an edit.
Ptr<CUIControlColorCurve::CControlPoint> CUIControlColorCurve::AddKey(int32_t kind, float position, Vec3 value) {
    Ptr<CControlPoint> point(new CControlPoint());
    point->id = UIControlColorCurveLocal::g_nextCurvePointId++;
    point->kind = kind;
    point->position = std::clamp(position, 0.0f, 1.0f);
    point->value = value;
    (kind == 1 ? alphaKeys : colourKeys).Add(point);
    return point;
}

Vec3 CUIControlColorCurve::Evaluate(const TPoints& keys, float t) {
    const uint32_t n = keys.Count();
    // An empty list counts as white, which for alpha keys means an alpha of 1. The first key added
    // on an empty strip by double click therefore starts with that value.
    if (n == 0) {
        return {1.0f, 1.0f, 1.0f};
    }
    if (n == 1) {
        return keys[0]->value;
    }
    // Left of the first key its value holds, and likewise right of the last one. A key exactly at
    // 0 or 1 needs no such case, because the pairs below reach that end themselves.
    if (keys[0]->position > 0.0f && t <= keys[0]->position) {
        return keys[0]->value;
    }
    if (keys[n - 1]->position < 1.0f && t >= keys[n - 1]->position) {
        return keys[n - 1]->value;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const CControlPoint& a = *keys[i];
        const CControlPoint& b = *keys[i + 1];
        // Both ends are inclusive, so a t that falls on an inner key is taken by the pair to its
        // left with f = 1, which is that key's own value. For keys at 0.25 and 0.75, t = 0.4 gives
        // f = 0.15 / 0.5 = 0.3.
        if (a.position <= t && t <= b.position) {
            const float span = b.position - a.position;
            // In a sorted list this is met when the first two keys both stand at 0 and t is 0.
            // Elsewhere a t on a doubled position is answered earlier, by the first-key test or by
            // the pair to the left.
            if (span <= 0.0f) {
                // Two keys at one place: the left one's value, not a division by zero.
                return a.value;
            }
            const float f = (t - a.position) / span;
            return {a.value.x + (b.value.x - a.value.x) * f, a.value.y + (b.value.y - a.value.y) * f,
                    a.value.z + (b.value.z - a.value.z) * f};
        }
    }
    // Reached when no pair encloses t, for example t = -0.1 with the first key at 0, or a t that
    // is not a number.
    return {0.0f, 0.0f, 0.0f};
}

bool CUIControlColorCurve::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float cw = float(draw.GetFontMaxAdvance(font));
    const float lh = draw.GetFontLineHeight(font);
    // Room for two bands and their handles. With verticalMargin 12 and a line height of 14 this is
    // 54, from which Draw derives a band height of (54 - 24 - 4) / 2 = 13.
    const float height = 2.0f * (verticalMargin + lh + 1.0f);
    preferredSize = {30.0f * cw, height};
    minimumSize = {10.0f * cw, height};
    return true;
}

void CUIControlColorCurve::DrawPoint(float x, float y, CControlPoint& point, bool up, uint32_t fill) {
    using namespace UIControlColorCurveLocal;
    IDraw2D& draw = GetDraw2D();
    Vec2 outline[5];
    CurveHandleOutline(x, y, handleSize, verticalMargin, up, outline);
    // Picking and the double click test read this rectangle, so it has to be stored on each draw,
    // after the key's position or the control's place may have changed.
    point.hitOrigin = outline[0];
    point.hitExtent = {outline[2].x - outline[0].x, outline[2].y - outline[0].y};
    CurveDrawHandle(draw, outline, GetSkinValue(point.id == selectedId ? g_strSkinPrimary : g_strSkinPrimaryRO));
    const float m = handleSize;
    if (up) {
        // The mirrored square lies at the far end from the tip: with verticalMargin 12 and m = 8
        // the fill runs between y + 11 and y + 5, inside the outline.
        draw.DrawRect2D(UIToScreenPixel({x - m / 2.0f + 2.0f, y + verticalMargin - 1.0f}),
                        UIToScreenPixel({x + m / 2.0f - 1.0f, y + verticalMargin - m + 1.0f}), fill);
    } else {
        draw.DrawRect2D(UIToScreenPixel({x - m / 2.0f + 2.0f, y + 2.0f}), UIToScreenPixel({x + m / 2.0f - 1.0f, y + m}),
                        fill);
    }
}

void CUIControlColorCurve::DrawStrip(TPoints& keys, float top, float handleY, bool up,
                                     TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>>* labels) {
    using namespace UIControlColorCurveLocal;
    if (keys.IsEmpty()) {
        return;
    }
    // Sorts the member list in place, so an index into it does not outlast a draw. The selection
    // is held by pointer and id for that reason, and a key dragged past its neighbour changes
    // place here.
    std::stable_sort(keys.Data(), keys.Data() + keys.Count(), CurveKeyBefore);
    IDraw2D& draw = GetDraw2D();
    const float X = drawOrigin.x;
    const float Y = drawOrigin.y;
    const float W = drawSize.x;
    const float P = horizontalMargin;
    // Must stay the same formula as g in Draw and OnKey, or the bands, their frames and the double
    // click areas drift apart. It reads drawSize, which Draw sets before calling this.
    const float g = (drawSize.y - 2.0f * verticalMargin - 4.0f) / 2.0f;
    auto handle = [&](float x, CControlPoint& key) {
        DrawPoint(X + x, handleY, key, up, CurveDisplayColour(key));
        // Only the colour strip passes a label list. A single component above 1 is enough, since
        // the fill colour is clamped and would not show the excess.
        if (labels && (key.value.x > 1.0f || key.value.y > 1.0f || key.value.z > 1.0f)) {
            labels->Add({X + x, handleY});
        }
    };
    float previousX = P;
    uint32_t previousColour = CurveDisplayColour(*keys[0]);
    uint32_t start = 0;
    // An exact comparison works because positions are clamped, so a key pushed to the left end
    // holds exactly 0. It gets its handle only, as a band from P to P would have no width.
    if (keys[0]->position == 0.0f) {
        handle(P, *keys[0]);
        start = 1;
    }
    for (uint32_t i = start; i < keys.Count(); ++i) {
        CControlPoint& key = *keys[i];
        const float x = P + (W - 2.0f * P) * key.position;
        const uint32_t colour = CurveDisplayColour(key);
        // For a first key not at 0 both colours are the same, so the stretch to its left is flat,
        // as in Evaluate. With W = 212, P = 6 and a first key at 0.25, it runs from 6 to 56 and
        // the next gradient starts there.
        draw.DrawHorizontalGradientRect2D(UIToScreenPixel({X + previousX, Y + top + 1.0f}),
                                          UIToScreenPixel({X + x, Y + top + g}), previousColour, colour);
        handle(x, key);
        previousX = x;
        previousColour = colour;
    }
    // Fills from the last key to the right margin with that key's colour; a key at 1 already
    // reaches the margin.
    if (previousX < W - P) {
        draw.DrawRect2D(UIToScreenPixel({X + previousX, Y + top + 1.0f}), UIToScreenPixel({X + W - P, Y + top + g}),
                        previousColour);
    }
}

void CUIControlColorCurve::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlColorCurveLocal;
    CUIItem::Draw(x, y, w, h, clip);
    Arrange({w, h});
    drawOrigin = {x, y};
    drawSize = {w, h};
    const float S = verticalMargin;
    const float P = horizontalMargin;
    // For h = 54 and S = 12: g = 13, a = 13 and c = 28, so the alpha band spans y + 13 to y + 26
    // and the colour band y + 28 to y + 41. The alpha handles hang from y; the colour handles have
    // their tips at y + 42 and their bases at y + 54, the lower edge.
    const float g = (h - 2.0f * S - 4.0f) / 2.0f;
    const float a = S + 1.0f;
    const float c = S + g + 3.0f;
    DrawStrip(alphaKeys, a, y, false, nullptr);
    TDynArray<Vec2, TaggedAllocator<MEMTAG_DYNARRAY>> labels;
    labels.Reserve(colourKeys.Count());
    DrawStrip(colourKeys, c, y + c + g + 1.0f, true, &labels);

    IDraw2D& draw = GetDraw2D();
    const String labelFont("generic");
    const float labelWidth = draw.GetTextWidth(labelFont, "HDR");
    // The labels wait until both strips are finished, so that no later band or handle covers them.
    // Each is centred on its key's x.
    for (uint32_t i = 0; i < labels.Count(); ++i) {
        draw.DrawText(UIToScreenPixel({labels[i].x - labelWidth / 2.0f, labels[i].y - (S - 2.0f)}), kCurveLabelColour,
                      "HDR", labelFont, 1.0f, kDraw2DDefaultList);
    }
    const uint32_t outline = GetSkinValue(g_strSkinPrimary);
    draw.DrawRectOutline2D(UIToScreenPixel({x + P, y + a}), UIToScreenPixel({x + w - P, y + a + g}), outline, outline,
                           outline, outline, kDraw2DDefaultList);
    draw.DrawRectOutline2D(UIToScreenPixel({x + P, y + c}), UIToScreenPixel({x + w - P, y + c + g}), outline, outline,
                           outline, outline, kDraw2DDefaultList);
}

bool CUIControlColorCurve::OnMouseButton(Vec2 position, bool pressed) {
    using namespace UIControlColorCurveLocal;
    CUIControl::OnMouseButton(position, pressed);
    // Any button event ends a running drag; only a press that hits a handle starts a new one
    // further down.
    dragging = false;
    if (!pressed) {
        return false;
    }
    // The old selection goes before picking, so a press beside all handles deselects.
    selectedPoint.Release();
    selectedId = -1;
    const Vec2 pointer = GetUIMousePosition();
    // The alpha list is asked first, and the colour list only when no alpha handle was hit, so at
    // most one key is selected across both.
    if (!CurvePickPoint(alphaKeys, pointer, selectedPoint, dragOffset) &&
        !CurvePickPoint(colourKeys, pointer, selectedPoint, dragOffset)) {
        return false;
    }
    selectedId = selectedPoint->id;
    dragging = true;
    OnPointPicked(selectedId);
    return true;
}

bool CUIControlColorCurve::OnMouseMove(Vec2 position, Vec2 offsetFromPress) {
    using namespace UIControlColorCurveLocal;
    CUIControl::OnMouseMove(position, offsetFromPress);
    // Asks for the button's present state, so a drag also ends when the release never reached
    // OnMouseButton.
    if (!IsUIKeyHeld(kUIKeyMouseLeft)) {
        dragging = false;
    }
    // The new position goes directly into the key. The list is not sorted here; the next DrawStrip
    // does that.
    if (dragging && selectedPoint &&
        CurveDraggedPosition(drawOrigin.x, drawSize.x, horizontalMargin, dragOffset, selectedPoint->position)) {
        changed = true;
    }
    return false;
}

bool CUIControlColorCurve::OnKey(int key, bool pressed) {
    using namespace UIControlColorCurveLocal;
    CUIControl::OnKey(key, pressed);
    if (!pressed) {
        return false;
    }
    if (key == kCurveKeyDelete) {
        if (selectedPoint && (selectedPoint->kind == 0 || selectedPoint->kind == 1)) {
            // The list must be chosen and the key removed while selectedPoint still holds it,
            // because both the kind and the entry to remove come from that pointer.
            TPoints& list = selectedPoint->kind == 1 ? alphaKeys : colourKeys;
            list.Remove(selectedPoint);
            selectedPoint.Release();
            selectedId = -1;
            changed = true;
        }
        return false;
    }
    if (key != kUIKeyMouseDoubleClick) {
        return false;
    }
    const Vec2 p = GetUIMousePosition();
    const float X = drawOrigin.x;
    const float Y = drawOrigin.y;
    const float W = drawSize.x;
    const float S = verticalMargin;
    const float P = horizontalMargin;
    const float g = (drawSize.y - 2.0f * S - 4.0f) / 2.0f;
    // When the margins are wider than the control the two edges change places; min and max keep
    // the range valid, and the span test below then refuses the key.
    const float left = std::min(X + P, X + W - P);
    const float right = std::max(X + P, X + W - P);
    const bool inX = p.x >= left && p.x <= right;
    const float span = W - 2.0f * P;
    // Same bounds as the two frames in Draw. The bands are 2 apart, so a point cannot lie in both.
    const bool inAlpha = inX && p.y >= Y + S + 1.0f && p.y <= Y + S + 1.0f + g;
    const bool inColour = inX && p.y >= Y + S + g + 3.0f && p.y <= Y + S + 2.0f * g + 3.0f;
    if (inAlpha || inColour) {
        // A strip without width has no place for a key.
        if (span <= 0.0f) {
            return false;
        }
        const float t = std::clamp((p.x - X - P) / span, 0.0f, 1.0f);
        if (inAlpha) {
            // The new key takes the value the strip already has at t, so inserting it does not
            // alter the gradient until it is moved or edited. Evaluate runs before the key is
            // appended, on the order left by the last draw.
            AddKey(1, t, {Evaluate(alphaKeys, t).x, 0.0f, 0.0f});
        } else {
            AddKey(0, t, Evaluate(colourKeys, t));
        }
        changed = true;
        return false;
    }
    // Outside the bands a double click edits the key selected by an earlier press, and only if the
    // pointer is still on its handle.
    if (!selectedPoint || !IsPointInRect(selectedPoint->hitOrigin, selectedPoint->hitExtent, p)) {
        return false;
    }
    // Marked when the dialog is opened, since the answer handlers below write the key without
    // setting the flag.
    changed = true;
    Ptr<CUIWindow> window = GetWindow();
    if (selectedPoint->kind == 0) {
        const Vec3 v = selectedPoint->value;
        const ColorWithIntensity start = ColorWithIntensity::FromVec4({v.x, v.y, v.z, 1.0f});
        CUIDialogColor::Create(&start, this, window, String("Pick color"));
    } else {
        CUIDialogValue::CreateNumber(selectedPoint->value.x, this, window, String("Pick alpha"), String(),
                                     Ptr<CUIWindowSkin>());
    }
    return true;
}

void CUIControlColorCurve::OnColorChanged(int, ColorWithIntensity* colour) {
    // An answer is dropped when no key is selected or when the selected one is an alpha key, so a
    // colour cannot end up in an alpha value.
    if (!selectedPoint || selectedPoint->kind != 0 || !colour) {
        return;
    }
    const uint32_t c = colour->colour;
    // Brings the bytes to 0..1 and applies the intensity in one factor: byte 255 at intensity 2
    // gives 2.0, a value above 1 that DrawStrip labels.
    const float k = colour->intensity / 255.0f;
    selectedPoint->value = {float((c >> 16) & 0xFF) * k, float((c >> 8) & 0xFF) * k, float(c & 0xFF) * k};
}

// The key already has its colour from OnColorChanged. Letting go of it makes later answers fall
// through the null test there, until a press selects a key again.
void CUIControlColorCurve::OnColorChosen(int, ColorWithIntensity*) { selectedPoint.Release(); }

void CUIControlColorCurve::OnValueChanged(int, Ptr<CUIControl> edit) {
    if (!selectedPoint || selectedPoint->kind != 1 || !edit) {
        return;
    }
    // Only x carries the alpha; y and z stay 0, as for alpha keys added by double click.
    selectedPoint->value = {edit->GetValueAsFloat(), 0.0f, 0.0f};
}

void CUIControlColorCurve::OnValueAccepted(int, Ptr<CUIControl>) { selectedPoint.Release(); }

// --- Indicator strip ---

CUIControlIndicators::CUIControlIndicators(float handle, float height, float horizontal)
    : CUIControl(kUIValueNone), handleSize(handle), handleHeight(height), horizontalMargin(horizontal) {}

void CUIControlIndicators::ClearContent() {
    CUIItem::Detach();
    // Draw paints selectedPoint separately from the list, so a reference left here would keep a
    // removed point alive and on screen.
    selectedPoint.Release();
    points.Clear();
}

// Ids come from a counter of their own, so they are unique among indicator points but may equal
// those of curve keys.
Ptr<CUIControlIndicators::CControlPoint> CUIControlIndicators::AddPoint(float position) {
    Ptr<CControlPoint> point(new CControlPoint());
    point->id = UIControlColorCurveLocal::g_nextIndicatorPointId++;
    point->position = std::clamp(position, 0.0f, 1.0f);
    points.Add(point);
    return point;
}

bool CUIControlIndicators::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    const float cw = float(GetDraw2D().GetFontMaxAdvance(GetFontName()));
    preferredSize = {30.0f * cw, handleHeight};
    minimumSize = {10.0f * cw, handleHeight};
    return true;
}

void CUIControlIndicators::DrawPoint(float x, float y, CControlPoint& point) {
    using namespace UIControlColorCurveLocal;
    IDraw2D& draw = GetDraw2D();
    Vec2 outline[5];
    CurveHandleOutline(x, y, handleSize, handleHeight, false, outline);
    point.hitOrigin = outline[0];
    point.hitExtent = {outline[2].x - outline[0].x, outline[2].y - outline[0].y};
    CurveDrawHandle(draw, outline, point.colour);
    // The selected marker is filled and the others are outlines, because each marker's own colour
    // leaves none free to show the selection.
    if (point.id == selectedId) {
        const float m = handleSize;
        draw.DrawRect2D(UIToScreenPixel({x - m / 2.0f + 2.0f, y + 2.0f}), UIToScreenPixel({x + m / 2.0f - 1.0f, y + m}),
                        point.colour);
    }
}

void CUIControlIndicators::Draw(float x, float y, float w, float h, const Rect16* clip) {
    CUIItem::Draw(x, y, w, h, clip);
    Arrange({w, h});
    drawOrigin = {x, y};
    drawSize = {w, h};
    const float P = horizontalMargin;
    // List order is creation order here, as nothing sorts the points. The selected one is left out
    // and drawn last, so it lies on top of its neighbours.
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (points[i] != selectedPoint) {
            DrawPoint(x + P + (w - 2.0f * P) * points[i]->position, y, *points[i]);
        }
    }
    if (selectedPoint) {
        DrawPoint(x + P + (w - 2.0f * P) * selectedPoint->position, y, *selectedPoint);
    }
}

bool CUIControlIndicators::OnMouseButton(Vec2 position, bool pressed) {
    using namespace UIControlColorCurveLocal;
    CUIControl::OnMouseButton(position, pressed);
    // A read-only strip consumes the event before any state changes, so no selection or drag can
    // begin.
    if (readOnly) {
        return true;
    }
    dragging = false;
    if (!pressed) {
        return false;
    }
    // Remembered so that a press on the marker already selected, or on empty space with nothing
    // selected, does not commit.
    const int32_t before = selectedId;
    selectedPoint.Release();
    selectedId = -1;
    if (CurvePickPoint(points, GetUIMousePosition(), selectedPoint, dragOffset)) {
        selectedId = selectedPoint->id;
        dragging = true;
    }
    if (selectedId != before) {
        CommitValue();
    }
    return true;
}

bool CUIControlIndicators::OnMouseMove(Vec2 position, Vec2 offsetFromPress) {
    using namespace UIControlColorCurveLocal;
    CUIControl::OnMouseMove(position, offsetFromPress);
    if (!IsUIKeyHeld(kUIKeyMouseLeft)) {
        dragging = false;
    }
    if (dragging && selectedPoint &&
        CurveDraggedPosition(drawOrigin.x, drawSize.x, horizontalMargin, dragOffset, selectedPoint->position)) {
        changed = true;
        // Commits on each move of a drag, after the position is written, and also when clamping
        // left it where it was.
        CommitValue();
    }
    return false;
}

bool CUIControlIndicators::OnKey(int key, bool pressed) {
    CUIControl::OnKey(key, pressed);
    if (readOnly) {
        return true;
    }
    if (!pressed || key != kUIKeyMouseDoubleClick) {
        return false;
    }
    const Vec2 p = GetUIMousePosition();
    const float X = drawOrigin.x;
    const float P = horizontalMargin;
    const float span = drawSize.x - 2.0f * P;
    // The span test comes first, so the division below never sees a zero or negative width.
    if (span <= 0.0f || p.x < X + P || p.x > X + drawSize.x - P || p.y < drawOrigin.y ||
        p.y > drawOrigin.y + drawSize.y) {
        return false;
    }
    // With origin 10, width 212 and margin 6, a double click at x = 66 gives (66 - 10 - 6) / 200 =
    // 0.25. The new point becomes the selection before the commit, so whoever reacts to it finds
    // both the point and its id in place.
    selectedPoint = AddPoint((p.x - X - P) / span);
    selectedId = selectedPoint->id;
    changed = true;
    CommitValue();
    return false;
}
