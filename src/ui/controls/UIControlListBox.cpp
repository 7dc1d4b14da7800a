// The list box: layout, drawing of rows, highlights and scroll bar, and its mouse, wheel and keys.
#include "ui/controls/UIControlListBox.h"

#include <algorithm>
#include <cmath>

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"

namespace UIControlListBoxLocal {

// OnKey compares its key with these codes, except Escape, which is looked for in OnChar.
constexpr int kListKeyEnter = 13;
constexpr int kListKeyEscape = 27;
constexpr int kListKeySpace = 32;
constexpr int kListKeyUp = 132;
constexpr int kListKeyDown = 133;

float ListClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The first n characters of a text.
String ListTextPrefix(const String& text, int32_t n) {
    const int32_t length = text.Length();
    // Past this check the text has more than n characters, so the copy below stays inside it. n
    // must not be negative, as it is converted to size_t; the caller passes at least 6.
    if (length <= n) {
        return text;
    }
    return String(std::string(text.c_str(), size_t(n)).c_str());
}

}  // namespace UIControlListBoxLocal

CUIControlListBox::CUIControlListBox(const TUIListRows& initialRows, const String& selectedKey)
    : CUIControl(kUIValueText), rows(initialRows) {
    verticalNavigation = false;
    // Stored without the CommitValue that SelectKey makes, and not checked against the rows: a key
    // that matches no row leaves no row highlighted.
    StoreBoundString(selectedKey);
    Invalidate(false);
}

CUIControlListBox::CUIControlListBox(const String& selectedKey) : CUIControlListBox(TUIListRows(), selectedKey) {
    // With no rows and minRows 0 the preferred height shrinks to the two spacings. The 16
    // characters steer the preferred width until Draw works out charsPerRow from the real width.
    minRows = 0;
    charsPerRow = 16;
}

String CUIControlListBox::GetTypeName() { return g_strControlListBox; }

float CUIControlListBox::RowPitch() { return GetDraw2D().GetFontLineHeight(GetFontName()) + rowSpacing; }

float CUIControlListBox::ScrollOffset() {
    if (int32_t(rows.Count()) <= visibleRows) {
        return 0.0f;
    }
    // The fraction scales the height that does not fit. With 20 rows of pitch 20, viewHeight 203
    // and spacing 4 that is 400 - 203 + 4 = 201, so a fraction of 0.5 scrolls by 100.5. Draw uses
    // the same formula for its row offset; change both together, or clicks land on the wrong row.
    return scrollFraction * (float(rows.Count()) * RowPitch() - viewHeight + rowSpacing);
}

// The length the knob centre travels over as the fraction runs from 0 to 1.
float CUIControlListBox::KnobTrack() {
    // The 4 is the gap of 2 above and 2 below the knob that Draw leaves. The result can be zero or
    // negative in a very low list, so test it before dividing.
    return RowPitch() * float(visibleRows) + rowSpacing - 2.0f * knobHalfHeight - 4.0f;
}

// Goes back to the top but keeps the selected key, even if the new rows lack it. rowPositions
// describes the old rows until the next Draw rebuilds it.
void CUIControlListBox::SetRows(const TUIListRows& newRows) {
    rows = newRows;
    scrollFraction = 0.0f;
    knobHalfHeight = 0.0f;
    Invalidate(false);
}

// Returns false, with nothing stored, for a read-only list, a disabled key, or the current key
// unless commitSameKey is set. The key is stored before CommitValue, so observers already read the
// new selection. Whether a row has the key is not checked.
bool CUIControlListBox::SelectKey(const String& key) {
    if ((key == GetValueText() && !commitSameKey) || readOnly || disabledKeys.Find(key)) {
        return false;
    }
    StoreBoundString(key);
    ScrollSelectionIntoView();
    CommitValue();
    return true;
}

// Compares with the row keys, not with the row values that are shown.
bool CUIControlListBox::HasValue(const String& key) const {
    for (const TUIListRow& row : rows) {
        if (row.key == key) {
            return true;
        }
    }
    return false;
}

String CUIControlListBox::GetSelectedText() {
    const String selected = GetValueText();
    // The first row with the selected key wins; with no such row the text is empty.
    for (const TUIListRow& row : rows) {
        if (row.key == selected) {
            return row.value;
        }
    }
    return String();
}

// Info belongs to the key, not to a row position, so it survives SetRows. Draw shows it at the
// right end of the row with that key.
void CUIControlListBox::SetItemInfo(const String& key, const String& info) { itemInfo.Set(key, info); }

String CUIControlListBox::GetItemInfo(const String& key) const {
    const String* info = itemInfo.FindValue(key);
    return info ? *info : String();
}

// Wraps at both ends: of 3 rows, down from row 2 gives 0 and up from row 0 gives 2. A key that is
// not in the list counts as index -1, so down starts at the first row and up at the last. An empty
// list gives -1.
int32_t NeighbourListRow(const TUIListRows& rows, const String& current, bool down) {
    const int32_t count = int32_t(rows.Count());
    if (count == 0) {
        return -1;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (rows[uint32_t(i)].key == current) {
            index = i;
            break;
        }
    }
    if (down) {
        return index + 1 >= count ? 0 : index + 1;
    }
    return index <= 0 ? count - 1 : index - 1;
}

void CUIControlListBox::SelectNeighbour(bool down) {
    const int32_t index = NeighbourListRow(rows, GetValueText(), down);
    if (index < 0) {
        return;
    }
    SelectKey(rows[uint32_t(index)].key);
}

// Changes the scroll just enough to show the selected row, and leaves it alone if the row is
// visible already or the key has no row. It depends on the positions gathered by the last Draw.
void CUIControlListBox::ScrollSelectionIntoView() {
    using namespace UIControlListBoxLocal;
    const uint32_t count = rows.Count();
    // The rows changed in number since the last Draw. The flag makes Draw try again; that first
    // retry still meets the old positions and sets the flag anew, then Draw rebuilds them and the
    // following Draw scrolls.
    if (rowPositions.Count() != count) {
        positionsStale = true;
        return;
    }
    const String current = GetValueText();
    const CRowPosition* found = nullptr;
    for (uint32_t i = 0; i < rowPositions.Count(); ++i) {
        if (rowPositions[i].key == current) {
            found = &rowPositions[i];
            break;
        }
    }
    if (!found) {
        return;
    }
    // Everything fits: nothing to scroll (and no range to divide by).
    if (int32_t(count) <= visibleRows) {
        scrollFraction = 0.0f;
        return;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    const float pitch = lh + rowSpacing;
    const float y = found->y;
    const float shown = pitch * float(std::min<int32_t>(visibleRows, int32_t(count)));
    const float top = (float(count) * pitch - viewHeight + rowSpacing) * scrollFraction;
    const float range = pitch * float(int32_t(count) - visibleRows);
    // Row below the view: its bottom edge is brought to the bottom. With line height 16, spacing 4
    // and 10 of 20 rows shown, row 15 has y = 304, so the fraction is (320 - 200) / 200 = 0.6. The
    // last row gives exactly 1.
    if (y + lh > top + shown) {
        scrollFraction = (y + lh - shown) / range;
    } else if (rowSpacing + top > y) {
        scrollFraction = (y - rowSpacing) / range;
    }
    scrollFraction = ListClamp01(scrollFraction);
}

bool CUIControlListBox::UpdateLayout() {
    using namespace UIControlListBoxLocal;
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    const Ptr<CUIWindowSkin> skin = GetSkin();
    if (skin) {
        rowSpacing = scrollBarGap = skin->spacing;
        scrollBarWidth = skin->scrollBarSize;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const float advance = float(draw.GetFontMaxAdvance(font));
    const int32_t count = int32_t(rows.Count());
    float widest = 6.0f * advance;
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        // Measures no more characters than fitted into a row at the last Draw, and at least 6, so
        // one very long row cannot stretch the preferred width without limit.
        const String cut = ListTextPrefix(rows[i].value, std::max(charsPerRow, 6));
        widest = std::max(widest, draw.GetTextWidth(font, cut.c_str()));
    }
    const float bar = count > visibleRows ? scrollBarWidth + scrollBarGap : 0.0f;
    const float pitch = lh + rowSpacing;
    // The height follows the row count up to visibleRows but never drops below minRows: with 10
    // visible and a minimum of 5, 3 rows ask for 5 and 30 rows ask for 10.
    preferredSize = {2.0f * rowSpacing + bar + widest,
                     pitch * float(std::max(std::min(count, visibleRows), minRows)) + 2.0f * rowSpacing};
    minimumSize = {2.0f * rowSpacing + bar + 6.0f * advance, pitch * float(minRows) + 2.0f * rowSpacing};
    maximumSize = {-1.0f, -1.0f};
    return true;
}

// Besides painting, this refreshes visibleRows, charsPerRow, viewHeight, knobHalfHeight and
// rowPositions. The layout, scrolling and mouse code work with those values until the next Draw.
void CUIControlListBox::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlListBoxLocal;
    CUIItem::Draw(x, y, w, h, clip);
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = draw.GetFontLineHeight(font);
    const float advance = float(draw.GetFontMaxAdvance(font));
    const float pitch = lh + rowSpacing;
    const int32_t count = int32_t(rows.Count());
    // Decided before visibleRows is refreshed below, so after a change of height the bar appears
    // or goes one draw later.
    const bool hasBar = count > visibleRows;
    const float bar = hasBar ? scrollBarWidth + scrollBarGap : 0.0f;
    const float textWidth = w - 2.0f * rowSpacing - bar;
    // Counts whole rows: a height of 204 with spacing 4 and pitch 20 gives 10.
    visibleRows = pitch > 0.0f ? int32_t(std::floor((h - rowSpacing) / pitch)) : 0;
    charsPerRow = advance > 0.0f ? int32_t(std::floor(textWidth / advance)) : 0;
    // Without focus, a draw takes over the outside value and brings its row into view. With focus
    // this is skipped, so the user can scroll away from the selected row and stay there.
    if (!focused) {
        PullBoundValue();
        ScrollSelectionIntoView();
    }
    if (positionsStale) {
        positionsStale = false;
        ScrollSelectionIntoView();
    }
    viewHeight = h - 1.0f;
    // Lies inside the frame, so that half-scrolled rows at the top and bottom do not paint over
    // it.
    Rect16 rowClip = ShortRect::FromFloatCorners(x + 1.0f, y + 3.0f, x + 2.0f * rowSpacing + textWidth - 1.0f,
                                                 y + viewHeight - 3.0f);
    if (clip) {
        Rect16::Intersect(rowClip, *clip);
    }

    const Color cursor = GetSkinValue(g_strSkinCursor);
    Color selection;
    Color frame;
    if (readOnly) {
        // Replaces just the top byte: a cursor colour of 0xFF3366CC becomes 0x403366CC here and
        // 0x803366CC in an editable list. The hover colour below keeps the same low 24 bits.
        selection = (uint32_t(cursor) & 0x00FFFFFFu) | 0x40000000u;
        frame = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO));
    } else {
        selection = (uint32_t(cursor) & 0x00FFFFFFu) | 0x80000000u;
        frame = ApplyWindowOpacity(GetSkinValue(focused ? g_strSkinPrimaryFocus : g_strSkinPrimary));
    }
    const Color hover = (uint32_t(selection) & 0x00FFFFFFu) | 0x30000000u;

    const Vec2 boxFar{x + 2.0f * rowSpacing + textWidth, y + viewHeight};
    if (focused) {
        draw.DrawRect2D(UIToScreenPixel({x, y}), UIToScreenPixel(boxFar), GetSkinValue(g_strSkinFocus));
    }
    draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel(boxFar), frame, frame, frame, frame,
                           kDraw2DDefaultList);
    // Stays 0 without a bar, so a scrollFraction left from a longer list does not shift rows that
    // fit.
    float offset = 0.0f;
    if (hasBar) {
        // The knob takes the share of the height that the shown rows have in the list: 10 of 20
        // rows at viewHeight 203 give a half height of 50.75.
        knobHalfHeight = float(visibleRows) * viewHeight * 0.5f / float(count);
        const float bx = x + 2.0f * rowSpacing + textWidth + scrollBarGap;
        draw.DrawRectOutline2D(UIToScreenPixel({bx, y}), UIToScreenPixel({bx + scrollBarWidth, y + viewHeight}), frame,
                               frame, frame, frame, kDraw2DDefaultList);
        // Centre of the knob. In that example it runs from 52.75 at fraction 0 to 150.25 at
        // fraction 1, which keeps the knob 2 away from either end of the bar.
        const float k = (viewHeight - 2.0f * knobHalfHeight - 4.0f) * scrollFraction + knobHalfHeight + 2.0f;
        draw.DrawRectOutline2D(UIToScreenPixel({bx + 2.0f, y + k - knobHalfHeight}),
                               UIToScreenPixel({bx + scrollBarWidth - 2.0f, y + k + knobHalfHeight}), frame, frame,
                               frame, frame, kDraw2DDefaultList);
        offset = scrollFraction * (float(count) * pitch - viewHeight + rowSpacing);
    }
    const Vec2 mouse = GetUIMousePosition();
    const bool pointerOver = IsPointInRect({x, y}, {w, h}, mouse);

    // The clip belongs to the shared drawer, so it is saved here and put back after the rows;
    // otherwise later drawing would be cut to this list.
    const bool clipWas = draw.IsPrimitiveClipEnabled();
    const Rect16 clipBefore = draw.GetPrimitiveClipRect();
    draw.SetPrimitiveClipRect(rowClip);
    draw.SetPrimitiveClipEnabled(true);
    rowPositions.Clear();
    const String current = GetValueText();
    const float half = rowSpacing * 0.5f;
    for (int32_t i = 0; i < count; ++i) {
        const TUIListRow& row = rows[uint32_t(i)];
        const float r = y + rowSpacing + float(i) * pitch - offset;
        // Skips rows wholly outside the box. Half a spacing is added above and below because the
        // highlight reaches that far, which makes the bars of neighbouring rows meet without a
        // gap.
        if (r + lh + half >= y && r - half <= y + viewHeight) {
            const Vec2 from{x + rowSpacing - half, r - half};
            const Vec2 to{x + rowSpacing + textWidth + half + 1.0f, r + lh + half + 1.0f};
            if (row.key == current) {
                draw.DrawRect2D(UIToScreenPixel(from), UIToScreenPixel(to), selection);
            } else if (pointerOver && mouse.y >= r - half && mouse.y <= r + lh + half) {
                draw.DrawRect2D(UIToScreenPixel(from), UIToScreenPixel(to), hover);
            }
            const Color text =
                disabledKeys.Find(row.key) ? ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO)) : frame;
            DrawControlText({x + rowSpacing, r}, text, 1.0f, FitTextToWidth(row.value, font, textWidth), font);
            if (const String* info = itemInfo.FindValue(row.key); info && !info->IsEmpty()) {
                const float infoWidth = draw.GetTextWidth(font, info->c_str());
                DrawControlText({x + rowSpacing + textWidth - infoWidth, r},
                                ApplyWindowOpacity(GetSkinValue(g_strSkinPrimaryRO)), 1.0f, *info, font);
            }
        }
        // Recorded for rows out of view too, and without the scroll offset, because
        // ScrollSelectionIntoView must find a row that is not on screen.
        rowPositions.Add({row.key, rowSpacing + float(i) * pitch});
    }
    draw.SetPrimitiveClipRect(clipBefore);
    draw.SetPrimitiveClipEnabled(clipWas);
}

bool CUIControlListBox::OnMouseButton(Vec2 position, bool pressed) {
    CUIControl::OnMouseButton(position, pressed);
    // Cleared on press and release alike, so a drag never outlives its button press.
    draggingKnob = false;
    if (!pressed) {
        return true;
    }
    const float advance = float(GetDraw2D().GetFontMaxAdvance(GetFontName()));
    // The position is relative to the list's corner. A press right of the text columns goes to the
    // scroll bar, and this comes before the readOnly test so that a read-only list can still be
    // scrolled.
    if (position.x > float(charsPerRow) * advance + 2.0f * rowSpacing + scrollBarGap) {
        const float span = RowPitch() * float(visibleRows) + rowSpacing;
        const float centre = (span - 2.0f * knobHalfHeight) * scrollFraction + knobHalfHeight;
        if (position.y >= centre - knobHalfHeight && position.y <= centre + knobHalfHeight) {
            // The centre at the press is kept, since OnMouseMove adds the whole distance from the
            // press to it rather than summing small steps.
            dragStartKnob = centre;
            draggingKnob = true;
        } else if (viewHeight > 0.0f) {
            // A press beside the knob jumps in proportion: y = 50 in a viewHeight of 200 gives
            // 0.25.
            scrollFraction = UIControlListBoxLocal::ListClamp01(position.y / viewHeight);
        }
        return true;
    }
    if (readOnly) {
        return true;
    }
    const float lh = GetDraw2D().GetFontLineHeight(GetFontName());
    // Turns the pointer position into the unscrolled coordinates of rowPositions: scrolled by
    // 100.5, a click at 50 becomes 150.5 and hits row 7, which covers 142 to 162.
    const float contentY = ScrollOffset() + position.y;
    const float half = rowSpacing * 0.5f;
    for (uint32_t i = 0; i < rowPositions.Count(); ++i) {
        const float p = rowPositions[i].y;
        if (p - half <= contentY && contentY <= p + lh + half) {
            // A copy, because SelectKey takes a reference and runs observers through CommitValue;
            // the key then does not depend on rowPositions staying unchanged.
            const String key = rowPositions[i].key;
            PlaySkinSound(g_strSndListBoxClicked);
            SelectKey(key);
            break;
        }
    }
    return true;
}

bool CUIControlListBox::OnMouseMove(Vec2 position, Vec2 offsetFromPress) {
    CUIControl::OnMouseMove(position, offsetFromPress);
    if (!IsUIKeyHeld(kUIKeyMouseLeft)) {
        return false;
    }
    if (draggingKnob) {
        const float track = KnobTrack();
        // A track of no length has no position to drag to.
        if (track > 0.0f) {
            // Reverses the knob formula in Draw: the half height and the top gap of 2 come off the
            // centre, and the rest is divided by the track. The clamp holds the knob at an end
            // when the pointer goes past it.
            scrollFraction =
                UIControlListBoxLocal::ListClamp01((dragStartKnob + offsetFromPress.y - knobHalfHeight - 2.0f) / track);
        }
    }
    return true;
}

bool CUIControlListBox::OnKey(int key, bool pressed) {
    using namespace UIControlListBoxLocal;
    // Whatever the base did with the key (a page scrolled by the wheel, the focus moved on), the list still
    // takes it: the wheel scrolls its rows too.
    CUIControl::OnKey(key, pressed);
    // An empty list does not take the key, and the wheel step below can divide by the row count.
    if (rows.Count() == 0) {
        return false;
    }
    // The wheel scrolls a read-only list too; it never selects.
    if (pressed && (key == kUIKeyWheelUp || key == kUIKeyWheelDown)) {
        // Two rows' share of the list per notch. With 200 rows of pitch 20 the step is 0.01 of
        // about 3800, or 38, just under two rows.
        const float step = 2.0f / float(rows.Count());
        scrollFraction = ListClamp01(scrollFraction + (key == kUIKeyWheelDown ? step : -step));
        return true;
    }
    if (readOnly) {
        return false;
    }
    if (!pressed) {
        return true;
    }
    // Space and Enter hand the focus on to the next item of the parent. In a drop-down they are
    // taken further down without any effect.
    if ((key == kListKeySpace || key == kListKeyEnter) && !isDropDown) {
        PlaySkinSound(g_strSndFocusNext);
        if (const Ptr<CUIItem> up = GetParent()) {
            up->FocusNext(Ptr<CUIItem>(static_cast<CUIItem*>(this)), true, 0);
        }
        return true;
    }
    if (key == kListKeyUp || key == kListKeyDown) {
        PlaySkinSound(g_strSndListBoxClicked);
        SelectNeighbour(key == kListKeyDown);
        return true;
    }
    return true;
}

bool CUIControlListBox::OnChar(int character) {
    if (CUIControl::OnChar(character)) {
        return true;
    }
    // Escape closes the window around a drop-down list. The close goes through CloseWindowLater
    // because this handler is still running on a control inside that window.
    if (character == UIControlListBoxLocal::kListKeyEscape && !readOnly && isDropDown) {
        if (const Ptr<CUIWindow> window = GetWindow()) {
            CUIFormsManager::CloseWindowLater(window);
        }
        return true;
    }
    return false;
}
