// CUIControl: the base of the UI controls, with the text fitting and drawing they share.
#pragma once

// Controls are the leaves of the item tree (labels, buttons, edits, lists). This declares what the window
// title and the controls share for their text: cutting a text to a width, stepping a font down until a text
// fits, and drawing one line in which the characters 1, 2 and 3 show as a down arrow, an up arrow and an
// ellipsis. Main thread only; DrawControlText is not re-entrant (its symbol list is shared).

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "ui/UIColor.h"
#include "ui/UIItem.h"

class CUIControl : public virtual CUIItem {
public:
    const char* GetClassName() const override { return "CUIControl"; }
    bool IsControl() override { return true; }
    // Sets the control's value from a text; false when the value did not change.
    virtual bool SetValueFromString(const String& text);

    // The text itself when it is at most 1 pixel too wide, else its longest leading part that fits (possibly
    // empty). No ellipsis is added.
    static String FitTextToWidth(const String& text, const String& fontName, float width);
    // One line at the position (top-left corner, UI units) in the font, or in the skin's font when empty.
    void DrawControlText(Vec2 position, Color colour, float scale, const String& text, const String& fontName);
};

// Bisection over prefix lengths: lo fits, hi does not; the length of the longest fitting prefix.
int32_t FindFittingPrefixLength(float width, int32_t lo, int32_t hi, const String& text, const String& fontName);
// The scale to draw the text with so that it fits the width: first the scale drops in steps of 0.05 to 1.0,
// then the font steps down through the UI font family, not below minimumSize. textWidth -1 measures the
// text. The font name may be replaced; with no smaller font the text stays too wide.
float ShrinkTextToFit(float textWidth, float width, String* fontName, float scale, int32_t minimumSize,
                      const String& text);
