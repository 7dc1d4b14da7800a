// The slider: layout, the track and knob drawing with the pull-in of an outside value, knob drags, track
// presses and the arrow keys.
#include "ui/controls/UIControlSlider.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"

namespace UIControlSliderLocal {

// Codes of the keys OnKey compares with or polls; either Shift key counts.
constexpr int kSliderKeyLeft = 134;
constexpr int kSliderKeyRight = 135;
constexpr int kSliderKeyShiftLeft = 138;
constexpr int kSliderKeyShiftRight = 139;

bool SliderShiftHeld() { return IsUIKeyHeld(kSliderKeyShiftLeft) || IsUIKeyHeld(kSliderKeyShiftRight); }

}  // namespace UIControlSliderLocal

CUIControlSlider::CUIControlSlider(float v, float lo, float hi)
    : CUIControl(kUIValueFloat), minValue(lo), maxValue(hi) {
    horizontalNavigation = false;
    // The start value is stored unclamped and uncommitted; one outside the range stays until Draw
    // pulls it in.
    if (value.floatValue) {
        *value.floatValue = v;
    }
}

String CUIControlSlider::GetTypeName() { return g_strControlSlider; }

// The track test is a negated comparison, so a NaN length also counts as inert. trackLength is 0
// until Draw sets it, so presses and keys change nothing before the first draw.
bool CUIControlSlider::IsInert() const {
    // Also true for a NaN bound: no position maps onto such a range.
    return !(maxValue != minValue) || std::isnan(maxValue - minValue) || !(trackLength > 0.0f);
}

bool CUIControlSlider::SetSliderValue(float v) {
    // NaN lies nowhere on the track; the slider shows and holds its minimum instead.
    if (std::isnan(v)) {
        v = minValue;
    }
    // The comparison comes before the clamping. With a range of 0 to 1 and the value at 1, a
    // request for 1.2 passes it, is clamped to 1, stored and committed, and returns true.
    if (v == GetValueAsFloat() || readOnly) {
        return false;
    }
    if (v < minValue) {
        v = minValue;
    } else if (v >= maxValue) {
        v = maxValue;
    }
    SetValueFromFloat(v);
    CommitValue();
    return true;
}

bool CUIControlSlider::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const float advance = float(draw.GetFontMaxAdvance(font));
    // The 6 added to the line height are the 3 units above and below the knob that Draw leaves for
    // the focus background.
    preferredSize = {10.0f * advance, lh + 6.0f};
    minimumSize = {6.0f * advance, lh + 6.0f};
    maximumSize = {-1.0f, -1.0f};
    return true;
}

// Besides drawing, this sets knobHalfWidth, trackLength, knobPos and trackTop, relative to the
// item. The mouse handlers hit-test and convert with the values of the last draw.
void CUIControlSlider::Draw(float x, float y, float w, float h, const Rect16* clip) {
    IDraw2D& draw = GetDraw2D();
    const float lh = draw.GetFontLineHeight(GetFontName());
    knobHalfWidth = 0.3f * lh;
    CUIItem::Draw(x, y, w, h, clip);
    // During a drag the pointer decides the value, so the bound variable is not pulled in until
    // the drag ends.
    if (!dragging) {
        PullBoundValue();
    }
    const Color c = ApplyWindowOpacity(GetSkinValue(readOnly  ? g_strSkinPrimaryRO
                                                    : focused ? g_strSkinPrimaryFocus
                                                              : g_strSkinPrimary));

    // An outside value beyond the range is pulled in (and committed) here.
    float v = GetValueAsFloat();
    // NaN needs its own test: it fails both range comparisons and would otherwise end up in
    // knobPos.
    if (std::isnan(v) || v < minValue) {
        v = minValue;
    } else if (v >= maxValue) {
        v = maxValue;
    }
    SetValueFromFloat(v);

    // Must be set before IsInert, which reads it. With w = 212 and a half width of 6 the track is
    // 200 long, and the value 0.25 in a range of 0 to 1 puts the knob centre at 0.25 * 200 + 6 =
    // 56.
    trackLength = w - 2.0f * knobHalfWidth;
    knobPos = knobHalfWidth;
    if (!IsInert()) {
        knobPos = (v - minValue) * trackLength / (maxValue - minValue) + knobHalfWidth;
    }
    // Finishes a track press. Only now does knobPos match the value the press set, so the drag can
    // start from the knob's new centre.
    if (jumped) {
        jumped = false;
        dragStart = knobPos;
        dragging = true;
    }
    // Centres a block of line height plus 6 in the item, then skips its upper 3 units: h = 40 and
    // lh = 16 give 9 + 3 = 12.
    trackTop = (h - lh - 6.0f) * 0.5f + 3.0f;
    const float top = y + trackTop;
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel({x, top - 3.0f}), UIToScreenPixel({x + w, top + lh + 3.0f}),
                        GetSkinValue(g_strSkinFocus));
    }
    // The track is the middle fifth of the line height and runs between the two outermost knob
    // centres.
    draw.DrawRectOutline2D(UIToScreenPixel({x + knobHalfWidth, top + 0.4f * lh}),
                           UIToScreenPixel({x + w - knobHalfWidth, top + 0.6f * lh}), c, c, c, c, kDraw2DDefaultList);
    draw.DrawRect2D(UIToScreenPixel({x + knobPos - knobHalfWidth, top}),
                    UIToScreenPixel({x + knobPos + knobHalfWidth, top + lh}), c);
}

bool CUIControlSlider::OnMouseButton(Vec2 at, bool pressed) {
    CUIControl::OnMouseButton(at, pressed);
    if (readOnly) {
        return true;
    }
    // A press or a release ends the running drag. Clearing jumped matters when press and release
    // both arrive before a draw: that draw would otherwise start a drag with the button already
    // up.
    dragging = false;
    jumped = false;
    if (!pressed) {
        return true;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    // The inert test also guards the division by trackLength below.
    if (at.y < trackTop || at.y > trackTop + lh || IsInert()) {
        return true;
    }
    PlaySkinSound(g_strSndSliderClicked);
    // A press on the knob leaves the value alone; the drag starts from the present centre, so the
    // knob does not jump to the pointer.
    if (at.x >= knobPos - knobHalfWidth && at.x <= knobPos + knobHalfWidth) {
        dragStart = knobPos;
        dragging = true;
    } else {
        // The inverse of the mapping in Draw: x = 106 with a half width of 6 and a track of 200
        // gives the middle of the range. A press beyond either track end is clamped by
        // SetSliderValue.
        SetSliderValue(minValue + (maxValue - minValue) / trackLength * (at.x - knobHalfWidth));
        jumped = true;
    }
    return true;
}

bool CUIControlSlider::OnMouseMove(Vec2 at, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(at, offsetFromPress);
    if (!IsUIKeyHeld(kUIKeyMouseLeft)) {
        return false;
    }
    if (readOnly || !dragging || IsInert()) {
        return true;
    }
    // The offset counts from the press, not from the previous move, so dragStart stays fixed
    // during the drag. A start of 56, an offset of 30 and a half width of 6 give t = 80, which is
    // 0.4 of a 200 long track.
    const float t = std::clamp(dragStart + offsetFromPress.x - knobHalfWidth, 0.0f, trackLength);
    knobPos = t;
    // The clamped t already keeps the value inside the range. The step is not applied to drags.
    SetValueFromFloat(minValue + (maxValue - minValue) / trackLength * t);
    CommitValue();
    return true;
}

bool CUIControlSlider::OnKey(int key, bool pressed) {
    using namespace UIControlSliderLocal;
    CUIControl::OnKey(key, pressed);
    if (readOnly) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    if ((key == kSliderKeyLeft || key == kSliderKeyRight) && !IsInert()) {
        const float d = key == kSliderKeyLeft ? -1.0f : 1.0f;
        const bool shift = SliderShiftHeld();
        PlaySkinSound(g_strSndSliderClicked);
        const float current = GetValueAsFloat();
        // Only a positive step snaps; anything else moves continuously rather than dividing by it.
        if (!(step > 0.0f)) {
            // In a range of 0 to 200 an arrow moves the value by 10, with Shift by 2.
            SetSliderValue(current + d * (maxValue - minValue) / (shift ? 100.0f : 20.0f));
        } else {
            // With a step, Shift makes the move larger, not finer. The result is rounded to a
            // multiple of step counted from zero, not from minValue: step 0.25 at 0.6 goes right
            // to 0.85 and snaps to 0.75.
            const float v = current + d * step * (shift ? 5.0f : 1.0f);
            SetSliderValue(std::floor(v / step + 0.5f) * step);
        }
    }
    return true;
}
