// CUIControlCheckBox: a square box one line high that shows a tick square while its flag is set.
#pragma once

// The state is the control's flag, so it can be bound to a bool or, converted, to an integer, a float or a
// text. It changes through a press inside the box, Space or Enter typed while focused, or the value
// setters; every change commits and tells the observers once. Main thread only.

#include "ui/controls/UIControl.h"

class CUIControlCheckBox : public CUIControl {
public:
    explicit CUIControlCheckBox(bool state = false);
    const char* GetClassName() const override { return "CUIControlCheckBox"; }
    String GetTypeName() override;

    // False when the flag already has that value or the check box is read-only.
    bool SetChecked(bool state);
    bool IsChecked() const { return GetBoolValue(); }

    bool CanFocus() override { return !readOnly; }
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;

    float boxLeft = 0.0f;
    float boxTop = 0.0f;
    bool customColour = false;
    Color colour = 0;
};
