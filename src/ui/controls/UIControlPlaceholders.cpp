// Stand-ins for the value binding, the label and the button: they keep their text and measure one line.
#include "core/Placeholder.h"
#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace UIControlPlaceholdersLocal {

// The margin counts on both sides: a text 40 wide and 12 high with margin 3 measures 46 by 18.
Vec2 MeasureLine(CUIItem& item, const String& text, float margin) {
    IDraw2D& draw = GetDraw2D();
    const String font = item.GetFontName();
    return {draw.GetTextWidth(font, text.c_str()) + 2.0f * margin, draw.GetFontLineHeight(font) + 2.0f * margin};
}

}  // namespace UIControlPlaceholdersLocal

// The base ignores the text and reports no change; the label and the button override it to keep
// theirs.
bool CUIControl::SetValueFromString(const String&) {
    IQ_PLACEHOLDER();
    return false;
}

CUIControlLabel::CUIControlLabel(const String& labelText) : text(labelText) {}

// An equal text returns before Invalidate, so an owner may set the text on every draw, as
// CUIControlNameField does, without causing a new layout each time.
bool CUIControlLabel::SetValueFromString(const String& newText) {
    IQ_PLACEHOLDER();
    if (newText == text) {
        return false;
    }
    text = newText;
    Invalidate(false);
    return true;
}

bool CUIControlLabel::UpdateLayout() {
    IQ_PLACEHOLDER();
    // When the base reports false, the sizes from the last measurement stay as they are.
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    // The minimum equals the preferred size, so the minimum already covers the full line of text.
    preferredSize = minimumSize = UIControlPlaceholdersLocal::MeasureLine(*this, text, margin);
    maximumSize = {-1.0f, -1.0f};
    return true;
}

void CUIControlLabel::Draw(float x, float y, float width, float height, const Rect16* clip) {
    IQ_PLACEHOLDER();
    CUIItem::Draw(x, y, width, height, clip);
    const uint32_t colour = customTextColour ? textColour : uint32_t(GetSkinValue(g_strSkinPrimary));
    // The text starts one margin in from the corner, matching the margin MeasureLine added on each
    // side.
    GetDraw2D().DrawText(UIToScreenPixel({x + margin, y + margin}), colour, text.c_str(), GetFontName(), 1.0f,
                         kDraw2DDefaultList);
}

CUIControlButton::CUIControlButton(const String& caption) : text(caption) {}

bool CUIControlButton::SetValueFromString(const String& newText) {
    IQ_PLACEHOLDER();
    if (newText == text) {
        return false;
    }
    text = newText;
    Invalidate(false);
    return true;
}

bool CUIControlButton::UpdateLayout() {
    IQ_PLACEHOLDER();
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    // Measured with margin 0 because Draw puts the caption right at the corner; a margin added in
    // one place needs the other changed too.
    preferredSize = minimumSize = UIControlPlaceholdersLocal::MeasureLine(*this, text, 0.0f);
    maximumSize = {-1.0f, -1.0f};
    return true;
}

void CUIControlButton::Draw(float x, float y, float width, float height, const Rect16* clip) {
    IQ_PLACEHOLDER();
    CUIItem::Draw(x, y, width, height, clip);
    GetDraw2D().DrawText(UIToScreenPixel({x, y}), uint32_t(GetSkinValue(g_strSkinPrimary)), text.c_str(),
                         GetFontName(), 1.0f, kDraw2DDefaultList);
}
