// CUIControlSlider: the horizontal slider, a knob on a track between a minimum and a maximum value.
#pragma once

// The native value is a float; bound to an integer variable it converts through the control base. The value
// moves by dragging the knob, by a press on the track (the knob jumps under the pointer and the next draw
// turns the press into a drag) and by the left and right arrow keys. Every change goes to the bound variable
// and the observers at once: a change by key or track press is committed twice, each drag move once.
//
// A slider whose range is empty or whose track has no length draws its knob at the left end and changes
// nothing on presses, drags and keys. Owners set `step` directly (-1 = continuous). Main thread only.

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "ui/controls/UIControl.h"

class CUIControlSlider : public CUIControl {
public:
    // The range is kept as given.
    CUIControlSlider(float value, float minValue, float maxValue);
    const char* GetClassName() const override { return "CUIControlSlider"; }
    String GetTypeName() override;

    // Clamps and stores the value and commits once more; false when it equals the current value or the
    // slider is read-only.
    bool SetSliderValue(float v);

    bool UpdateLayout() override;
    bool IsSlider() override { return true; }
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    bool CanFocus() override { return !readOnly; }

    float dragStart = 0.0f;
    bool dragging = false;
    bool jumped = false;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    // x of the knob centre inside the item.
    float knobPos = 0.0f;
    float trackLength = 0.0f;
    float knobHalfWidth = 0.0f;
    // Value step of the arrow keys; -1 (or any value not above 0) = continuous: 1/20 of the range, 1/100
    // with Shift.
    float step = -1.0f;
    float trackTop = 0.0f;

private:
    // An empty range or a track without length: nothing to map a position or a step onto.
    bool IsInert() const;
};
