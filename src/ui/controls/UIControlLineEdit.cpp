// The line edit: layout, drawing with scrolling, selection and the blinking caret, keys, typing and paste
// with the number filter, the commit's clamp and reformat, and mouse placement and drag selection.
#include "ui/controls/UIControlLineEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CrtNumbers.h"
#include "render/scene/Draw2D.h"
#include "ui/UIClipboard.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UIControlLineEditLocal {

// Backspace and Enter are handled as characters in OnChar, while Delete and the caret keys are
// handled in OnKey. The letters are lower-case ASCII codes.
constexpr int kLineEditKeyBackspace = 8;
constexpr int kLineEditKeyEnter = 13;
constexpr int kLineEditKeyA = 97;
constexpr int kLineEditKeyC = 99;
constexpr int kLineEditKeyV = 118;
constexpr int kLineEditKeyLeft = 134;
constexpr int kLineEditKeyRight = 135;
constexpr int kLineEditKeyCtrl = 137;
constexpr int kLineEditKeyShiftLeft = 138;
constexpr int kLineEditKeyShiftRight = 139;
constexpr int kLineEditKeyDelete = 141;
constexpr int kLineEditKeyHome = 144;
constexpr int kLineEditKeyEnd = 145;
// Stands in visibleChars for text that fits to its end; being so large, it keeps
// ClampCaretAndScroll from scrolling to the right.
constexpr int32_t kLineEditAllFits = 999999;
constexpr float kLineEditBlinkCycle = 0.6f;
constexpr float kLineEditBlinkShown = 0.4f;

bool LineEditShiftHeld() { return IsUIKeyHeld(kLineEditKeyShiftLeft) || IsUIKeyHeld(kLineEditKeyShiftRight); }
bool LineEditCtrlHeld() { return IsUIKeyHeld(kLineEditKeyCtrl); }
// Works on byte values, so '~' (126) and the bytes above it are refused, from the keyboard as from
// the clipboard.
bool LineEditPrintable(int code) { return code >= 32 && code <= 125; }

// The clipboard text as typing could have entered it: up to the first line break, printable codes only.
std::string LineEditPasteText() {
    const String clip = GetClipboardText();
    std::string out;
    for (const char* p = clip.c_str(); *p; ++p) {
        const int code = static_cast<unsigned char>(*p);
        if (code == '\n' || code == '\r') {
            break;
        }
        if (LineEditPrintable(code)) {
            out.push_back(*p);
        }
    }
    return out;
}

// The leading decimal integer (after white space and one sign), saturated to the 64-bit range; 0 when none.
int64_t LineEditLeadingInteger(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int digit = *text - '0';
        // Tests for overflow before multiplying, since signed overflow is undefined. With v at
        // 922337203685477580 a digit 7 still fits and gives INT64_MAX, while a digit 8 saturates.
        if (v > (INT64_MAX - digit) / 10) {
            return negative ? INT64_MIN : INT64_MAX;
        }
        v = v * 10 + digit;
    }
    return negative ? -v : v;
}

// The bound rounded to the nearest integer (halves upward), saturated to [lo, hi].
int64_t LineEditRoundBound(float value, int64_t lo, int64_t hi) {
    // Adding 0.5 and taking the floor gives 3 for 2.5 and -2 for -2.5. The range tests follow
    // before the cast, because converting an out-of-range double to an integer is undefined; NaN
    // would pass both tests and is caught first.
    const double rounded = std::floor(double(value) + 0.5);
    if (std::isnan(rounded)) {
        return 0;
    }
    if (rounded <= double(lo)) {
        return lo;
    }
    if (rounded >= double(hi)) {
        return hi;
    }
    return int64_t(rounded);
}

// A substr that accepts positions outside the text: a negative start counts as 0, and a start past
// the end or a count of 0 or less gives an empty string. Without the checks substr would throw, or
// take a negative count as a huge one.
std::string LineEditSlice(const std::string& text, int32_t from, int32_t count) {
    if (from < 0) {
        from = 0;
    }
    if (from >= int32_t(text.size()) || count <= 0) {
        return std::string();
    }
    return text.substr(size_t(from), size_t(count));
}

}  // namespace UIControlLineEditLocal

CUIControlLineEdit::CUIControlLineEdit(uint32_t kind, int32_t width, int32_t decimalCount)
    : CUIControl(kUIValueText), widthInChars(width), numericKind(kind), decimals(decimalCount) {
    horizontalNavigation = false;
}

// The two -1 values select the default width in UpdateLayout and leave numbers without
// reformatting.
CUIControlLineEdit::CUIControlLineEdit(const String& text) : CUIControlLineEdit(kUIValueText, -1, -1) {
    StoreBoundString(text);
}

String CUIControlLineEdit::GetTypeName() { return g_strControlLineEdit; }

// Returns a copy, with a missing text read as empty; the editing code changes such copies and
// stores them back.
std::string CUIControlLineEdit::Text() const { return value.text ? std::string(value.text->c_str()) : std::string(); }

int32_t CUIControlLineEdit::TextLength() const { return value.text ? value.text->Length() : 0; }

// The caret stays where it is. Dropping dragAnchor ends a drag begun by the press, so that a
// following mouse move does not replace the full selection.
void CUIControlLineEdit::SelectAll() {
    selStart = 0;
    selEnd = TextLength();
    dragAnchor = -1;
}

// Cuts at the end, so an edit in the middle of a full text loses its last characters. A negative
// maxLength means no limit.
void CUIControlLineEdit::StoreCut(std::string text) {
    if (maxLength >= 0 && int32_t(text.size()) > maxLength) {
        text.resize(size_t(maxLength));
    }
    StoreBoundString(String(text.c_str()));
}

void CUIControlLineEdit::SetAllowedChars(const String& chars) {
    const String lower = CStringBuffer::MakeLower(chars.c_str());
    if (lower != allowedChars) {
        allowedChars = lower;
    }
}

// Restores the rules the editing code relies on: caret within 0..length, selStart not above
// selEnd, selEnd not above length. The substr calls on the selection would throw on positions past
// the end, so changes of the text or caret are followed by this call here or in the next Draw.
void CUIControlLineEdit::ClampCaretAndScroll() {
    const int32_t length = TextLength();
    caret = std::clamp(caret, 0, length);
    // Scrolls just far enough to put the caret in the last visible place: with 10 visible
    // characters from 0, a caret at 12 moves firstVisible to 3. The second test must follow, as
    // with no visible characters the first one puts firstVisible one past the caret.
    if (caret > firstVisible + visibleChars - 1) {
        firstVisible = caret - visibleChars + 1;
    }
    if (caret < firstVisible) {
        firstVisible = caret;
    }
    selEnd = std::min(selEnd, length);
    if (selStart > selEnd || selStart < 0) {
        ClearSelection();
    }
}

// --- Layout and drawing ---

bool CUIControlLineEdit::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    // Without a skin the previous margin stays. Draw and the mouse code use the same margin, so
    // text and hit test move together.
    if (const Ptr<CUIWindowSkin> skin = GetSkin()) {
        textMargin = skin->spacing;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float h = draw.GetFontLineHeight(font) + 2.0f * textMargin;
    const float a = float(draw.GetFontMaxAdvance(font));
    // The 2 extra pixels match the 2 that Draw asks for beside the text. With character width 10
    // and margin 3 the default width is 168; Draw then has a room of 162, exactly enough for 16 of
    // the widest characters.
    const float frame = 2.0f * textMargin + 2.0f;
    if (widthInChars < 0) {
        preferredSize = {16.0f * a + frame, h};
        minimumSize = {8.0f * a + frame, h};
        maximumSize = {-1.0f, -1.0f};
    } else {
        preferredSize = {float(widthInChars) * a + frame, h};
        // A field narrower than 8 characters cannot be squeezed, as its minimum equals its
        // preferred width; a wider one can go down to 8.
        minimumSize = {float(std::min(widthInChars, 8)) * a + frame, h};
        maximumSize = {preferredSize.x, -1.0f};
    }
    return true;
}

void CUIControlLineEdit::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlLineEditLocal;
    CUIItem::Draw(x, y, w, h, clip);
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();

    // While focused, the text being typed must not be overwritten by the bound variable.
    if (!focused) {
        PullBoundValue();
    }
    const std::string raw = Text();
    std::string shown = raw;
    // The rounding touches only the copy for display, so the full number is still there for
    // editing once the field has the focus.
    if (!focused && numericKind == kUIValueFloat && decimals != -1 && !raw.empty()) {
        shown = CStringBuffer::FromFloat(float(CrtAtof(raw.c_str())), decimals, false).c_str();
    }
    // Starts from the raw text again, so it replaces the decimals applied above: 0.25 is shown as
    // 25%.
    if (showPercent && numericKind == kUIValueFloat && !raw.empty()) {
        shown = std::string(CStringBuffer::FromFloat(float(CrtAtof(raw.c_str()) * 100.0), 0, false).c_str()) + "%";
    }

    visibleChars = kLineEditAllFits;
    const float room = w - 2.0f * textMargin;
    // Measures ever longer pieces from firstVisible until one no longer fits. This has to happen
    // before ClampCaretAndScroll, which uses the count to bring the caret into view.
    for (int32_t i = std::max(firstVisible, 0); i < int32_t(shown.size()); ++i) {
        const std::string part = LineEditSlice(shown, firstVisible, i - firstVisible + 1);
        if (draw.GetTextWidth(font, part.c_str()) + 2.0f > room) {
            visibleChars = i - firstVisible;
            break;
        }
    }
    ClampCaretAndScroll();

    const float lh = draw.GetFontLineHeight(font);
    const float boxHeight = lh + 2.0f * textMargin;
    // Kept relative to the control, because OnMouseButton reads it to tell whether a press hits
    // the text row.
    textTop = (h - boxHeight) * 0.5f;
    const float top = y + textTop;

    // The skin's alpha is dropped so that fixed ones can be set below: 0xFF3366CC gives a
    // selection of 0x803366CC. The selection is drawn over the glyphs and has to stay translucent
    // for them to show through.
    const uint32_t cursor = GetSkinValue(g_strSkinCursor) & 0x00FFFFFFu;
    Color frame;
    Color selection;
    Color caretColour;
    if (!readOnly) {
        frame = ApplyWindowOpacity(GetSkinValue(focused ? g_strSkinPrimaryFocus : g_strSkinPrimary));
        selection = cursor | 0x80000000u;
        caretColour = cursor | 0xFF000000u;
    } else {
        frame = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO));
        selection = ApplyWindowOpacity(cursor | 0x40000000u);
        caretColour = ApplyWindowOpacity(cursor | 0x77000000u);
    }
    const bool active = focused && !displayOnly;
    if (active) {
        draw.DrawRect2D(UIToScreenPixel({x, top}), UIToScreenPixel({x + w, top + boxHeight}),
                        GetSkinValue(g_strSkinFocus));
    }
    draw.DrawRectOutline2D(UIToScreenPixel({x, top}), UIToScreenPixel({x + w, top + boxHeight}), frame, frame, frame,
                           frame, kDraw2DDefaultList);

    // Capitalised only for drawing: the visible characters are those of the text as it is.
    if (capitalize) {
        shown = CStringBuffer::MakeCapitalized(shown.c_str()).c_str();
    }
    const std::string visible = LineEditSlice(shown, firstVisible, visibleChars);
    const float visibleWidth = draw.GetTextWidth(font, visible.c_str());
    float tx = textMargin;
    if (alignment == 2) {
        tx = (w - visibleWidth) * 0.5f;
    } else if (alignment == 4) {
        tx = w - textMargin - visibleWidth;
    }
    // Plain glyphs: the symbol characters of the control text are not drawn as symbols here.
    if (!visible.empty()) {
        draw.DrawText(UIToScreenPixel({x + tx, top + textMargin}), frame, visible.c_str(), font, 1.0f,
                      kDraw2DDefaultList);
    }
    // An unfocused or display-only field shows neither selection nor caret, and its blink time
    // stands still.
    if (!active) {
        return;
    }
    auto widthOfFirst = [&](int32_t n) { return draw.GetTextWidth(font, LineEditSlice(visible, 0, n).c_str()); };
    const int32_t visibleCount = int32_t(visible.size());
    if (selStart != selEnd) {
        // Turns text positions into places in the visible part and cuts what is scrolled out. With
        // firstVisible 5 and ten characters visible, a selection from 2 to 8 is drawn from 0 to 3;
        // one wholly outside collapses to a = b and is not drawn.
        const int32_t a = std::clamp(selStart - firstVisible, 0, std::min(visibleChars, visibleCount));
        const int32_t b = std::clamp(selEnd - firstVisible, 0, std::min(visibleChars, visibleCount));
        if (a != b) {
            draw.DrawRect2D(UIToScreenPixel({x + textMargin + widthOfFirst(a), top + 2.0f}),
                            UIToScreenPixel({x + textMargin + widthOfFirst(b) + 1.0f, top + boxHeight - 1.0f}),
                            selection);
        }
    }
    blinkTime += GetUIRealFrameTime();
    // The caret shows for the first 0.4 seconds of each 0.6 second cycle. The draw that completes
    // a cycle shows no caret and restarts the time.
    if (blinkTime >= kLineEditBlinkCycle) {
        blinkTime = 0.0f;
        return;
    }
    if (blinkTime <= kLineEditBlinkShown) {
        const float c = x + textMargin + widthOfFirst(caret - firstVisible);
        draw.DrawRect2D(UIToScreenPixel({c - 1.0f, top + 2.0f}), UIToScreenPixel({c + 2.0f, top + boxHeight - 1.0f}),
                        caretColour);
    }
}

// --- Keys ---

bool CUIControlLineEdit::OnKey(int key, bool pressed) {
    using namespace UIControlLineEditLocal;
    CUIControl::OnKey(key, pressed);
    // Releases are consumed without effect, so each edit happens once, on the press.
    if (!pressed) {
        return true;
    }
    const bool shift = LineEditShiftHeld();
    const bool ctrl = LineEditCtrlHeld();
    const int32_t length = TextLength();
    // Taken before the switch, since the cases below change the selection and still have to know
    // whether there was one.
    const bool hasSelection = selStart != selEnd;
    switch (key) {
        case kUIKeyWheelUp:
        case kUIKeyWheelDown:
            break;
        case kLineEditKeyV:
            if (ctrl) {
                // The flag makes the 'v' passed to OnChar stand for the clipboard text. It is
                // valid only during this call, so a later typed 'v' is an ordinary character
                // again.
                m_pasting = true;
                OnChar(kLineEditKeyV);
                m_pasting = false;
            }
            break;
        case kUIKeyMouseDoubleClick:
            SelectAll();
            break;
        case kLineEditKeyA:
            if (ctrl) {
                SelectAll();
            }
            break;
        case kLineEditKeyC:
            if (ctrl) {
                if (!hasSelection) {
                    // Copying without a selection leaves the clipboard as it was.
                    return true;
                }
                SetClipboardText(String(LineEditSlice(Text(), selStart, selEnd - selStart).c_str()));
            }
            break;
        case kLineEditKeyDelete:
            // Without a selection the character after the caret goes and the caret stays. With
            // one, the range goes and the caret moves to its start: "abcdef" with 1 to 3 selected
            // becomes "adef" with the caret at 1.
            if (!readOnly) {
                PlaySkinSound(g_strSndLineEditKeys);
                const std::string text = Text();
                if (!hasSelection) {
                    if (caret < length) {
                        StoreCut(text.substr(0, size_t(caret)) + text.substr(size_t(caret) + 1));
                    }
                } else {
                    caret = selStart;
                    StoreCut(text.substr(0, size_t(selStart)) + text.substr(size_t(selEnd)));
                    ClearSelection();
                }
            }
            break;
        case kLineEditKeyLeft:
            if (caret > 0) {
                PlaySkinSound(g_strSndLineEditKeys);
                --caret;
                if (!shift) {
                    ClearSelection();
                } else if (!hasSelection) {
                    selStart = caret;
                    selEnd = caret + 1;
                } else if (caret < selEnd - 1) {
                    selStart = caret;
                } else {
                    selEnd = caret;
                }
            }
            break;
        case kLineEditKeyRight:
            if (caret < length) {
                PlaySkinSound(g_strSndLineEditKeys);
                ++caret;
                if (!shift) {
                    ClearSelection();
                } else if (!hasSelection) {
                    selStart = caret - 1;
                    selEnd = caret;
                } else if (caret > selStart + 1) {
                    selEnd = caret;
                } else {
                    selStart = caret;
                }
            }
            break;
        case kLineEditKeyHome:
            PlaySkinSound(g_strSndLineEditKeys);
            if (shift) {
                if (!hasSelection) {
                    selStart = 0;
                    selEnd = caret;
                } else {
                    selEnd = std::min(selStart, selEnd);
                    selStart = 0;
                }
            }
            // Moved only after the selection, which takes the caret's old place as its end when
            // nothing was selected before.
            caret = 0;
            firstVisible = 0;
            break;
        case kLineEditKeyEnd:
            PlaySkinSound(g_strSndLineEditKeys);
            if (shift) {
                if (!hasSelection) {
                    selStart = caret;
                    selEnd = length;
                } else {
                    selStart = std::max(selStart, selEnd);
                    selEnd = length;
                }
            }
            caret = length;
            break;
        default:
            break;
    }
    // The common end of nearly every key: it scrolls to the moved caret and drops a selection that
    // has become invalid.
    ClampCaretAndScroll();
    return true;
}

// --- Characters ---

bool CUIControlLineEdit::OnChar(int code) {
    using namespace UIControlLineEditLocal;
    // The base class gets the character first, and one it has consumed is not inserted.
    if (CUIControl::OnChar(code)) {
        return true;
    }
    // Only changes of the text stop here; a read-only field can still be selected and copied
    // through OnKey.
    if (readOnly) {
        return false;
    }
    if (LineEditPrintable(code)) {
        return InsertCharacters(code, m_pasting && code == kLineEditKeyV);
    }
    if (code == kLineEditKeyBackspace) {
        const std::string text = Text();
        if (selStart == selEnd) {
            // Removes the character before the caret and moves back with it: "abcd" with the caret
            // at 2 becomes "acd" with the caret at 1.
            if (caret > 0 && caret <= int32_t(text.size())) {
                PlaySkinSound(g_strSndLineEditKeys);
                StoreCut(text.substr(0, size_t(caret - 1)) + text.substr(size_t(caret)));
                --caret;
            }
        } else {
            PlaySkinSound(g_strSndLineEditKeys);
            caret = selStart;
            StoreCut(text.substr(0, size_t(selStart)) + text.substr(size_t(selEnd)));
            ClearSelection();
        }
        ClampCaretAndScroll();
        return true;
    }
    if (code == kLineEditKeyEnter) {
        PlaySkinSound(g_strSndLineEditKeys);
        // The order matters: the text is clamped and reformatted first, then remembered, then
        // published. As committedText already holds the final form, losing the focus without
        // another edit does not commit again.
        CommitText();
        committedText = value.text ? *value.text : String();
        CommitValue();
        ClampCaretAndScroll();
        return true;
    }
    return false;
}

bool CUIControlLineEdit::InsertCharacters(int code, bool paste) {
    using namespace UIControlLineEditLocal;
    // A 'v' typed while Ctrl is held is the character side of a paste the key path has already done.
    if (!paste && code == kLineEditKeyV && LineEditCtrlHeld()) {
        return false;
    }
    const std::string insert = paste ? LineEditPasteText() : std::string(1, char(code));
    // An empty or unprintable clipboard counts as handled and leaves text and selection alone.
    if (insert.empty()) {
        return true;
    }
    if (!allowedChars.IsEmpty()) {
        const std::string allowed = allowedChars.c_str();
        // One character that is not allowed refuses the whole insertion; a paste is not filtered
        // down to its allowed part.
        for (char c : insert) {
            if (allowed.find(c) == std::string::npos) {
                return false;
            }
        }
    }
    const std::string text = Text();
    // Digits pass for the numeric kinds. A minus needs a signed kind, the caret at 0 and no minus
    // there yet; a point needs the float kind and no other point, so "1.5" refuses a second one. A
    // paste comes with the code of 'v', so a numeric field refuses it.
    if (numericKind != kUIValueText && !(code >= '0' && code <= '9')) {
        bool accepted = false;
        if (!paste && code == '-') {
            accepted = numericKind != kUIValueUInt && caret == 0 && (text.empty() || text[0] != '-');
        } else if (!paste && code == '.') {
            accepted = numericKind == kUIValueFloat && text.find('.') == std::string::npos;
        }
        if (!accepted) {
            return false;
        }
    }
    const int32_t length = int32_t(text.size());
    if (selStart == selEnd) {
        const int32_t at = std::clamp(caret, 0, length);
        std::string next = text.substr(0, size_t(at)) + insert + text.substr(size_t(at));
        // The limit applies before the notification: observers never see a text longer than maxLength.
        if (maxLength >= 0 && int32_t(next.size()) > maxLength) {
            // The end of the old text gives way to the insertion: with a limit of 5, "abcd" and
            // "XYZ" inserted at 2 become "abXYZ".
            next.resize(size_t(maxLength));
        }
        SetString(String(next.c_str()));
        caret = at + int32_t(insert.size());
    } else {
        // Replaces the selected range: "abcdef" with 1 to 4 selected and an X typed becomes "aXef"
        // with the caret at 2. The clamps keep both substr positions inside the text.
        const int32_t from = std::clamp(selStart, 0, length);
        const int32_t to = std::clamp(selEnd, from, length);
        StoreCut(text.substr(0, size_t(from)) + insert + text.substr(size_t(to)));
        caret = from + int32_t(insert.size());
        ClearSelection();
    }
    PlaySkinSound(g_strSndLineEditKeys);
    // Needed after the limit has cut the text, when the caret set above can lie past the new end.
    ClampCaretAndScroll();
    return true;
}

// --- Commit ---

void CUIControlLineEdit::CommitText() {
    using namespace UIControlLineEditLocal;
    const std::string text = Text();
    // Equal bounds mean no range; then only a float with a set number of decimals is reformatted.
    if (minValue != maxValue) {
        const bool wasEmpty = text.empty();
        std::string result = text;
        switch (numericKind) {
            case kUIValueInt: {
                const int64_t lo = LineEditRoundBound(minValue, INT32_MIN, INT32_MAX);
                const int64_t hi = LineEditRoundBound(maxValue, INT32_MIN, INT32_MAX);
                // With bounds 0 and 100, "250" becomes 100 and an empty text reads as 0. The
                // minimum is applied last, so it wins if the bounds are reversed. Both bounds lie
                // in the 32-bit range, so the cast below keeps the value.
                const int64_t v = std::max(lo, std::min(hi, LineEditLeadingInteger(text.c_str())));
                result = CStringBuffer::FromInt(int32_t(v)).c_str();
                break;
            }
            case kUIValueUInt: {
                // The lower bound is at least 0, so a negative entry ends at the minimum and does
                // not wrap to a huge unsigned number.
                const int64_t lo = LineEditRoundBound(minValue, 0, UINT32_MAX);
                const int64_t hi = LineEditRoundBound(maxValue, 0, UINT32_MAX);
                const int64_t v = std::max(lo, std::min(hi, LineEditLeadingInteger(text.c_str())));
                result = CStringBuffer::FromUInt(uint32_t(v)).c_str();
                break;
            }
            case kUIValueFloat: {
                const bool endsInPoint = !text.empty() && text.back() == '.';
                double v = CrtAtof(text.c_str());
                v = std::max(double(minValue), std::min(double(maxValue), v));
                result = CStringBuffer::FromFloat(float(v), decimals, true).c_str();
                if (endsInPoint) {
                    result.push_back('.');
                }
                break;
            }
            default:
                break;
        }
        StoreBoundString(String(result.c_str()));
        // A number filled in for an empty field is selected whole, so the next typed digit
        // replaces it.
        if (wasEmpty) {
            selStart = 0;
            selEnd = TextLength();
        }
        return;
    }
    if (numericKind == kUIValueFloat && decimals != -1) {
        StoreBoundString(CStringBuffer::FromFloat(float(CrtAtof(text.c_str())), decimals, true));
    }
}

// --- Mouse ---

int32_t CUIControlLineEdit::CharacterAt(float x) {
    // Counts the characters that fit between the left margin and x, starting at the first visible
    // one: with firstVisible 4 and three fitting, the result is 7. A position right of the text
    // gives its end.
    const std::string text = Text();
    const std::string rest = UIControlLineEditLocal::LineEditSlice(text, firstVisible, int32_t(text.size()));
    const String fit = FitTextToWidth(String(rest.c_str()), GetFontName(), x - textMargin);
    return std::clamp(firstVisible + fit.Length(), 0, int32_t(text.size()));
}

bool CUIControlLineEdit::OnMouseButton(Vec2 at, bool pressed) {
    CUIControl::OnMouseButton(at, pressed);
    // Both press and release end a running drag; only a press that hits the text row starts a new
    // one below.
    dragAnchor = -1;
    if (!pressed) {
        return true;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    // A press outside the text row leaves caret and selection alone and is reported as not
    // handled.
    if (at.x < textMargin || at.y < textTop - textMargin || at.y > textTop + textMargin + lh) {
        return false;
    }
    caret = CharacterAt(at.x);
    ClearSelection();
    dragAnchor = caret;
    return true;
}

bool CUIControlLineEdit::OnMouseMove(Vec2 at, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(at, offsetFromPress);
    // The anchor test ignores moves whose press did not land on the text. The anchor stays while
    // the caret follows the pointer; min and max keep the selection ordered, so dragging from 5
    // back to 2 selects 2 to 5.
    if (IsUIKeyHeld(kUIKeyMouseLeft) && dragAnchor != -1) {
        caret = CharacterAt(at.x);
        selStart = std::min(dragAnchor, caret);
        selEnd = std::max(dragAnchor, caret);
        if (selStart == selEnd) {
            ClearSelection();
        }
    }
    return true;
}

// --- Focus ---

void CUIControlLineEdit::NotifyFocusGained(bool scroll) {
    CUIItem::NotifyFocusGained(scroll);
    // Fetched before the text is remembered, since Draw stops pulling while the field is focused;
    // committedText is then the value editing starts from. Resetting the blink time makes the
    // caret visible at once.
    PullBoundValue();
    blinkTime = 0.0f;
    committedText = value.text ? *value.text : String();
}

void CUIControlLineEdit::NotifyFocusLost() {
    CUIItem::NotifyFocusLost();
    const String now = value.text ? *value.text : String();
    // Text that was not edited is neither reformatted nor published, so passing the focus through
    // a field leaves its variable untouched.
    if (now != committedText) {
        CommitText();
        CommitValue();
    }
}
