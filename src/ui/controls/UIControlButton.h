// CUIControlButton: a push button (stand-in until the button control is built: it keeps its caption,
// measures one line of it, tells its observers when it is pressed).
#pragma once

#include "core/String.h"
#include "ui/controls/UIControl.h"

class CUIControlButton : public CUIControl {
public:
    explicit CUIControlButton(const String& caption = String());
    const char* GetClassName() const override { return "CUIControlButton"; }

    bool SetValueFromString(const String& newText) override;
    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    String text;
};
