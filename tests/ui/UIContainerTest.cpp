// Tests of the container base: children, scroll-bar decisions, scrolling into view, hit testing, focus travel,
// key routing and pointer input.
#include <gtest/gtest.h>

#include <cmath>

#include "UITestItems.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIInput.h"

namespace UIContainerTestLocal {

using UITestItems::CLeaf;
using UITestItems::CTestParent;
using UIContainerTest = UITestItems::UIContainerFixture;

// A grid with no padding under a test parent, measured and arranged for a size.
struct CGridRig {
    explicit CGridRig(float padding = 0.0f) : parent(new CTestParent()), grid(new CUIContainerGrid(padding, -1)) {
        // The test parent stands above the grid and counts the requests the grid passes up, such
        // as focus searches and scroll keys.
        grid->SetParentItem(parent);
    }
    ~CGridRig() {
        grid->Detach();
        parent->Detach();
    }
    // The item's key becomes row * 1024 + column, which is the number the tests compare with
    // focusedKey.
    Ptr<CLeaf> Add(int row, int column, Vec2 preferred = {40.0f, 20.0f}, UIAlign align = -1) {
        Ptr<CLeaf> leaf(new CLeaf(preferred));
        EXPECT_TRUE(grid->SetItem1x1(row, column, align, leaf, String()));
        return leaf;
    }
    void Layout(float width, float height) {
        // Arrange distributes the sizes that UpdateLayout has measured, so the two must run in
        // this order.
        grid->UpdateLayout();
        grid->Arrange({width, height});
    }
    Ptr<CTestParent> parent;
    Ptr<CUIContainerGrid> grid;
};

TEST_F(UIContainerTest, InsertRefusesTakenKeysAndParentedItems) {
    CGridRig rig;
    Ptr<CLeaf> a(new CLeaf()), b(new CLeaf());
    EXPECT_TRUE(rig.grid->InsertChild(5, a));
    // Both refusals, one for a taken key and one for an item that already has a parent, must leave
    // the grid untouched; an unchanged counter shows that nothing was marked as modified.
    const uint32_t counter = rig.grid->changeCounter;
    EXPECT_FALSE(rig.grid->InsertChild(5, b));
    EXPECT_FALSE(rig.grid->InsertChild(6, a));
    EXPECT_EQ(rig.grid->changeCounter, counter);
    EXPECT_FALSE(b->parent);
    EXPECT_EQ(a->parent.Get(), static_cast<CUIItem*>(rig.grid.Get()));
    EXPECT_FALSE(rig.grid->RemoveChild(b));
    EXPECT_TRUE(rig.grid->RemoveChild(a));
    EXPECT_FALSE(a->parent);
    EXPECT_EQ(rig.grid->keyOrder.Count(), 0u);
}

TEST_F(UIContainerTest, RemovingTheFocusedChildMovesTheFocusOn) {
    CGridRig rig;
    Ptr<CLeaf> a = rig.Add(0, 0), b = rig.Add(0, 1), c = rig.Add(0, 2);
    b->canFocus = true;
    b->Focus();
    EXPECT_EQ(rig.grid->focusedKey, 1);
    // Removing the focused child hands the focus to the next key, here from 1 to 2, so the grid is
    // not left pointing at a child that is gone.
    EXPECT_TRUE(rig.grid->RemoveItem(b));
    EXPECT_FALSE(b->focused);
    EXPECT_TRUE(c->focused);
    EXPECT_EQ(rig.grid->focusedKey, 2);
    EXPECT_TRUE(rig.grid->RemoveItem(a));  // not focused: the focus stays
    EXPECT_EQ(rig.grid->focusedKey, 2);
    // With no child left to take the focus, the grid asks its parent to go on and sets focusedKey
    // to -1, which means no focused child.
    EXPECT_TRUE(rig.grid->RemoveItem(c));  // the last one: the search goes on in the parent
    EXPECT_EQ(rig.parent->focusNextCalls, 1);
    EXPECT_EQ(rig.grid->focusedKey, -1);
}

TEST_F(UIContainerTest, ReversedKeyOrderAfterRemovals) {
    CGridRig rig;
    std::vector<Ptr<CLeaf>> leaves;
    for (int column = 0; column < 5; ++column) {
        leaves.push_back(rig.Add(0, column));
    }
    rig.grid->RemoveItem(leaves[1]);
    rig.grid->RemoveItem(leaves[3]);
    std::vector<int> keys;
    // This map stores the keys negated, so an ordinary ascending walk visits them from the highest
    // down. A removal has to reach this map as well as keyOrder, or keys 1 and 3 would still turn
    // up here.
    for (TTreeIterator<CUIContainer::TKeyMap> it(rig.grid->keyOrderReversed); !it.IsEnd(); it.Advance()) {
        keys.push_back(-it->key);
    }
    EXPECT_EQ(keys, (std::vector<int>{4, 2, 0}));
}

TEST_F(UIContainerTest, RemoveAllAndDetachFreeTheSubtree) {
    // Counts are compared with this starting value, so items alive before the test do not matter.
    const int32_t before = CUIItem::GetLiveItemCount();
    {
        Ptr<CUIContainerGrid> outer(new CUIContainerGrid(0.0f, -1));
        Ptr<CUIContainerGrid> inner(new CUIContainerGrid(0.0f, -1));
        outer->SetItem1x1(0, 0, -1, inner, String());
        for (int i = 0; i < 3; ++i) {
            inner->SetItem1x1(i, 0, -1, Ptr<CUIItem>(new CLeaf()), String());
        }
        Ptr<CLeaf> focusedLeaf(new CLeaf());
        outer->SetItem1x1(1, 0, -1, focusedLeaf, String());
        focusedLeaf->Focus();
        // Two grids, three leaves in the inner one and one focused leaf make six.
        EXPECT_EQ(CUIItem::GetLiveItemCount(), before + 6);
        outer->RemoveAllItems(true);
        EXPECT_FALSE(focusedLeaf->focused);
        EXPECT_EQ(outer->focusedKey, -1);
        EXPECT_EQ(outer->childInfos.Count(), 0u);
        EXPECT_EQ(outer->cells.Count(), 0u);
        // The local Ptr variables still hold items here, so the count is compared only after the
        // block has released them. The inner grid's leaves must be gone by then too, though only
        // the outer grid was emptied by hand.
        outer->Detach();
    }
    EXPECT_EQ(CUIItem::GetLiveItemCount(), before);
}

TEST_F(UIContainerTest, ScrollBarDecisions) {
    Ptr<CUIContainerGrid> c(new CUIContainerGrid(0.0f, -1));
    struct Case {
        Vec2 content, available;
        bool vShown, hShown;
        Vec2 view;
    };
    // Each bar takes 22 from the other direction: 400 - 22 = 378 and 200 - 22 = 178. Content 378
    // wide still fits beside the vertical bar, while 379 brings up the horizontal one as well.
    const Case cases[] = {
        {{300, 300}, {400, 200}, true, false, {378, 200}},
        {{378, 300}, {400, 200}, true, false, {378, 200}},
        {{379, 300}, {400, 200}, true, true, {378, 178}},
        {{400, 300}, {400, 200}, true, true, {378, 178}},  // the vertical bar's room calls for the other bar
        {{100, 100}, {400, 200}, false, false, {400, 200}},
        {{100, 100}, {-5, -7}, false, false, {-5, -7}},  // fits: the view is the available size as is
    };
    for (const Case& k : cases) {
        c->contentSize = k.content;
        // Starting from the middle makes it visible that a bar which is not shown resets its
        // fraction to 0.
        c->scrollFraction = {0.5f, 0.5f};
        c->ComputeScrollBars(k.available);
        EXPECT_EQ(c->vScrollShown, k.vShown) << k.content.x;
        EXPECT_EQ(c->hScrollShown, k.hShown) << k.content.x;
        EXPECT_EQ(c->viewSize.x, k.view.x) << k.content.x;
        EXPECT_EQ(c->viewSize.y, k.view.y) << k.content.x;
        if (!k.vShown) {
            EXPECT_EQ(c->scrollFraction.y, 0.0f);
        }
        if (!k.hShown) {
            EXPECT_EQ(c->scrollFraction.x, 0.0f);
        }
    }
    // Growing instead of scrolling when the width is unlimited.
    c->contentSize = {100, 300};
    c->minimumSize = {50, 10};
    c->preferredSize = {80, 10};
    c->maximumSize = {90, -1};
    // A width of -1 is unlimited, so the vertical bar's 22 is added to the widths instead of being
    // cut from the view: content 100 + 22 = 122, minimum 50 + 22 = 72, and so on.
    c->ComputeScrollBars({-1, 200});
    EXPECT_TRUE(c->vScrollShown);
    EXPECT_FALSE(c->hScrollShown);
    EXPECT_EQ(c->contentSize.x, 122.0f);
    EXPECT_EQ(c->minimumSize.x, 72.0f);
    EXPECT_EQ(c->preferredSize.x, 102.0f);
    EXPECT_EQ(c->maximumSize.x, 112.0f);
    EXPECT_EQ(c->vThumbHalfLength, (200.0f - 4.0f) / (2.0f * 300.0f / 200.0f));

    // A bar whose view is squeezed to nothing gets no thumb and stays at the start.
    c->contentSize = {1000, 1000};
    c->scrollFraction = {0.5f, 0.5f};
    // Both bars are needed here, and the horizontal one takes 22 from a height of only 10, which
    // leaves the view below zero.
    c->ComputeScrollBars({400, 10});
    EXPECT_TRUE(c->vScrollShown);
    EXPECT_LE(c->viewSize.y, 0.0f);
    EXPECT_EQ(c->vThumbHalfLength, 0.0f);
    EXPECT_EQ(c->scrollFraction.y, 0.0f);
    c->Detach();
}

TEST_F(UIContainerTest, ScrollIntoViewAndVisibility) {
    CGridRig rig;
    Ptr<CUIContainerGrid>& g = rig.grid;
    // The sizes are set by hand instead of by a layout, so the scroll range is known exactly: 1000
    // - 100 = 900.
    g->contentSize = {100, 1000};
    g->ComputeScrollBars({200, 100});  // vertical bar only; range 900
    ASSERT_TRUE(g->vScrollShown);
    g->scrollFraction.y = 0.5f;                          // offset 450
    // The rectangle runs from 400 to 700 and the view from 450 to 550. No scrolling could show
    // more of it, so the position stays.
    g->ScrollIntoView({0, 400}, {10, 300}, true, true);  // taller than the view and covering it
    EXPECT_FLOAT_EQ(g->scrollFraction.y, 0.5f);
    EXPECT_EQ(rig.parent->scrollRequests, 1);           // the request climbs
    g->ScrollIntoView({0, 600}, {10, 20}, true, true);  // below: its bottom meets the view's bottom
    // 600 + 20 - 100 = 520 is the smallest offset that brings the rectangle's bottom into view.
    EXPECT_FLOAT_EQ(g->scrollFraction.y * 900.0f, 520.0f);
    g->ScrollIntoView({0, 10}, {10, 20}, true, true);  // above: its top meets the view's top
    EXPECT_FLOAT_EQ(g->scrollFraction.y * 900.0f, 10.0f);

    g->scrollFraction.y = 0.0f;
    EXPECT_TRUE(g->IsRectFullyVisible({0, 0}, {178, 100}));  // touching every edge
    EXPECT_FALSE(g->IsRectFullyVisible({0, 1}, {10, 100}));
    EXPECT_TRUE(g->IsRectPartlyVisible({0, 100}, {10, 10}));  // touching the bottom edge
    EXPECT_FALSE(g->IsRectPartlyVisible({0, 101}, {10, 10}));

    // No range to scroll: the fraction stays a number.
    g->contentSize = {100, 100};
    g->viewSize = {100, 100};
    g->vScrollShown = true;
    g->ScrollIntoView({0, 150}, {10, 10}, true, true);
    EXPECT_EQ(g->scrollFraction.y, 0.0f);
    EXPECT_FALSE(std::isnan(g->scrollFraction.x));
}

TEST_F(UIContainerTest, ScrollingNeverDividesByAnEmptyRange) {
    CGridRig rig;
    Ptr<CUIContainerGrid>& g = rig.grid;
    g->vScrollShown = true;
    g->contentSize = {100, 100};
    g->viewSize = {100, 100};  // range 0
    g->scrollFraction = {0.0f, 0.0f};
    // The key counts as used because the bar is shown, even though there is nowhere to scroll.
    EXPECT_TRUE(g->HandleScrollKey(kUIKeyWheelDown, true));
    EXPECT_EQ(g->scrollFraction.y, 0.0f);
    // A thumb as long as its track has no travel: dragging it changes nothing.
    g->vThumbDragging = true;
    // 2 * 48 for the thumb plus 4 for the margins fills the whole 100 of the track, so the travel
    // is 0.
    g->vThumbHalfLength = 48.0f;
    // A mouse move only counts as dragging while the input manager reports the left button as
    // held.
    GetInputManager().m_keyStates[kUIKeyMouseLeft].held = true;
    EXPECT_TRUE(g->OnMouseMove({150, 50}, {0, 30}));
    EXPECT_EQ(g->scrollFraction.y, 0.0f);
    // ClampUnit turns NaN into 0, so a fraction that passes through it cannot stay NaN.
    EXPECT_EQ(ClampUnit(std::nanf("")), 0.0f);
    EXPECT_EQ(ClampUnit(-0.5f), 0.0f);
    EXPECT_EQ(ClampUnit(1.5f), 1.0f);
}

TEST_F(UIContainerTest, HitTestingAndHover) {
    CGridRig rig;
    rig.grid->SetSpacing(10.0f, 0.0f);
    Ptr<CLeaf> a = rig.Add(0, 0, {40, 20}, 1);  // left-ish alignment keeps the item narrow
    Ptr<CLeaf> b = rig.Add(0, 1, {40, 20}, 1);
    // The cells lie at 0 to 40 and 50 to 90, with the gap of 10 between them.
    rig.Layout(90, 20);
    Vec2 local;
    ASSERT_TRUE(rig.grid->HitTestChild(5, 5, local));
    EXPECT_EQ(rig.grid->pointedChild.Get(), static_cast<CUIItem*>(a.Get()));
    EXPECT_EQ(a->enters, 1);
    EXPECT_FALSE(rig.grid->HitTestChild(45, 5, local));  // the gap between the cells
    EXPECT_FALSE(rig.grid->pointedChild);
    // Moving into the gap clears pointedChild but sends no leave yet; a is told only when the
    // pointer enters b below.
    EXPECT_EQ(a->leaves, 0);
    ASSERT_TRUE(rig.grid->HitTestChild(55, 5, local));
    // The local position is relative to the child: 55 - 50 = 5.
    EXPECT_EQ(local.x, 5.0f);
    EXPECT_EQ(a->leaves, 1);
    EXPECT_EQ(b->enters, 1);
    rig.grid->OnMouseEnter({56, 5});  // leaves first, then enters again
    EXPECT_EQ(b->leaves, 1);
    EXPECT_EQ(b->enters, 2);
    rig.grid->OnMouseLeave();
    EXPECT_EQ(b->leaves, 2);
    EXPECT_EQ(a->enters, a->leaves);

    rig.parent->clientOrigin = {100, 50};
    const Vec2 at = rig.grid->GetChildScreenPosition(b);
    // The parent's client origin and the cell position add up: 100 + 50 = 150. An item that is not
    // a child gives 0 instead.
    EXPECT_EQ(at.x, 150.0f);
    EXPECT_EQ(at.y, 50.0f);
    Ptr<CLeaf> stranger(new CLeaf());
    EXPECT_EQ(rig.grid->GetChildScreenPosition(stranger).x, 0.0f);
}

TEST_F(UIContainerTest, FocusTravelsInKeyOrder) {
    CGridRig rig;
    Ptr<CLeaf> k0 = rig.Add(0, 0), k1 = rig.Add(0, 1), k1024 = rig.Add(1, 0);
    k0->Focus();
    EXPECT_TRUE(rig.grid->focused);
    EXPECT_TRUE(rig.grid->FocusNext(k0, true, 0));
    EXPECT_TRUE(k1->focused);
    EXPECT_FALSE(k0->focused);
    rig.grid->FocusNext(k1, true, 0);
    EXPECT_EQ(rig.grid->focusedKey, 1024);
    // A false second argument walks backward, from key 1024 to key 1.
    rig.grid->FocusNext(k1024, false, 0);
    EXPECT_EQ(rig.grid->focusedKey, 1);
    EXPECT_TRUE(k1->focused);
    EXPECT_EQ(rig.grid->GetFocusedItem().Get(), static_cast<CUIItem*>(k1.Get()));
    k1024->canFocus = false;  // skipped
    rig.grid->FocusNext(k1, true, 0);
    // The only later key belongs to a child that cannot take the focus, so the search runs off the
    // end and is passed to the parent.
    EXPECT_EQ(rig.parent->focusNextCalls, 1);
}

TEST_F(UIContainerTest, FocusTravelsDepthFirstThroughNestedContainers) {
    Ptr<CTestParent> root(new CTestParent());
    Ptr<CUIContainerOrder> outer(new CUIContainerOrder(-1));
    outer->SetParentItem(root);
    Ptr<CUIContainerOrder> inner(new CUIContainerOrder(-1));
    Ptr<CLeaf> a(new CLeaf()), b(new CLeaf()), c(new CLeaf()), skipped(new CLeaf()), d(new CLeaf());
    skipped->canFocus = false;
    outer->AddUnnamedItem(-1, true, a);
    outer->AddUnnamedItem(-1, true, inner);
    outer->AddUnnamedItem(-1, true, skipped);
    outer->AddUnnamedItem(-1, true, d);
    inner->AddUnnamedItem(-1, true, b);
    inner->AddUnnamedItem(-1, true, c);

    a->Focus();
    // The next child is itself a container, so the search goes down into it and stops at its first
    // leaf.
    outer->FocusNext(a, true, 0);
    EXPECT_TRUE(b->focused);
    EXPECT_TRUE(inner->focused);
    inner->FocusNext(b, true, 0);
    EXPECT_TRUE(c->focused);
    inner->FocusNext(c, true, 0);  // leaves the inner container, skips the one that cannot focus
    EXPECT_TRUE(d->focused);
    EXPECT_FALSE(inner->focused);
    outer->FocusNext(d, false, 0);  // backward enters from the end
    EXPECT_TRUE(c->focused);
    EXPECT_FALSE(inner->focused);
    // The outer container finds the leaf by following the focused keys down through the inner one.
    EXPECT_EQ(outer->GetFocusedItem().Get(), static_cast<CUIItem*>(c.Get()));

    // A child focusing itself records the path upwards.
    b->Focus();
    EXPECT_EQ(inner->focusedKey, 0);
    EXPECT_FALSE(c->focused);
    EXPECT_TRUE(inner->focused);
    EXPECT_EQ(outer->focusedKey, 1024);  // row 1 of a vertical order
    outer->Detach();
    root->Detach();
}

TEST_F(UIContainerTest, KeysReachTheFocusedChild) {
    CGridRig rig;
    rig.parent->clientOrigin = {100, 50};
    Ptr<CLeaf> leaf = rig.Add(0, 0, {40, 20});
    // The maximum stops the item from filling the grid, so on screen it covers only 100 to 140 by
    // 50 to 70.
    leaf->maximumSize = {40, 20};
    rig.Layout(200, 100);
    EXPECT_FALSE(rig.grid->OnKey('a', true));  // nothing focused
    leaf->Focus();
    EXPECT_TRUE(rig.grid->OnKey('a', true));
    EXPECT_TRUE(rig.grid->OnChar('b'));
    CInputManager& input = GetInputManager();
    input.m_cursorX = 120;
    input.m_cursorY = 60;
    EXPECT_TRUE(rig.grid->OnKey(kUIKeyMouseDoubleClick, true));
    // 300 lies right of the item, so the double click is refused and is missing from the recorded
    // keys below. It is tested against the cursor, unlike the letter keys.
    input.m_cursorX = 300;
    EXPECT_FALSE(rig.grid->OnKey(kUIKeyMouseDoubleClick, true));
    EXPECT_TRUE(rig.grid->OnKey('c', true));  // other keys wherever the pointer is
    EXPECT_EQ(leaf->keys, (std::vector<int>{'a', kUIKeyMouseDoubleClick, 'c'}));

    rig.grid->SetReadOnly(true);
    EXPECT_FALSE(rig.grid->OnKey('d', true));
    EXPECT_FALSE(rig.grid->OnChar('e'));
    EXPECT_EQ(leaf->chars, (std::vector<int>{'b'}));
}

TEST_F(UIContainerTest, ReadOnlyContainerStillScrollsByKey) {
    CGridRig rig;
    rig.Add(0, 0, {40, 700});
    rig.Layout(200, 100);
    ASSERT_TRUE(rig.grid->vScrollShown);
    rig.grid->SetReadOnly(true);
    // Scroll keys work although the grid is read-only, because scrolling changes no child.
    EXPECT_TRUE(rig.grid->OnKey(kUIKeyWheelDown, true));
    EXPECT_GT(rig.grid->scrollFraction.y, 0.0f);
    EXPECT_FALSE(rig.grid->OnChar(kUIKeyWheelDown));  // characters ask the read-only flag first
}

TEST_F(UIContainerTest, ScrollKeys) {
    CGridRig rig;
    rig.Add(0, 0, {40, 700});
    rig.Layout(200, 100);  // range 600
    Ptr<CUIContainerGrid>& g = rig.grid;
    ASSERT_EQ(g->contentSize.y - g->viewSize.y, 600.0f);
    g->scrollFraction.y = 0.5f;
    EXPECT_TRUE(g->HandleScrollKey(kUIKeyWheelDown, true));
    // One wheel step moves the fraction by 0.05, whatever the range.
    EXPECT_FLOAT_EQ(g->scrollFraction.y, 0.55f);
    g->scrollFraction.y = 0.98f;
    g->HandleScrollKey(kUIKeyPageDown, true);
    // The step past the end is clamped, so the wheel step back starts from exactly 1 and gives
    // 0.95.
    EXPECT_EQ(g->scrollFraction.y, 1.0f);
    g->HandleScrollKey(kUIKeyWheelUp, true);
    EXPECT_FLOAT_EQ(g->scrollFraction.y, 0.95f);
    // Only presses scroll; the release of a scroll key is not used.
    EXPECT_FALSE(g->HandleScrollKey(kUIKeyWheelDown, false));
    EXPECT_FALSE(g->HandleScrollKey('x', true));

    // Without a bar the parent decides; without a parent the key counts as used.
    CGridRig flat;
    flat.Add(0, 0);
    flat.Layout(200, 100);
    // The grid has to return the parent's answer as it is, so the parent is told to say no.
    flat.parent->scrollKeyAnswer = false;
    EXPECT_FALSE(flat.grid->HandleScrollKey(kUIKeyWheelDown, true));
    EXPECT_EQ(flat.parent->scrollKeys, 1);
    Ptr<CUIContainerGrid> orphan(new CUIContainerGrid(0.0f, -1));
    EXPECT_TRUE(orphan->HandleScrollKey(kUIKeyWheelDown, true));
}

TEST_F(UIContainerTest, ScrollBarPresses) {
    CGridRig rig;
    rig.Add(0, 0, {40, 700});
    rig.Layout(200, 100);
    Ptr<CUIContainerGrid>& g = rig.grid;
    // The bar begins after the view and the gap, and 5 more pixels is well inside it.
    const float barX = g->viewSize.x + g->vScrollGap + 5.0f;
    g->scrollFraction.y = 0.9f;
    for (int i = 0; i < 3; ++i) {
        // Each press pages towards the pointer, and repeated presses must stop at 1 instead of
        // running past it.
        EXPECT_TRUE(g->OnMouseButton({barX, 99.0f}, true));  // on the track below the thumb
        g->OnMouseButton({barX, 99.0f}, false);
    }
    EXPECT_EQ(g->scrollFraction.y, 1.0f);

    // Press and release on the thumb change nothing; dragging it by its travel runs 0 -> 1.
    g->scrollFraction.y = 0.0f;
    const float half = g->vThumbHalfLength;
    // At fraction 0 the thumb starts 2 pixels below the top of the track, so its centre is half
    // its length further down.
    const float centre = half + 2.0f;
    // The travel is the track length without the whole thumb and the 2 pixel margin at either end.
    // Moving the pointer by exactly this much must take the fraction from 0 to 1.
    const float travel = g->viewSize.y + g->hScrollGap - 2.0f * half - 4.0f;
    EXPECT_TRUE(g->OnMouseButton({barX, centre}, true));
    EXPECT_TRUE(g->vThumbDragging);
    g->OnMouseButton({barX, centre}, false);
    EXPECT_EQ(g->scrollFraction.y, 0.0f);
    g->OnMouseButton({barX, centre}, true);
    GetInputManager().m_keyStates[kUIKeyMouseLeft].held = true;
    EXPECT_TRUE(g->OnMouseMove({barX, centre + travel}, {0.0f, travel}));
    EXPECT_FLOAT_EQ(g->scrollFraction.y, 1.0f);
    EXPECT_TRUE(g->OnMouseMove({barX, centre + 1000.0f}, {0.0f, 1000.0f}));
    EXPECT_EQ(g->scrollFraction.y, 1.0f);  // clamped
}

TEST_F(UIContainerTest, PressesFocusAndCaptureChildren) {
    CGridRig rig;
    std::vector<Ptr<CLeaf>> rows;
    for (int row = 0; row < 10; ++row) {
        rows.push_back(rig.Add(row, 0, {40, 20}, 1));
    }
    rig.Layout(200, 100);  // 200 high content in a 100 high view
    Ptr<CUIContainerGrid>& g = rig.grid;
    g->scrollFraction.y = 0.5f;  // offset 50: row 2 starts at the view's top
    // The pointer is at 15 + 50 = 65 in the content. Rows are 20 high, so this is row 3, which
    // starts at 60, and the child is given a y of 5.
    EXPECT_TRUE(g->OnMouseButton({10.0f, 15.0f}, true));
    CLeaf& pressed = *rows[3];
    ASSERT_EQ(pressed.presses.size(), 1u);
    EXPECT_EQ(pressed.presses[0].y, 5.0f);
    EXPECT_TRUE(pressed.focused);
    EXPECT_EQ(g->focusedKey, 3 * 1024);
    // The pressed child is captured so that the release goes to it as well; the release then
    // clears the capture.
    EXPECT_EQ(g->capturedChild.Get(), static_cast<CUIItem*>(&pressed));
    g->OnMouseButton({10.0f, 15.0f}, false);
    ASSERT_EQ(pressed.releases.size(), 1u);
    EXPECT_EQ(pressed.releases[0].x, pressed.presses[0].x);
    EXPECT_EQ(pressed.releases[0].y, pressed.presses[0].y);
    EXPECT_FALSE(g->capturedChild);

    // 35 + 50 = 85 falls in row 4, which runs from 80 to 100.
    g->OnMouseButton({10.0f, 35.0f}, true);  // another row takes the focus over
    EXPECT_FALSE(pressed.focused);
    EXPECT_TRUE(rows[4]->focused);
    g->OnMouseButton({10.0f, 35.0f}, false);

    g->SetReadOnly(true);
    // A read-only grid still uses up the press, so it returns true, but row 5 under the pointer
    // gets neither the focus nor the press.
    EXPECT_TRUE(g->OnMouseButton({10.0f, 55.0f}, true));
    EXPECT_FALSE(rows[5]->focused);
    EXPECT_TRUE(rows[5]->presses.empty());
}

}  // namespace UIContainerTestLocal
