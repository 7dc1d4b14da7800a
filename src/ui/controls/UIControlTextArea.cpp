// The text area: lines and caret, layout, drawing with selection and blinking caret, typing, caret keys,
// clipboard and mouse selection.
#include "ui/controls/UIControlTextArea.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UIClipboard.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"

namespace UIControlTextAreaLocal {

// Backspace and Enter are handled as characters in OnChar; the other codes are keys for OnKey or
// are polled with IsUIKeyHeld.
constexpr int kTextAreaBackspace = 8;
constexpr int kTextAreaEnter = 13;
constexpr int kTextAreaUp = 132;
constexpr int kTextAreaDown = 133;
constexpr int kTextAreaLeft = 134;
constexpr int kTextAreaRight = 135;
constexpr int kTextAreaCtrl = 137;
constexpr int kTextAreaLeftShift = 138;
constexpr int kTextAreaRightShift = 139;
constexpr int kTextAreaDelete = 141;
constexpr int kTextAreaPageDown = 142;
constexpr int kTextAreaPageUp = 143;
constexpr int kTextAreaHome = 144;
constexpr int kTextAreaEnd = 145;
constexpr int kTextAreaPageLines = 5;
// Seconds of one blink cycle; the caret shows for the first 0.4 and is hidden for the rest.
constexpr float kTextAreaBlinkPeriod = 0.6f;
constexpr float kTextAreaBlinkShown = 0.4f;

// Replaces the top byte and keeps the colour: 0xFF102030 with alpha 0x40 becomes 0x40102030.
Color TextAreaWithAlpha(Color colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

// The first count characters of a text, then the middle text, then the text from index `from` on.
String TextAreaSplice(const String& text, int32_t count, const String& middle, int32_t from) {
    const int32_t length = text.Length();
    // The clamping lets Delete at the end of the text pass an index one past it and get the text
    // back unchanged. "abcd" with count 1, middle "X" and from 3 gives "aXd".
    count = std::clamp(count, 0, length);
    from = std::clamp(from, 0, length);
    std::string joined(text.c_str(), size_t(count));
    joined.append(middle.c_str(), size_t(middle.Length()));
    joined.append(text.c_str() + from, size_t(length - from));
    return String(joined.c_str());
}

}  // namespace UIControlTextAreaLocal

CUIControlTextArea::CUIControlTextArea(float marginPixels, float gap, bool frame)
    : CUIControl(kUIValueText), margin(marginPixels), lineGap(gap), drawFrame(frame) {
    // An empty text still has its one line before the first draw.
    lines.Add(String());
    // lineStarts runs parallel to lines: one start index for each line.
    lineStarts.Add(0);
}

String CUIControlTextArea::GetTypeName() { return g_strControlTextArea; }

String CUIControlTextArea::BoundText() const { return value.text ? *value.text : String(); }

float CUIControlTextArea::CharWidth() { return float(GetDraw2D().GetFontMaxAdvance(GetFontName())); }

float CUIControlTextArea::LineHeight() { return GetDraw2D().GetFontLineHeight(GetFontName()); }

void CUIControlTextArea::RebuildLines() {
    const String text = BoundText();
    // Makes repeated calls cheap; the lines are split again only after the text changed.
    if (text == splitText && !lines.IsEmpty()) {
        return;
    }
    lines.Clear();
    splitText = text;
    String::Split(text, lines, String("\n"));
    // The caret code and the key handling index lines by caretLine, so at least one line must
    // exist.
    if (lines.IsEmpty()) {
        lines.Add(String());
    }
    lineStarts.Clear();
    int32_t start = 0;
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        lineStarts.Add(start);
        // The extra 1 is the '\n' that the split removed: "ab\ncde" has line starts 0 and 3.
        start += lines[i].Length() + 1;
    }
    Invalidate(true);
}

int32_t CUIControlTextArea::IndexOf(int32_t column, int32_t line) const {
    if (line < 0 || uint32_t(line) >= lineStarts.Count()) {
        return column;
    }
    return lineStarts[uint32_t(line)] + column;
}

int32_t CUIControlTextArea::SetCaretFromIndex(int32_t index) {
    int32_t n = 0;
    while (uint32_t(n) < lineStarts.Count() && lineStarts[uint32_t(n)] <= index) {
        ++n;
    }
    if (n > 0) {
        caretLine = n - 1;
        caretColumn = index - lineStarts[uint32_t(n - 1)];
    } else {
        caretLine = 0;
        caretColumn = index;
    }
    return n;
}

void CUIControlTextArea::ClampCaret() {
    const int32_t last = int32_t(lines.Count()) - 1;
    // The line is limited first, because the column limit depends on that line's length. The inner
    // max keeps the bounds of clamp in order.
    caretLine = std::clamp(caretLine, 0, std::max(last, 0));
    const int32_t length = lines.IsEmpty() ? 0 : lines[uint32_t(caretLine)].Length();
    if (caretColumn > length) {
        caretColumn = length;
    }
    if (scrollTarget) {
        const float cw = CharWidth();
        const float lh = LineHeight();
        // The corner leaves out the margin, so the rectangle, two margins larger than the line
        // height, shows the caret's line with a margin above and below it.
        const Vec2 corner{float(caretColumn) * cw + position.x, float(caretLine) * (lh + lineGap) + position.y};
        scrollTarget->ScrollIntoView(corner, {2.0f * margin + 2.0f, 2.0f * margin + lh}, true, true);
    }
}

void CUIControlTextArea::StoreText(const String& text) {
    // Stored first, since RebuildLines reads the bound text back. Callers can use
    // SetCaretFromIndex right after this call.
    StoreBoundString(text);
    RebuildLines();
}

bool CUIControlTextArea::ReplaceSelection(const String& text) {
    if (!HasSelection()) {
        return false;
    }
    // Both indices are taken before StoreText, which replaces the lineStarts they are computed
    // from. Replacing columns 1 to 3 of "hello" with "X" gives "hXlo" and puts the caret at index
    // 2.
    const int32_t a = IndexOf(selStartColumn, selStartLine);
    const int32_t b = IndexOf(selEndColumn, selEndLine);
    StoreText(UIControlTextAreaLocal::TextAreaSplice(BoundText(), a, text, b));
    SetCaretFromIndex(a + text.Length());
    return true;
}

String CUIControlTextArea::GetSelectedText() const {
    if (!HasSelection()) {
        return String();
    }
    const int32_t a = IndexOf(selStartColumn, selStartLine);
    const int32_t b = IndexOf(selEndColumn, selEndLine);
    // The count comes first, then the start; the ordered selection keeps b - a from being
    // negative.
    return BoundText().SubString(b - a, a);
}

void CUIControlTextArea::SelectBetween(int32_t column, int32_t line) {
    const bool fromFirst = line < caretLine || (line == caretLine && column <= caretColumn);
    if (fromFirst) {
        selStartColumn = column;
        selStartLine = line;
        selEndColumn = caretColumn;
        selEndLine = caretLine;
    } else {
        selStartColumn = caretColumn;
        selStartLine = caretLine;
        selEndColumn = column;
        selEndLine = line;
    }
}

bool CUIControlTextArea::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    int32_t longest = 0;
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        longest = std::max(longest, lines[i].Length());
    }
    const float n = float(std::max<uint32_t>(lines.Count(), 1));
    // n lines have n - 1 gaps between them: three lines of 16 with a gap of 2 take 52. Lines are
    // not wrapped, so the longest one sets the width.
    const float block = n * LineHeight() + (n - 1.0f) * lineGap;
    preferredSize = minimumSize = {float(longest) * CharWidth() + 2.0f * margin, block + 2.0f * margin};
    return true;
}

void CUIControlTextArea::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlTextAreaLocal;
    CUIItem::Draw(x, y, w, h, clip);
    // With the focus, the text being edited is not replaced by the variable's value. Without it, a
    // Shift selection is ended, so the next Shift press sets a new anchor.
    if (!focused) {
        PullBoundValue();
        selecting = false;
    }
    // The text can change without passing through StoreText, for instance by the pull above, and
    // may now be shorter than the caret's position.
    if (BoundText() != splitText) {
        RebuildLines();
        ClampCaret();
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float cw = CharWidth();
    const float lh = LineHeight();
    // The same line distance CaretFromPoint divides by; the two must agree for clicks to hit the
    // drawn lines.
    const float pitch = lh + lineGap;
    const Color cursor = GetSkinValue(g_strSkinCursor);
    const Color text = ApplyWindowOpacity(GetSkinValue(readOnly ? g_strSkinPrimaryRO : g_strSkinPrimary));
    const Color selection = TextAreaWithAlpha(cursor, readOnly ? 0x40 : 0x80);
    const Color caret = TextAreaWithAlpha(cursor, readOnly ? 0x77 : 0xFF);
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), GetSkinValue(g_strSkinFocus));
    }
    if (drawFrame) {
        draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), text, text, text, text,
                               kDraw2DDefaultList);
    }
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        draw.DrawText(UIToScreenPixel({x + margin, y + margin + float(i) * pitch}), text, lines[i].c_str(), font, 1.0f,
                      kDraw2DDefaultList);
    }
    // The selection and the caret are drawn only with the focus, though the selection itself is
    // kept.
    if (!focused) {
        return;
    }
    // Columns become x positions by multiplying with the widest advance, as for the caret and the
    // mouse, so marks and text line up in a fixed-width font.
    auto band = [&](int32_t line, int32_t from, int32_t to) {
        const float top = y + margin + float(line) * pitch;
        draw.DrawRect2D(UIToScreenPixel({x + margin + float(from) * cw, top}),
                        UIToScreenPixel({x + margin + float(to) * cw, top + lh}), selection);
    };
    if (HasSelection()) {
        if (selStartLine == selEndLine) {
            band(selStartLine, selStartColumn, selEndColumn);
        } else {
            // Across several lines the first is marked from the start column to its end, the
            // middle ones fully and the last up to the end column. The two tests skip bands
            // without width.
            const int32_t firstLength = lines[uint32_t(selStartLine)].Length();
            if (selStartColumn < firstLength) {
                band(selStartLine, selStartColumn, firstLength);
            }
            for (int32_t line = selStartLine + 1; line < selEndLine; ++line) {
                band(line, 0, lines[uint32_t(line)].Length());
            }
            if (selEndColumn >= 1) {
                band(selEndLine, 0, selEndColumn);
            }
        }
    }
    blinkTime += GetUIRealFrameTime();
    // The frame that completes the cycle only resets the time and draws no caret; the next one
    // shows it again.
    if (blinkTime >= kTextAreaBlinkPeriod) {
        blinkTime = 0.0f;
    } else if (blinkTime <= kTextAreaBlinkShown) {
        const float cx = x + margin + float(caretColumn) * cw;
        const float cy = y + margin + float(caretLine) * pitch;
        draw.DrawRect2D(UIToScreenPixel({cx - 1.0f, cy - 1.0f}), UIToScreenPixel({cx + 1.0f, cy + lh + 1.0f}), caret);
    }
}

bool CUIControlTextArea::OnChar(int character) {
    using namespace UIControlTextAreaLocal;
    // The base class comes first; a character it takes is not inserted.
    if (CUIControl::OnChar(character)) {
        return true;
    }
    if (readOnly) {
        return false;
    }
    if ((character < 32 || character > 125) && character != kTextAreaEnter && character != kTextAreaBackspace) {
        return false;
    }
    if (character == kTextAreaBackspace) {
        if (caretColumn < 1 && caretLine < 1) {
            ClampCaret();
            return true;
        }
        if (!ReplaceSelection(String())) {
            const int32_t i = IndexOf(caretColumn, caretLine);
            StoreText(TextAreaSplice(BoundText(), i - 1, String(), i));
            SetCaretFromIndex(i - 1);
        }
        // ReplaceSelection leaves the selection standing, and its columns and lines refer to the
        // text before the edit.
        ClearSelection();
        ClampCaret();
        return true;
    }
    String insert;
    // Also reached from OnKey, which passes Ctrl+V on to this method.
    if (character == 'v' && IsUIKeyHeld(kTextAreaCtrl)) {
        // Pasted line breaks become single '\n', as typed ones are.
        insert = GetClipboardText().GetReplaced(String("\r\n"), String("\n"));
        // Leaving here keeps the selection; replacing it with an empty text would delete it.
        if (insert.IsEmpty()) {
            return true;
        }
    } else if (character == kTextAreaEnter) {
        insert = String("\n");
    } else {
        insert = CStringBuffer::FromChar(char(character));
    }
    if (!ReplaceSelection(insert)) {
        const int32_t i = IndexOf(caretColumn, caretLine);
        StoreText(TextAreaSplice(BoundText(), i, insert, i));
        // Computed from the index, so the caret lands on the right line even when the inserted
        // text holds line breaks.
        SetCaretFromIndex(i + insert.Length());
    }
    ClearSelection();
    ClampCaret();
    return true;
}

bool CUIControlTextArea::OnKey(int key, bool pressed) {
    using namespace UIControlTextAreaLocal;
    CUIControl::OnKey(key, pressed);
    if (!pressed) {
        // The next Shift press then takes a new anchor from the caret.
        if (key == kTextAreaLeftShift || key == kTextAreaRightShift) {
            selecting = false;
        }
        return true;
    }
    const bool ctrl = IsUIKeyHeld(kTextAreaCtrl);
    // A double click arrives as a key and, like Ctrl+A, selects the whole text.
    if (key == kUIKeyMouseDoubleClick || (key == 'a' && ctrl)) {
        selStartColumn = 0;
        selStartLine = 0;
        selEndLine = int32_t(lines.Count()) - 1;
        selEndColumn = lines.IsEmpty() ? 0 : lines[uint32_t(selEndLine)].Length();
        // Without this, a mouse move with the button still down would replace the full selection
        // with a dragged one.
        dragAnchorColumn = -1;
        ClampCaret();
        return true;
    }
    // Without Ctrl these letters do nothing here; typed characters are inserted by OnChar. Copying
    // also works in a read-only area.
    if (key == 'a' || key == 'v' || key == 'c') {
        if (ctrl && key == 'v') {
            OnChar('v');
            ClampCaret();
        } else if (ctrl && key == 'c' && HasSelection()) {
            SetClipboardText(GetSelectedText());
            ClampCaret();
        }
        return true;
    }
    if (key == kTextAreaDelete) {
        if (!readOnly) {
            if (!ReplaceSelection(String())) {
                const int32_t i = IndexOf(caretColumn, caretLine);
                // The character after the caret is removed and the caret's index stays. At a
                // line's end that character is the '\n', so the next line is joined on.
                StoreText(TextAreaSplice(BoundText(), i, String(), i + 1));
            }
            ClearSelection();
        }
        ClampCaret();
        return true;
    }
    switch (key) {
        case kTextAreaLeftShift:
        case kTextAreaRightShift:
            // A repeated key-down, or the second Shift key, must not move the anchor while a
            // selection is being extended.
            if (!selecting) {
                anchorColumn = caretColumn;
                anchorLine = caretLine;
                selecting = true;
            }
            break;
        case kTextAreaLeft:
            // At column 0 the caret goes to the end of the previous line; the right arrow crosses
            // to the next line in the same way.
            if (caretColumn > 0) {
                --caretColumn;
            } else if (caretLine > 0) {
                --caretLine;
                caretColumn = lines[uint32_t(caretLine)].Length();
            }
            break;
        case kTextAreaRight:
            if (caretColumn < lines[uint32_t(caretLine)].Length()) {
                ++caretColumn;
            } else if (caretLine < int32_t(lines.Count()) - 1) {
                ++caretLine;
                caretColumn = 0;
            }
            break;
        case kTextAreaUp:
            // The column is kept and ClampCaret cuts it to a shorter line; the former column is
            // not restored on the next longer one.
            if (caretLine > 0) {
                --caretLine;
            }
            break;
        case kTextAreaDown:
            if (caretLine < int32_t(lines.Count()) - 1) {
                ++caretLine;
            }
            break;
        case kTextAreaHome:
            caretColumn = 0;
            break;
        case kTextAreaEnd:
            caretColumn = lines[uint32_t(caretLine)].Length();
            break;
        case kTextAreaPageUp:
            // May leave the range of lines for a moment; the ClampCaret call after the switch
            // brings it back before the line is used as an index.
            caretLine -= kTextAreaPageLines;
            break;
        case kTextAreaPageDown:
            caretLine += kTextAreaPageLines;
            break;
        default:
            return true;
    }
    ClampCaret();
    // Moving without Shift drops the selection. With Shift it is built anew from the fixed anchor
    // to the caret, so it can shrink and change sides.
    if (!IsUIKeyHeld(kTextAreaLeftShift) && !IsUIKeyHeld(kTextAreaRightShift)) {
        ClearSelection();
    } else {
        SelectBetween(anchorColumn, anchorLine);
    }
    return true;
}

bool CUIControlTextArea::CaretFromPoint(Vec2 point, int32_t& column, int32_t& line) {
    const float lh = LineHeight();
    const float n = float(std::max<uint32_t>(lines.Count(), 1));
    const float block = n * lh + (n - 1.0f) * lineGap;
    // There is no limit to the right, so a point beyond a line's end still counts as on the text;
    // callers run ClampCaret on the result.
    if (point.x < margin || point.y < margin || point.y > block + margin) {
        return false;
    }
    const float cw = CharWidth();
    // Adding a half picks the nearer edge of a character: with margin 4 and characters 10 wide, x
    // = 28 gives column 2 and x = 30 gives column 3.
    column = cw > 0.0f ? int32_t((point.x - margin) / cw + 0.5f) : 0;
    line = int32_t((point.y - margin) / (lh + lineGap));
    return true;
}

bool CUIControlTextArea::OnMouseButton(Vec2 point, bool pressed) {
    CUIControl::OnMouseButton(point, pressed);
    // A press or release ends the drag; -1 means that no drag is running.
    dragAnchorColumn = -1;
    int32_t column = 0;
    int32_t line = 0;
    if (pressed && CaretFromPoint(point, column, line)) {
        caretColumn = column;
        caretLine = line;
        ClampCaret();
        ClearSelection();
        // Taken after ClampCaret, so the anchor is a real text position even for a press beyond
        // the line's end.
        dragAnchorColumn = caretColumn;
        dragAnchorLine = caretLine;
    }
    return false;
}

bool CUIControlTextArea::OnMouseMove(Vec2 point, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(point, offsetFromPress);
    int32_t column = 0;
    int32_t line = 0;
    // Only a press on the text sets the anchor. While the pointer is off the text the selection
    // stays as it was.
    if (IsUIKeyHeld(kUIKeyMouseLeft) && dragAnchorColumn != -1 && CaretFromPoint(point, column, line)) {
        caretColumn = column;
        caretLine = line;
        ClampCaret();
        SelectBetween(dragAnchorColumn, dragAnchorLine);
    }
    return true;
}

void CUIControlTextArea::NotifyFocusGained(bool scroll) {
    CUIItem::NotifyFocusGained(scroll);
    // Pulled before the copy is taken, so the comparison on losing the focus starts from the
    // variable's current text.
    PullBoundValue();
    // Restarts the blink cycle, so the caret is visible at once.
    blinkTime = 0.0f;
    textAtFocus = BoundText();
}

void CUIControlTextArea::NotifyFocusLost() {
    CUIItem::NotifyFocusLost();
    // The texts are compared rather than edits counted, so typing something and removing it again
    // commits nothing.
    if (BoundText() != textAtFocus) {
        CommitValue();
    }
}
