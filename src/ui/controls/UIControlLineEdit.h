// CUIControlLineEdit: the single-line text edit, also used as a number field with a range.
#pragma once

// The edit works in the control's text value itself (the own storage or a bound String). Observers hear of
// the value through CommitValue on Enter, on losing the focus with a changed text, and on every character
// typed with no selection active; typing over a selection, Backspace and Delete store without notification.
// A number edit (numeric kind int, uint or float) refuses characters that cannot belong to a number and, on
// a commit, clamps the number into [minValue, maxValue] (when the two differ) and reformats it.
//
// Owners set the option fields directly after construction (allowedChars, maxLength, alignment,
// displayOnly, showPercent, capitalize, minValue, maxValue). The edit only ever inserts characters 32 to
// 125: a paste is cut at its first line break and loses every other character, so no line break reaches a
// text variable. Main thread only.

#include <cstdint>
#include <string>

#include "core/String.h"
#include "core/Vec.h"
#include "ui/controls/UIControl.h"

class CUIControlLineEdit : public CUIControl {
public:
    // numericKind: kUIValueText, kUIValueInt, kUIValueUInt or kUIValueFloat; widthInChars -1 for the
    // default widths; decimals -1 for "%g" formatting.
    CUIControlLineEdit(uint32_t numericKind, int32_t widthInChars, int32_t decimals);
    // A text edit whose own storage starts with the text (stored without notification).
    explicit CUIControlLineEdit(const String& text);
    const char* GetClassName() const override { return "CUIControlLineEdit"; }
    String GetTypeName() override;

    bool UpdateLayout() override;
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    bool OnChar(int character) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    void NotifyFocusGained(bool scroll) override;
    void NotifyFocusLost() override;
    bool CanFocus() override { return !displayOnly; }

    // Keeps the caret and the selection inside the text and the caret inside the visible characters.
    void ClampCaretAndScroll();
    // The clamp and reformat of a number on a commit; stores without notification.
    void CommitText();
    // The accepted characters become the lower-case copy of chars (names are typed and kept in lower case).
    void SetAllowedChars(const String& chars);

    int32_t visibleChars = 999999;
    int32_t widthInChars = -1;
    float textMargin = 4.0f;
    String committedText;
    float blinkTime = 0.0f;
    int32_t caret = 0;
    int32_t firstVisible = 0;
    int32_t selStart = 0;
    int32_t selEnd = 0;
    float textTop = 0.0f;
    int32_t dragAnchor = -1;
    // When not empty, the only characters that may be typed or pasted (case-sensitive).
    String allowedChars;
    uint32_t numericKind = kUIValueText;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    int32_t decimals = -1;
    // Longest text kept, in characters; -1 = no limit.
    int32_t maxLength = -1;
    // 1 left, 2 centred, 4 right.
    int32_t alignment = 1;
    bool displayOnly = false;
    bool showPercent = false;
    bool capitalize = false;

private:
    std::string Text() const;
    int32_t TextLength() const;
    void SelectAll();
    void ClearSelection() { selStart = selEnd = 0; }
    // Stores without notification, cut to maxLength.
    void StoreCut(std::string text);
    // The character index under x (relative to the item).
    int32_t CharacterAt(float x);
    // The printable-code path of OnChar; paste is set only by the Ctrl+V key.
    bool InsertCharacters(int code, bool paste);
    bool m_pasting = false;
};
