// The check box: its size, its box and tick, and the press and characters that toggle it.
#include "ui/controls/UIControlCheckBox.h"

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"

// Keeps the tick in the base control's bool flag and lets a press inside the box, Space or Enter
// flip it through SetChecked, which writes the flag and commits. Draw first pulls the bound value,
// then records where the box landed inside the item. OnMouseButton tests presses against those
// offsets, so hit testing follows the last draw.
CUIControlCheckBox::CUIControlCheckBox(bool state) : CUIControl(kUIValueBool) {
    if (value.flag) {
        *value.flag = state;
    }
}

String CUIControlCheckBox::GetTypeName() { return g_strControlCheckBox; }

bool CUIControlCheckBox::SetChecked(bool state) {
    if (readOnly || !value.flag || *value.flag == state) {
        return false;
    }
    *value.flag = state;
    // Reached only after a real change, so setting the same state again commits nothing.
    CommitValue();
    return true;
}

bool CUIControlCheckBox::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    preferredSize = minimumSize = {lh, lh};
    maximumSize = {lh, -1.0f};
    return true;
}

void CUIControlCheckBox::Draw(float x, float y, float w, float h, const Rect16* clip) {
    CUIItem::Draw(x, y, w, h, clip);
    PullBoundValue();
    IDraw2D& draw = GetDraw2D();
    const float lh = draw.GetFontLineHeight(GetFontName());
    Color c = colour;
    if (!customColour) {
        c = GetSkinValue(readOnly ? g_strSkinPrimaryRO : focused ? g_strSkinPrimaryFocus : g_strSkinPrimary);
    }
    c = ApplyWindowOpacity(c);
    // Kept relative to the item, not the screen, because mouse positions are compared with them
    // directly. A 20 wide box in a 100 wide item gives boxLeft 40.
    boxLeft = (w - preferredSize.x) * 0.5f;
    boxTop = (h - preferredSize.y) * 0.5f;
    const Vec2 box{x + boxLeft, y + boxTop};
    const Vec2 far{box.x + preferredSize.x, box.y + preferredSize.y};
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel(box), UIToScreenPixel(far), GetSkinValue(g_strSkinFocus));
    }
    draw.DrawRectOutline2D(UIToScreenPixel(box), UIToScreenPixel(far), c, c, c, c, kDraw2DDefaultList);
    if (value.flag && *value.flag) {
        // With a line height of 20 the tick spans 4 to 17 inside the box.
        draw.DrawRect2D(UIToScreenPixel({box.x + 4.0f, box.y + 4.0f}),
                        UIToScreenPixel({box.x + lh - 3.0f, box.y + lh - 3.0f}), c);
    }
}

bool CUIControlCheckBox::OnMouseButton(Vec2 position, bool isPress) {
    CUIControl::OnMouseButton(position, isPress);
    if (readOnly) {
        return false;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    if (isPress && position.x >= boxLeft && position.x <= boxLeft + lh && position.y >= boxTop &&
        position.y <= boxTop + lh) {
        PlaySkinSound(g_strSndCheckBoxClicked);
        SetChecked(!(value.flag && *value.flag));
    }
    // Presses beside the box and releases count as handled too; only a read-only box returns
    // false.
    return true;
}

bool CUIControlCheckBox::OnChar(int character) {
    // A character the base control takes never toggles the box.
    if (CUIControl::OnChar(character)) {
        return true;
    }
    if (readOnly) {
        return false;
    }
    if (character == 32 || character == 13) {
        PlaySkinSound(g_strSndCheckBoxClicked);
        SetChecked(!(value.flag && *value.flag));
        return true;
    }
    return false;
}
