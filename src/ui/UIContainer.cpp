// The container base: children and their records, measuring and arranging steps, the scroll-bar model, hit
// testing and child screen positions.
#include "ui/UIContainer.h"

#include <cmath>

#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

// Keeps a container's children in one record map and two key maps, and turns content and available
// sizes into scroll bars, a visible area and a scroll offset. The records are the source: Arrange
// rebuilds both key maps from them, and hit tests and positions read the cells that the concrete
// layout stored there. ComputeScrollBars must run once contentSize is known, since the offset,
// visibility and scrolling functions depend on the viewSize it leaves. Points move from container
// to content coordinates by adding GetScrollOffset, and back by subtracting it.
float ClampUnit(float value) {
    if (!(value >= 0.0f)) {
        return 0.0f;  // negative or NaN
    }
    return value > 1.0f ? 1.0f : value;
}

CUIContainer::CUIContainer() = default;

// Children hold their container through Ptr, so counting gets here only after those links are
// broken, as Detach or RemoveChild does.
CUIContainer::~CUIContainer() {
    hoveredChild.Release();
    pointedChild.Release();
    capturedChild.Release();
    keyOrderReversed.Clear();
    keyOrder.Clear();
    childInfos.Clear();
}

// The record lives inside the map, so the pointer must not be kept once that child is removed.
CUIContainer::CChildInfo* CUIContainer::FindChildInfo(const Ptr<CUIItem>& item) { return childInfos.FindValue(item); }

Ptr<CUIItem> CUIContainer::GetChildByKey(int32_t key) const {
    const Ptr<CUIItem>* child = keyOrder.FindValue(key);
    return child ? *child : Ptr<CUIItem>();
}

// Key -1 must not be used for a child, because focusedKey uses it for "no child has the focus".
bool CUIContainer::InsertChild(int32_t key, const Ptr<CUIItem>& item) {
    if (!item || item->GetParent() || keyOrder.Find(key)) {
        return false;
    }
    item->SetParentItem(Ptr<CUIItem>(this));
    CChildInfo* info = &childInfos.FindOrInsert(item).element->value;
    info->key = key;
    info->item = item;
    keyOrder.Set(key, item);
    // The negated key makes an ascending walk of this map run in descending key order: keys 1 and
    // 5 are stored as -5 and -1.
    keyOrderReversed.Set(-key, item);
    Invalidate(false);
    return true;
}

bool CUIContainer::RemoveChild(const Ptr<CUIItem>& item) {
    // The argument may be a reference to a Ptr stored in the maps cleared below, so a copy keeps
    // both it and the item alive to the end.
    const Ptr<CUIItem> keep(item);
    CChildInfo* info = childInfos.FindValue(keep);
    if (!info) {
        return false;
    }
    // Copied out because the record is gone after childInfos.Remove, while both key maps still
    // need the key.
    const int32_t key = info->key;
    if (key == focusedKey) {
        keep->SetFocused(false, true);
        // Searched while the item is still a child, so the search starts behind it.
        FocusNext(keep, true, 0);
    }
    keep->SetParentItem(Ptr<CUIItem>());
    keyOrder.Remove(key);
    keyOrderReversed.Remove(-key);
    childInfos.Remove(keep);
    Invalidate(false);
    return true;
}

// Unlike RemoveChild, this takes the focus from the focused child without looking for a successor,
// as no child remains.
void CUIContainer::RemoveAllChildren(bool detachChildren) {
    if (focusedKey != -1) {
        if (const Ptr<CUIItem> child = GetChildByKey(focusedKey)) {
            child->SetFocused(false, true);
        }
    }
    if (detachChildren) {
        for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
            const Ptr<CUIItem> child = it->key;
            child->ClearContent();
        }
    }
    childInfos.Clear();
    keyOrder.Clear();
    keyOrderReversed.Clear();
    focusedKey = -1;
}

void CUIContainer::Detach() {
    const Ptr<CUIItem> self(this);  // the parent may hold the last reference
    CUIItem::Detach();
    // For a nested container ClearContent is Detach again, so this walk takes the subtree apart
    // level by level. The local Ptr holds each child during its call.
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        const Ptr<CUIItem> child = it->key;
        child->ClearContent();
    }
    childInfos.Clear();
    keyOrder.Clear();
    keyOrderReversed.Clear();
    pointedChild.Release();
    capturedChild.Release();
    hoveredChild.Release();
}

bool CUIContainer::UpdateLayout() {
    if (!CUIItem::UpdateLayout()) {
        return false;
    }
    // Without a skin the bar thickness keeps its last value, 16 at first, while the gaps and label
    // colours are still looked up.
    const Ptr<CUIWindowSkin> skin = GetSkin();
    if (skin) {
        scrollBarSize = skin->scrollBarSize;
    }
    vScrollGapSetting = hScrollGapSetting = CUIWindowSkin::GetPadding(skin);
    labelColor = GetSkinValue(g_strSkinPrimary);
    labelColorReadOnly = GetSkinValue(g_strSkinPrimaryRO);
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        it->key->UpdateLayout();
    }
    return true;
}

bool CUIContainer::Arrange(const Vec2& available) {
    if (!CUIItem::Arrange(available)) {
        return false;
    }
    // Rebuilding from the records makes a key changed in a record take effect here, in both
    // directions at once.
    keyOrder.Clear();
    keyOrderReversed.Clear();
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        keyOrder.Set(it->value.key, it->key);
        keyOrderReversed.Set(-it->value.key, it->key);
    }
    // The focused key may have vanished with its child or through a changed key. The stale key is
    // cleared first, so that SetFocused starts without a remembered child.
    if (focusedKey != -1 && !keyOrder.Find(focusedKey)) {
        focusedKey = -1;
        SetFocused(true, true);
    }
    return true;
}

namespace UIContainerLocal {

// Minimum, preferred and (when bounded) maximum size on one axis grow by room.
void GrowSizes(CUIItem& item, float room, bool widthAxis) {
    float& minimum = widthAxis ? item.minimumSize.x : item.minimumSize.y;
    float& preferred = widthAxis ? item.preferredSize.x : item.preferredSize.y;
    float& maximum = widthAxis ? item.maximumSize.x : item.maximumSize.y;
    minimum += room;
    preferred += room;
    // -1 means unbounded. Adding room to it would create a real limit: -1 + 22 = 21.
    if (maximum != -1.0f) {
        maximum += room;
    }
}

}  // namespace UIContainerLocal

// Each axis first gets the whole available size, then a shown bar takes its thickness and gap from
// the other axis. On an axis passed as -1 the container's own sizes grow instead; every such call
// adds the room again, so contentSize and the sizes must be set afresh before it.
void CUIContainer::ComputeScrollBars(Vec2 available) {
    const float aw = available.x;
    const float ah = available.y;
    const bool fitsX = aw < 0.0f || aw >= contentSize.x;
    const bool fitsY = ah < 0.0f || ah >= contentSize.y;
    if (fitsX && fitsY) {
        vScrollShown = hScrollShown = false;
        scrollFraction = {0.0f, 0.0f};
        viewSize = available;
        return;
    }
    vScrollShown = hScrollShown = false;
    vScrollGap = hScrollGap = 0.0f;
    viewSize.x = aw < 0.0f ? contentSize.x : aw;
    viewSize.y = ah < 0.0f ? contentSize.y : ah;
    // Twice: a bar that takes room can make the other one necessary.
    for (int pass = 0; pass < 2; ++pass) {
        // With bar 16 and gap 6, content 300 x 95 in 200 x 100 needs no vertical bar at first. The
        // horizontal bar then cuts the view height to 78, and the second pass adds the vertical
        // bar and cuts the width to 178.
        if (vScrollAllowed && !vScrollShown && ah >= 0.0f && contentSize.y > viewSize.y) {
            vScrollShown = true;
            vScrollGap = vScrollGapSetting;
            const float room = scrollBarSize + vScrollGap;
            if (aw == -1.0f) {
                contentSize.x += room;
                UIContainerLocal::GrowSizes(*this, room, true);
            } else {
                viewSize.x -= room;
            }
        }
        if (hScrollAllowed && !hScrollShown && aw >= 0.0f && contentSize.x > viewSize.x) {
            hScrollShown = true;
            hScrollGap = hScrollGapSetting;
            const float room = scrollBarSize + hScrollGap;
            if (ah == -1.0f) {
                contentSize.y += room;
                UIContainerLocal::GrowSizes(*this, room, false);
            } else {
                viewSize.y -= room;
            }
        }
    }
    // A bar whose view is empty gets no thumb and stays at the start.
    if (vScrollShown && viewSize.y > 0.0f) {
        // Half of the track, less a margin of 2 at both ends, scaled by the visible share. View
        // 100, content 400 and no gap give 96 / 8 = 12, a thumb 24 long.
        vThumbHalfLength = (viewSize.y + hScrollGap - 4.0f) / (2.0f * contentSize.y / viewSize.y);
    } else {
        // A hidden bar comes here too, so content that no longer scrolls on this axis returns to
        // its start.
        vThumbHalfLength = 0.0f;
        scrollFraction.y = 0.0f;
    }
    if (hScrollShown && viewSize.x > 0.0f) {
        hThumbHalfLength = (viewSize.x + vScrollGap - 4.0f) / (2.0f * contentSize.x / viewSize.x);
    } else {
        hThumbHalfLength = 0.0f;
        scrollFraction.x = 0.0f;
    }
}

void CUIContainer::SetVerticalScrollAllowed(bool allowed) {
    if (vScrollAllowed != allowed) {
        vScrollAllowed = allowed;
        Invalidate(false);
    }
}

void CUIContainer::DisableHorizontalScroll() {
    if (hScrollAllowed) {
        hScrollAllowed = false;
        Invalidate(false);
    }
}

// Uses the bars as the last ComputeScrollBars left them. A preferred width of 100 with a vertical
// bar of 16 and gap 6 gives 122.
Vec2 CUIContainer::GetPreferredSizeWithScrollBars() const {
    Vec2 out = preferredSize;
    if (vScrollShown) {
        out.x += scrollBarSize + vScrollGap;
    }
    if (hScrollShown) {
        out.y += scrollBarSize + hScrollGap;
    }
    return out;
}

// The fraction is scaled by the hidden length: content 400 in a view of 100 at fraction 0.5 gives
// offset 150.
Vec2 CUIContainer::GetScrollOffset() const {
    const float rangeX = contentSize.x - viewSize.x;
    const float rangeY = contentSize.y - viewSize.y;
    return {rangeX > 0.0f ? ClampUnit(scrollFraction.x) * rangeX : 0.0f,
            rangeY > 0.0f ? ClampUnit(scrollFraction.y) * rangeY : 0.0f};
}

// A rectangle larger than the view on either axis can never pass.
bool CUIContainer::IsRectFullyVisible(Vec2 p, Vec2 s) const {
    const Vec2 o = GetScrollOffset();
    return o.y <= p.y && p.y + s.y <= o.y + viewSize.y && o.x <= p.x && p.x + s.x <= o.x + viewSize.x;
}

bool CUIContainer::IsRectPartlyVisible(Vec2 p, Vec2 s) const {
    const Vec2 o = GetScrollOffset();
    // The rectangle fails only when it lies wholly beyond one of the four edges.
    return !(o.y > p.y + s.y || p.y > o.y + viewSize.y || o.x > p.x + s.x || p.x > o.x + viewSize.x);
}

void CUIContainer::ScrollIntoView(const Vec2& p, const Vec2& s, bool horizontal, bool vertical) {
    Vec2 o = GetScrollOffset();
    bool applied = false;
    if (vScrollShown && vertical) {
        applied = true;
        // Moves by the least amount: view 100 at offset 0 and a rectangle at 150 of height 20 give
        // offset 70. A rectangle that reaches past both edges leaves the offset alone.
        if (p.y + s.y >= viewSize.y + o.y) {
            if (!(o.y >= p.y)) {
                o.y = p.y + s.y - viewSize.y;
            }
        } else if (o.y >= p.y) {
            o.y = p.y;
        }
    }
    if (hScrollShown && horizontal) {
        applied = true;
        if (o.x >= p.x) {
            if (!(p.x + s.x >= viewSize.x + o.x)) {
                o.x = p.x;
            }
        } else if (p.x + s.x >= viewSize.x + o.x) {
            o.x = p.x + s.x - viewSize.x;
        }
    }
    if (applied) {
        // A range of 0 or less has nowhere to scroll: its fraction stays 0 rather than dividing by it.
        const float rangeX = contentSize.x - viewSize.x;
        const float rangeY = contentSize.y - viewSize.y;
        scrollFraction.x = rangeX > 0.0f ? ClampUnit(o.x / rangeX) : 0.0f;
        scrollFraction.y = rangeY > 0.0f ? ClampUnit(o.y / rangeY) : 0.0f;
    }
    if (parent) {
        // Ancestors get this container's own rectangle, not the one asked for, so each level
        // brings its direct child into view.
        parent->ScrollIntoView(position, size, horizontal, vertical);
    }
}

// The cell is tested, but local is relative to the item inside it, so it can be negative or beyond
// itemSize; the mouse handlers check that. With x 10, scroll 50, a cell at 40 and item offset 5,
// local x is 15. Edges are inclusive, and on a shared edge the first child in map order wins.
bool CUIContainer::HitTestChild(float x, float y, Vec2& local) {
    pointedChild.Release();
    const Vec2 o = GetScrollOffset();
    const float lx = x + o.x;
    const float ly = y + o.y;
    for (TTreeIterator<TChildMap> it(childInfos); !it.IsEnd(); it.Advance()) {
        const CChildInfo& info = it->value;
        if (info.cellPosition.x <= lx && lx <= info.cellPosition.x + info.cellSize.x && info.cellPosition.y <= ly &&
            ly <= info.cellPosition.y + info.cellSize.y) {
            local = {lx - info.cellPosition.x - info.itemOffset.x, ly - info.cellPosition.y - info.itemOffset.y};
            const Ptr<CUIItem> child = it->key;
            pointedChild = child;
            // The old child hears the leave before the new one hears the enter, and a move within
            // the same child sends neither.
            if (hoveredChild.Get() != child.Get()) {
                if (hoveredChild) {
                    hoveredChild->OnMouseLeave();
                }
                hoveredChild = child;
                child->OnMouseEnter(local);
            }
            return true;
        }
    }
    return false;
}

void CUIContainer::OnMouseLeave() {
    if (hoveredChild) {
        const Ptr<CUIItem> left = hoveredChild;
        // Cleared before the call, so that a nested OnMouseLeave finds nothing left to notify.
        hoveredChild.Release();
        left->OnMouseLeave();
    }
}

void CUIContainer::OnMouseEnter(Vec2 position) {
    // Forgetting the old hover first makes HitTestChild send OnMouseEnter even when the same child
    // is under the pointer again.
    OnMouseLeave();
    Vec2 local;
    HitTestChild(position.x, position.y, local);
}

Vec2 CUIContainer::GetChildScreenPosition(const Ptr<CUIItem>& child) {
    const CChildInfo* info = childInfos.FindValue(child);
    if (!info) {
        return {0.0f, 0.0f};
    }
    // Climbs the parents and adds one cell, item offset and scroll offset per level; a container
    // without a parent starts at 0, 0.
    const Vec2 own = parent ? parent->GetChildScreenPosition(Ptr<CUIItem>(this)) : Vec2{0.0f, 0.0f};
    const Vec2 o = GetScrollOffset();
    return {own.x + info->cellPosition.x + info->itemOffset.x - o.x,
            own.y + info->cellPosition.y + info->itemOffset.y - o.y};
}

// The same conversion as in HitTestChild but without a bounds test, so a captured child can
// receive points outside itself.
Vec2 CUIContainer::ToChildPoint(const CChildInfo& info, Vec2 point) const {
    const Vec2 o = GetScrollOffset();
    return {point.x + o.x - info.cellPosition.x - info.itemOffset.x,
            point.y + o.y - info.cellPosition.y - info.itemOffset.y};
}
