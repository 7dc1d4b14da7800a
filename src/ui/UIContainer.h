// CUIContainer: the part of every UI container that owns children, focus path, hover and scroll bars.
#pragma once

// A container keeps one record per child (its cell and item rectangle, filled by the concrete layout) and
// two key maps that give the children in ascending and descending ordering key; the key order is the focus
// order. It owns the scroll-bar model: which bar is shown, the visible area and the scroll position
// (0..1 of the range contentSize - viewSize per axis). Content coordinates are the container's own
// coordinates plus the scroll offset.
//
// Children and their container hold each other through Ptr; Detach (the content-clearing hook) takes a
// whole subtree apart. Record maps order children by creation, so walks and overlapping cells behave the
// same in every run. Main thread only.

#include <cstdint>

#include "core/Map.h"
#include "core/MemoryTags.h"
#include "core/Ptr.h"
#include "core/Vec.h"
#include "ui/UIItem.h"

class CUIContainer : public virtual CUIItem {
public:
    struct CChildInfo {
        Ptr<CUIItem> item;
        Vec2 cellSize{0.0f, 0.0f};
        Vec2 cellPosition{0.0f, 0.0f};
        Vec2 itemSize{0.0f, 0.0f};
        Vec2 itemOffset{0.0f, 0.0f};
        int32_t key = -1;
    };
    using TChildMap = TMap<Ptr<CUIItem>, CChildInfo, TaggedAllocator<MEMTAG_MAP>>;
    using TKeyMap = TMap<int32_t, Ptr<CUIItem>, TaggedAllocator<MEMTAG_MAP>>;

    CUIContainer();
    ~CUIContainer() override;

    // --- CRefCountedObject ---
    void ClearContent() override { Detach(); }
    const char* GetClassName() const override { return "CUIContainer"; }

    // --- Children ---
    // False (nothing changed) when the item has a parent or the key is taken.
    bool InsertChild(int32_t key, const Ptr<CUIItem>& item);
    // Moves the focus on first when the child held it. False when the item is not a child.
    bool RemoveChild(const Ptr<CUIItem>& item);
    // Drops every child at once (their content cleared too with detachChildren); parent links stay.
    void RemoveAllChildren(bool detachChildren);
    // Breaks every link of the container and its subtree so that counting can free it.
    void Detach();
    // The record of a child; null when it is not one.
    CChildInfo* FindChildInfo(const Ptr<CUIItem>& item);
    // The child under a key; empty when none.
    Ptr<CUIItem> GetChildByKey(int32_t key) const;

    // --- Layout and scrolling ---
    bool UpdateLayout() override;
    bool Arrange(const Vec2& available) override;
    // Decides the bars, the visible area and the thumbs for the available size (below 0: no limit; -1 on
    // an axis: grow instead of scrolling).
    void ComputeScrollBars(Vec2 available);
    void SetVerticalScrollAllowed(bool allowed);
    void DisableHorizontalScroll();
    Vec2 GetPreferredSizeWithScrollBars() const;
    // Tests of a rectangle in content coordinates against the visible area; touching edges count.
    bool IsRectFullyVisible(Vec2 rectPosition, Vec2 rectSize) const;
    bool IsRectPartlyVisible(Vec2 rectPosition, Vec2 rectSize) const;
    // The scroll offset per axis; 0 on an axis whose range is 0 or less.
    Vec2 GetScrollOffset() const;
    void ScrollIntoView(const Vec2& rectPosition, const Vec2& rectSize, bool horizontal, bool vertical) override;

    // --- Pointer and positions ---
    // The child under a point of the container's own coordinates, with the point in the child's item
    // coordinates; keeps the hover up to date.
    bool HitTestChild(float x, float y, Vec2& local);
    void OnMouseLeave() override;
    void OnMouseEnter(Vec2 position) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    Vec2 GetChildScreenPosition(const Ptr<CUIItem>& child) override;

    // --- Focus and keys ---
    bool IsControl() override { return false; }
    bool CanFocus() override;
    void NotifyFocusGained(bool scroll) override;
    void NotifyFocusLost() override;
    bool FocusNext(const Ptr<CUIItem>& from, bool forward, int axis) override;
    bool FocusLast(bool scroll) override;
    void OnChildFocused(const Ptr<CUIItem>& child, bool scroll) override;
    Ptr<CUIItem> GetFocusedItem() override;
    bool OnKey(int key, bool pressed) override;
    bool OnChar(int character) override;
    bool HandleScrollKey(int key, bool pressed) override;

    // --- Drawing: the scroll bars, and the clip of the content. ---
    void Draw(float x, float y, float width, float height, const Rect16* clip) override;

    Vec2 contentSize{0.0f, 0.0f};
    TChildMap childInfos;
    TKeyMap keyOrder;
    TKeyMap keyOrderReversed;
    int32_t focusedKey = -1;
    Ptr<CUIItem> capturedChild;
    Ptr<CUIItem> pointedChild;
    Ptr<CUIItem> hoveredChild;
    bool vScrollAllowed = true;
    bool hScrollAllowed = true;
    bool vScrollShown = false;
    bool hScrollShown = false;
    Vec2 viewSize{0.0f, 0.0f};
    Vec2 scrollFraction{0.0f, 0.0f};
    bool vThumbDragging = false;
    bool hThumbDragging = false;
    Vec2 thumbDragOrigin{0.0f, 0.0f};
    float scrollBarSize = 16.0f;
    float vThumbHalfLength = 0.0f;
    float hThumbHalfLength = 0.0f;
    float vScrollGap = 0.0f;
    float hScrollGap = 0.0f;
    float hScrollGapSetting = 6.0f;
    float vScrollGapSetting = 6.0f;
    uint32_t labelColor = 0;
    uint32_t labelColorReadOnly = 0;

protected:
    // The child takes the focus as SetFocused(true, scroll) does once it may.
    static void TakeFocus(CUIItem* child, bool scroll);
    // The centre of a bar's thumb from the start of its track.
    float VerticalThumbCentre() const;
    float HorizontalThumbCentre() const;
    // A point of the container's coordinates in the child's item coordinates.
    Vec2 ToChildPoint(const CChildInfo& info, Vec2 point) const;
};

// 0..1; NaN counts as 0.
float ClampUnit(float value);
