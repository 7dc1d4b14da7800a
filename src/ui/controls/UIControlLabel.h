// CUIControlLabel: a line of text (stand-in until the label control is built: it keeps what it is given,
// measures one line of its text and draws it).
#pragma once

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "ui/controls/UIControl.h"

class CUIControlLabel : public CUIControl {
public:
    explicit CUIControlLabel(const String& labelText = String());
    const char* GetClassName() const override { return "CUIControlLabel"; }

    bool SetValueFromString(const String& newText) override;
    bool CanFocus() override { return focusable && !readOnly; }
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    String text;
    uint32_t textColour = 0;
    bool customTextColour = false;
    uint32_t backgroundColour = 0;
    bool drawBackground = false;
    float margin = 0.0f;
    int32_t widthInChars = -1;
    Vec2 maxImageSize{0.0f, 0.0f};
    bool focusable = false;
};
