// The simple tree: its items, rows, connector drawing and the clicks that select and expand.
#include "ui/controls/UIControlSimpleTree.h"

#include "render/scene/Draw2D.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"

namespace UIControlSimpleTreeLocal {

// The stroke offsets in Draw (2, 5, 9, 10) and the 10 in OnMouseButton are written for this size
// and do not follow it.
constexpr float kSimpleTreeBoxSize = 10.0f;

// Shared by every simple tree so that ids stay unique across trees.
int32_t g_simpleTreeNextId = 0;

using TSimpleTreeAnchors = TMap<int32_t, float, TaggedAllocator<MEMTAG_MAP>>;

void SimpleTreeLine(Color colour, Vec2 origin, float x1, float y1, float x2, float y2) {
    GetDraw2D().DrawLine2D(colour, UIToScreenPixel({origin.x + x1, origin.y + y1}),
                           UIToScreenPixel({origin.x + x2, origin.y + y2}));
}

// Shifts the later ids down instead of swapping, because the array order is the display order. An
// id that is not in the array changes nothing.
void RemoveFirstId(CUIControlSimpleTree::TIdArray& ids, int32_t id) {
    for (uint32_t i = 0; i < ids.Count(); ++i) {
        if (ids[i] == id) {
            for (uint32_t j = i + 1; j < ids.Count(); ++j) {
                ids[j - 1] = ids[j];
            }
            ids.Resize(ids.Count() - 1);
            return;
        }
    }
}

}  // namespace UIControlSimpleTreeLocal

CUIControlSimpleTree::CUIControlSimpleTree() : CUIControl(kUIValueInt) {
    // 0 cannot mean "none", since the shared counter hands it out as the first id.
    if (value.intValue) {
        *value.intValue = -1;
    }
}

String CUIControlSimpleTree::GetTypeName() { return String(); }

int32_t CUIControlSimpleTree::PeekNextItemId() { return UIControlSimpleTreeLocal::g_simpleTreeNextId; }

float CUIControlSimpleTree::LineHeight() { return GetDraw2D().GetFontLineHeight(GetFontName()); }

float CUIControlSimpleTree::Advance() { return float(GetDraw2D().GetFontMaxAdvance(GetFontName())); }

int32_t CUIControlSimpleTree::AddItem(int32_t parentId, const String& caption) {
    const int32_t id = UIControlSimpleTreeLocal::g_simpleTreeNextId++;
    int32_t parentDepth = -1;
    // The parent is updated and its depth copied before FindOrInsert below, because an insertion
    // may move the map's elements and leave this pointer dangling. A root keeps parentDepth -1 and
    // so gets depth 0.
    if (CItem* parentItem = itemMap.FindValue(parentId)) {
        parentItem->children.Add(id);
        parentDepth = parentItem->depth;
    } else {
        parentId = -1;
        rootIds.Add(id);
    }
    CItem& item = itemMap.FindOrInsert(id).element->value;
    item.caption = caption;
    item.parent = parentId;
    item.depth = parentDepth + 1;
    item.expanded = false;
    Invalidate(false);
    return id;
}

void CUIControlSimpleTree::SetItemCaption(int32_t id, const String& caption) {
    CItem* item = itemMap.FindValue(id);
    if (!item || item->caption == caption) {
        return;
    }
    item->caption = caption;
    Invalidate(false);
}

// Removes depth first, so descendants leave the map before the item itself. The ids stay in
// shownIds until the next layout; Draw and OnMouseButton skip those the map no longer knows.
void CUIControlSimpleTree::RemoveItem(int32_t id, bool detachFromParent) {
    using namespace UIControlSimpleTreeLocal;
    CItem* item = itemMap.FindValue(id);
    if (!item) {
        return;
    }
    // A copy: the removals below change the map under the item.
    const TIdArray children = item->children;
    const int32_t parentId = item->parent;
    for (int32_t child : children) {
        // No detaching here: this item's own child list disappears with it.
        RemoveItem(child, false);
    }
    if (detachFromParent) {
        if (CItem* parentItem = itemMap.FindValue(parentId)) {
            RemoveFirstId(parentItem->children, id);
        }
    }
    itemMap.Remove(id);
    RemoveFirstId(rootIds, id);
    // Tested for each removed item, so a selection deep in the subtree is cleared too. After that
    // the value is -1 and matches no further id, hence the single commit. For a selected
    // descendant the commit runs while its ancestors are still in the map.
    if (value.intValue && *value.intValue == id) {
        *value.intValue = -1;
        CommitValue();
    }
}

bool CUIControlSimpleTree::IsItemOpen(int32_t id) const {
    const CItem* item = itemMap.FindValue(id);
    return item && item->expanded;
}

// Appends the item and then, if it is expanded, its descendants, so shownIds ends up in display
// order from top to bottom.
void CUIControlSimpleTree::ShowItem(int32_t id, int32_t& widest) {
    CItem* item = itemMap.FindValue(id);
    if (!item) {
        return;
    }
    item->isLast = false;
    // Two characters per level plus two for the box column, as in Draw's caption position: a
    // caption of 4 at depth 1 needs 4 + 2 + 2 = 8.
    item->widthChars = item->caption.Length() + 2 * item->depth + 2;
    if (item->widthChars > widest) {
        widest = item->widthChars;
    }
    shownIds.Add(id);
    if (!item->expanded || item->children.IsEmpty()) {
        return;
    }
    const TIdArray children = item->children;
    for (int32_t child : children) {
        ShowItem(child, widest);
    }
    // Must follow the loop, because each ShowItem call resets the flag of its item.
    if (CItem* last = itemMap.FindValue(children[children.Count() - 1])) {
        last->isLast = true;
    }
}

bool CUIControlSimpleTree::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    shownIds.Clear();
    int32_t widest = 0;
    for (int32_t root : rootIds) {
        ShowItem(root, widest);
    }
    if (!rootIds.IsEmpty()) {
        if (CItem* last = itemMap.FindValue(rootIds[rootIds.Count() - 1])) {
            last->isLast = true;
        }
    }
    const float lh = LineHeight();
    // The widest glyph advance is used for every character, so the width is a generous estimate.
    // Three rows with line height 14, gap 6 and margin 6 give a height of 20 * 3 + 12 = 72.
    preferredSize = {float(widest) * Advance() + 2.0f * treeMargin,
                     (rowGap + lh) * float(shownIds.Count()) + 2.0f * treeMargin};
    minimumSize = preferredSize;
    return true;
}

void CUIControlSimpleTree::Draw(float x, float y, float w, float h, const Rect16* clip) {
    using namespace UIControlSimpleTreeLocal;
    CUIItem::Draw(x, y, w, h, clip);
    PullBoundValue();
    drawTop = treeMargin;
    IDraw2D& draw = GetDraw2D();
    const String font = GetFontName();
    const float lh = LineHeight();
    const float advance = Advance();
    const float b = (lh - kSimpleTreeBoxSize) * 0.5f;
    const float halfGap = rowGap * 0.5f;
    // The skin colour's top byte is replaced by 0x40 when read-only and by 0x80 otherwise.
    const uint32_t cursorRgb = GetSkinValue(g_strSkinCursor) & 0x00FFFFFFu;
    const Color highlight = cursorRgb | (readOnly ? 0x40000000u : 0x80000000u);
    const Color line = ApplyWindowOpacity(GetSkinValue(readOnly ? g_strSkinPrimaryRO : g_strSkinPrimary));
    const int32_t selected = value.intValue ? *value.intValue : -1;
    const Vec2 origin{x, y};

    // r is the top of the current row's text, relative to the control; each row's band reaches
    // half a gap above and below it.
    float r = drawTop + halfGap;
    // For each depth, the y where the last row drawn at that depth left off. The next sibling
    // draws its vertical line up to there, bridging the rows of an expanded subtree in between.
    TSimpleTreeAnchors anchors;
    int32_t deepestAnchor = -1;
    for (int32_t id : shownIds) {
        CItem* item = itemMap.FindValue(id);
        if (!item) {
            continue;
        }
        const int32_t d = item->depth;
        // With margin 6 and advance 8, depth 1 puts the box at 22 and the caption at 38.
        const float boxX = treeMargin + 2.0f * float(d) * advance;
        const float cx = treeMargin + float(2 * d + 2) * advance;
        const float n = float(item->caption.Length());
        if (id == selected) {
            draw.DrawRect2D(UIToScreenPixel({x + cx - halfGap, y + r - halfGap}),
                            UIToScreenPixel({x + cx - halfGap + n * advance + rowGap, y + r - halfGap + lh + rowGap}),
                            highlight);
        }
        const float* anchor = anchors.FindValue(d);
        SimpleTreeLine(line, origin, boxX + 5.0f, r + b, boxX + 5.0f, anchor ? *anchor : r - halfGap);

        float anchorValue = r;
        if (!item->children.IsEmpty()) {
            draw.DrawRectOutline2D(UIToScreenPixel({x + boxX, y + r + b}),
                                   UIToScreenPixel({x + boxX + kSimpleTreeBoxSize, y + r + b + kSimpleTreeBoxSize}),
                                   line, line, line, line, kDraw2DDefaultList);
            SimpleTreeLine(line, origin, boxX + 9.0f, r + b + 5.0f, boxX + 2.0f, r + b + 5.0f);
            // The horizontal stroke above is always drawn; the vertical one turns the minus into a
            // plus for a collapsed item.
            if (!item->expanded) {
                SimpleTreeLine(line, origin, boxX + 5.0f, r + b + 9.0f, boxX + 5.0f, r + b + 2.0f);
            }
            anchorValue = r + b + kSimpleTreeBoxSize;
        } else if (item->isLast) {
            SimpleTreeLine(line, origin, boxX + 5.0f, r + b + 5.0f, boxX + 5.0f, r + b);
            SimpleTreeLine(line, origin, boxX + 10.0f, r + b + 5.0f, boxX + 5.0f, r + b + 5.0f);
        } else {
            SimpleTreeLine(line, origin, boxX + 5.0f, r + b + 10.0f, boxX + 5.0f, r + b);
        }
        // Anchors below the current depth belong to a finished subtree. If they stayed, in rows of
        // depth 0, 1, 0, 1 the last one would be joined to the second across another parent.
        for (int32_t deeper = deepestAnchor; deeper > d; --deeper) {
            anchors.Remove(deeper);
        }
        anchors.Set(d, anchorValue);
        deepestAnchor = d;

        const Vec2 textAt = UIToScreenPixel({x + cx, y + r});
        draw.DrawText(textAt, line, item->caption.c_str(), font, 1.0f, kDraw2DDefaultList);
        // Kept without x, because OnMouseButton compares it with a position relative to the
        // control.
        item->captionLeft = cx - halfGap;
        r += lh + rowGap;
    }
}

bool CUIControlSimpleTree::OnKey(int key, bool pressed) {
    // The base sees the key, but its result is dropped and the caller gets false.
    CUIControl::OnKey(key, pressed);
    return false;
}

bool CUIControlSimpleTree::OnMouseButton(Vec2 position, bool pressed) {
    // Observers hear every button, also of a read-only tree (the base would stay silent then).
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    // Count() is read again on each pass, so the loop stays in bounds if an observer changes the
    // list.
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemMouseButton(self, position, pressed);
    }
    if (readOnly || !pressed || !value.intValue) {
        return true;
    }
    const int32_t before = *value.intValue;
    // The same pitch as in Draw: with line height 14, gap 6 and drawTop 6, a press at y 50 gives
    // 44 / 20, so k is 2, the third row.
    const float pitch = LineHeight() + rowGap;
    // Truncation toward zero: a press up to one pitch above the first row still hits it.
    const int32_t k = int32_t((position.y - drawTop) / pitch);
    // Stays -1 when the press hits neither a caption nor an expander, which clears the selection.
    int32_t after = -1;
    if (k >= 0 && uint32_t(k) < shownIds.Count()) {
        const int32_t id = shownIds[uint32_t(k)];
        if (CItem* item = itemMap.FindValue(id)) {
            const float n = float(item->caption.Length());
            const float left = item->captionLeft;
            if (position.x >= left && position.x <= left + n * Advance() + rowGap) {
                // With left at 35 and gap 6 this strip runs from 19 to 29. A childless item
                // toggles too, and its flag then decides whether children added later are shown.
                after = id;
            } else if (position.x >= left - 10.0f - rowGap && position.x <= left - rowGap) {
                item->expanded = !item->expanded;
                // Copied, as an observer may change the map and invalidate the item pointer.
                const bool state = item->expanded;
                for (uint32_t i = 0; i < observers.Count(); ++i) {
                    observers[i]->OnItemRowToggled(self, id, state);
                }
                Invalidate(false);
                // Toggling keeps the selection; without this the press would count as a miss and
                // clear it.
                after = before;
            }
        }
    }
    if (after != before) {
        *value.intValue = after;
        CommitValue();
    }
    return true;
}
