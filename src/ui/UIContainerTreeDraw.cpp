// The tree container's look and reactions: selection band, connectors, expander boxes, frame, and the
// clicks, keys and focus its labels and header buttons report.
#include <algorithm>

#include "render/scene/Draw2D.h"
#include "ui/UIContainerTree.h"
#include "ui/UICoords.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlButton.h"

namespace UIContainerTreeDrawLocal {

// Paints the tree around its grid and turns input on its labels into selection, expansion and
// sorting. Draw brings the layout up to date first, stores drawOrigin, drawnWidth and lineColour,
// then paints the band, the grid, the connectors and the frame in that order. DrawRowLines and the
// double click test in OnItemKey rely on those stored values. Focus on a label sets selectedRow,
// which the band, the focus hand-over and the double click use. A click on an expander flips only
// the row's flag, and the grid follows at a later layout.
constexpr float kTreeBoxSize = 10.0f;

void TreeLine(uint32_t colour, float x1, float y1, float x2, float y2) {
    GetDraw2D().DrawLine2D(colour, UIToScreenPixel({x1, y1}), UIToScreenPixel({x2, y2}));
}

}  // namespace UIContainerTreeDrawLocal

// Calls the CUIItem version directly, so any handling by the grid in between is bypassed.
void CUIContainerTree::ScrollIntoView(const Vec2& rectPosition, const Vec2& rectSize, bool horizontal, bool vertical) {
    CUIItem::ScrollIntoView(rectPosition, rectSize, horizontal, vertical);
}

void CUIContainerTree::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIContainerTreeDrawLocal;
    IDraw2D& draw = GetDraw2D();
    // Layout and arranging come first because the reveal, the scroll offset and the label cells
    // below must belong to the current rows.
    UpdateLayout();
    Arrange({w, h});
    if (pendingReveal != -1) {
        RevealRow(pendingReveal);
        // Cleared after the call, so a value written during RevealRow is dropped too and one
        // request is tried once.
        pendingReveal = -1;
    }
    drawnWidth = w;

    Rect16 r = ShortRect::FromFloatCorners(x, y, x + w, y + h);
    if (clip) {
        Rect16::Intersect(r, *clip);
    }
    // r covers the whole control and clips the frame; drawClip also ends at viewSize and clips the
    // band and connectors.
    Rect16 drawClip = r;
    Rect16::Intersect(drawClip, ShortRect::FromFloatCorners(x, y, x + viewSize.x, y + viewSize.y));
    draw.SetPrimitiveClipRect(drawClip);
    draw.SetPrimitiveClipEnabled(true);
    const Vec2 scroll = GetScrollOffset();
    // Adding drawOrigin to a cell position gives the scrolled UI position: with y = 100 and a
    // scroll of 30, a cell at 50 lands at 120.
    drawOrigin = {x - scroll.x, y - scroll.y};

    const float p = padding;
    if (selectedRow != -1) {
        const CRow* row = rows.FindValue(selectedRow);
        const CChildInfo* cell = row && row->visible ? LabelCell(selectedRow) : nullptr;
        if (cell) {
            // Keeps the skin colour's low 24 bits and sets the top byte to 0x80, whatever the skin
            // holds there.
            const uint32_t band = (GetSkinValue(g_strSkinCursor) & 0x00FFFFFFu) | 0x80000000u;
            draw.DrawRect2D(UIToScreenPixel({x, y + cell->cellPosition.y - scroll.y}),
                            UIToScreenPixel({x + w + cell->cellPosition.x + p,
                                             y + cell->cellPosition.y + cell->cellSize.y - scroll.y}),
                            band);
        }
    }

    // The grid comes after the band so that the labels lie on top of it.
    CUIContainerGrid::Draw(x, y, w, h, clip);

    lineColour = ApplyWindowOpacity(GetSkinValue(g_strSkinPrimary));
    // Set again because the grid has just drawn through the same drawer and may have left another
    // clip.
    draw.SetPrimitiveClipRect(drawClip);
    draw.SetPrimitiveClipEnabled(true);

    if (rootRows.Count() > 1) {
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t id : rootRows) {
            const CRow* row = rows.FindValue(id);
            if (row && row->visible && LabelCell(id)) {
                if (first == -1) {
                    first = id;
                }
                last = id;
            }
        }
        // One visible root needs no connector.
        if (first != last) {
            // Differing ids mean that both passed the LabelCell test in the loop, so neither
            // pointer is null.
            const CChildInfo* f = LabelCell(first);
            const CChildInfo* l = LabelCell(last);
            // The 5 is half the 10-unit expander box, which puts the line through the box centre
            // of an unindented root.
            const float lx = drawOrigin.x + f->cellPosition.x + p + 5.0f;
            TreeLine(lineColour, lx, drawOrigin.y + f->cellPosition.y + p, lx,
                     drawOrigin.y + l->cellPosition.y + l->cellSize.y * 0.5f + 1.0f);
        }
    }
    const TRowIds roots = rootRows;
    for (int32_t id : roots) {
        DrawRowLines(id);
    }

    draw.SetPrimitiveClipRect(r);
    draw.SetPrimitiveClipEnabled(true);
    const uint32_t primary = GetSkinValue(g_strSkinPrimary);
    const uint32_t primaryRO = GetSkinValue(g_strSkinPrimaryRO);
    draw.DrawRectOutline2D(UIToScreenPixel({x, y}), UIToScreenPixel({x + w, y + h}), primaryRO, primaryRO, primary,
                           primary, kDraw2DDefaultList);
}

// Draws the row's stub and box, then the connector to its children, and recurses only while the
// row is expanded. A hidden row or one without a label cell ends the walk for its whole subtree.
void CUIContainerTree::DrawRowLines(int32_t rowId) {
    using namespace UIContainerTreeDrawLocal;
    const CRow* row = rows.FindValue(rowId);
    if (!row || !row->visible) {
        return;
    }
    const CChildInfo* cell = LabelCell(rowId);
    if (!cell) {
        return;
    }
    IDraw2D& draw = GetDraw2D();
    const float advance = float(draw.GetFontMaxAdvance(GetFontName()));
    const float p = padding;
    // The box follows the indentation: an advance of 8 and an indent of 4 characters put it 32
    // units right of the padded cell edge.
    const float bx = drawOrigin.x + cell->cellPosition.x + p + advance * float(row->indent.Length());
    const float by = drawOrigin.y + cell->cellPosition.y + (cell->cellSize.y - kTreeBoxSize) * 0.5f;
    TreeLine(lineColour, bx + 10.0f, by + 5.0f, bx + 5.0f, by + 5.0f);

    // The connector has to end at the last visible child, and a row whose children are all hidden
    // gets no box.
    int32_t lastVisible = -1;
    for (int32_t child : row->children) {
        const CRow* c = rows.FindValue(child);
        if (c && c->visible) {
            lastVisible = child;
        }
    }
    if (lastVisible == -1) {
        return;
    }
    draw.DrawRectOutline2D(UIToScreenPixel({bx, by}), UIToScreenPixel({bx + 10.0f, by + 10.0f}), lineColour, lineColour,
                           lineColour, lineColour, kDraw2DDefaultList);
    // The fill starts one unit inside the outline so that the border drawn before it stays.
    draw.DrawRect2D(UIToScreenPixel({bx + 1.0f, by + 1.0f}), UIToScreenPixel({bx + 10.0f, by + 10.0f}),
                    GetSkinValue(g_strSkinWindowInside));
    // This stroke alone reads as a minus for an expanded row; the upright one below makes it a
    // plus for a collapsed row.
    TreeLine(lineColour, bx + 2.0f, by + 5.0f, bx + 9.0f, by + 5.0f);
    if (!row->expanded) {
        TreeLine(lineColour, bx + 5.0f, by + 2.0f, bx + 5.0f, by + 9.0f);
        return;
    }
    const CRow* last = rows.FindValue(lastVisible);
    if (const CChildInfo* lastCell = LabelCell(lastVisible)) {
        const float lx = drawOrigin.x + lastCell->cellPosition.x + p + advance * float(last->indent.Length()) + 5.0f;
        // Runs from 2 units below this row's item to just past the middle of the last visible
        // child, before the children draw their boxes over it.
        TreeLine(lineColour, lx, drawOrigin.y + cell->cellPosition.y + cell->itemSize.y + 2.0f, lx,
                 drawOrigin.y + lastCell->cellPosition.y + lastCell->cellSize.y * 0.5f + 1.0f);
    }
    const TRowIds children = row->children;
    for (int32_t child : children) {
        DrawRowLines(child);
    }
}

bool CUIContainerTree::OnMouseButton(Vec2 position, bool pressed) {
    // Holds a reference for the whole call, so the tree outlives a handler that releases its own.
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    CUIContainerGrid::OnMouseButton(position, pressed);
    if (readOnly || !observer || position.x > viewSize.x || position.y > viewSize.y) {
        return true;
    }
    const float soy = GetScrollOffset().y;
    for (TTreeIterator<TRowMap> it(rows); !it.IsEnd(); it.Advance()) {
        const CChildInfo* cell = LabelCell(it->key);
        // The top edge is excluded and the bottom included: with cells 0 to 20 and 20 to 40, a
        // scrolled y of 20 hits only the first.
        if (cell && cell->cellPosition.y < position.y + soy &&
            position.y + soy <= cell->cellPosition.y + cell->cellSize.y) {
            // The walk stops right after this call, so the iterator is not advanced over rows the
            // observer may have changed.
            observer->OnRowButton(Ptr<CUIContainerTree>(this), it->key, pressed);
            break;
        }
    }
    return true;
}

void CUIContainerTree::NotifyFocusGained(bool scroll) {
    if (selectedRow == -1) {
        CUIContainerGrid::NotifyFocusGained(scroll);
        return;
    }
    // With a selection the grid's version is skipped, and focus goes to the selected row's label
    // unless a child already has it.
    CUIItem::NotifyFocusGained(scroll);
    const CRow* row = rows.FindValue(selectedRow);
    if (focusedKey != -1 || !row || !row->label) {
        return;
    }
    const Ptr<CUIItem> label(static_cast<CUIItem*>(row->label.Get()));
    label->SetFocused(true, scroll);
    if (const CChildInfo* info = FindChildInfo(label)) {
        focusedKey = info->key;
    }
}

void CUIContainerTree::OnItemFocused(const Ptr<CUIItem>& item) {
    const int32_t* rowId = labelRows.FindValue(item);
    // Items outside labelRows, such as header buttons, leave the selection alone, and focusing the
    // selected row again is not reported.
    if (!rowId || !rows.FindValue(*rowId) || *rowId == selectedRow) {
        return;
    }
    selectedRow = *rowId;
    if (observer) {
        observer->OnSelectionChanged(Ptr<CUIContainerTree>(this), selectedRow);
    }
}

void CUIContainerTree::OnItemMouseButton(const Ptr<CUIItem>& item, Vec2 position, bool pressed) {
    if (!pressed || readOnly) {
        return;
    }
    const int32_t* rowId = labelRows.FindValue(item);
    CRow* row = rowId ? rows.FindValue(*rowId) : nullptr;
    if (!row || row->children.Count() == 0) {
        return;
    }
    const float advance = float(GetDraw2D().GetFontMaxAdvance(GetFontName()));
    // Only the expander's span toggles the row: an advance of 8, an indent of 2 characters and a
    // room of 3 accept x from 16 to 40.
    const float start = advance * float(row->indent.Length());
    const float end = start + advance * float(row->expanderRoom.Length());
    if (position.x < start || position.x > end) {
        return;
    }
    row->expanded = !row->expanded;
    if (row->expanded) {
        // Only expanding asks for a reveal; Draw carries it out once the new rows are laid out.
        pendingReveal = *rowId;
    }
    Invalidate(false);
}

// A double click arrives as a key press and is applied to the selected row, not to the item passed
// in.
void CUIContainerTree::OnItemKey(const Ptr<CUIItem>&, int key, bool pressed) {
    if (key != kUIKeyMouseDoubleClick || !pressed || readOnly || !observer || selectedRow == -1) {
        return;
    }
    const CChildInfo* cell = LabelCell(selectedRow);
    if (!cell) {
        return;
    }
    const Vec2 m = GetUIMousePosition();
    const float left = drawOrigin.x + cell->cellPosition.x;
    const float top = drawOrigin.y + cell->cellPosition.y;
    // The area reaches to the drawn right edge of the tree, not just to the end of the label's
    // cell.
    if (m.x >= left && m.x <= drawOrigin.x + drawnWidth && m.y >= top && m.y <= top + cell->cellSize.y) {
        observer->OnRowDoubleClicked(Ptr<CUIContainerTree>(this), selectedRow);
    }
}

void CUIContainerTree::OnItemActivated(const Ptr<CUIItem>& item) {
    if (readOnly || !rowComparer) {
        return;
    }
    const Ptr<CUIControlButton> button(dynamic_cast<CUIControlButton*>(item.Get()));
    const int32_t* column = button ? headerColumns.FindValue(button) : nullptr;
    if (!column) {
        return;
    }
    // The sorted column flips between 1 and -1 on repeated activation; another column starts at 1.
    SetSort(*column == sortColumn ? -sortDirection : 1, *column);
}
