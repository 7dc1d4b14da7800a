// Tests of the simple tree and the tree control: shared ids, roots, layout, expanding, selecting and clearing
// by clicks, removal of the selection, read-only trees, the drawn connectors, and the tree control's shared
// value, forwarded reports, minimum size and frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UICoords.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlSimpleTree.h"
#include "ui/controls/UIControlTree.h"

namespace UIControlTreeTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Records what reaches it together with the reporting item.
class CTreeLog : public CUIItemObserver {
public:
    // The item pointer is kept for comparing who reported, and holds no reference to it.
    struct CEntry {
        std::string what;
        CUIItem* item;
    };
    void OnItemChanged(const Ptr<CUIItem>& item) override { entries.push_back({"changed", item.Get()}); }
    void OnItemMouseButton(const Ptr<CUIItem>& item, Vec2, bool pressed) override {
        entries.push_back({pressed ? "press" : "release", item.Get()});
    }
    void OnItemKey(const Ptr<CUIItem>& item, int key, bool pressed) override {
        // The id and the direction are part of the text, so key 65 pressed is logged as "key65+"
        // and a collapse of row 7 as "toggled7-". Tests build the same text to count one exact
        // event.
        entries.push_back({"key" + std::to_string(key) + (pressed ? "+" : "-"), item.Get()});
    }
    void OnItemRowToggled(const Ptr<CUIItem>& item, int rowId, bool state) override {
        entries.push_back({"toggled" + std::to_string(rowId) + (state ? "+" : "-"), item.Get()});
    }
    int Count(const std::string& what) const {
        int n = 0;
        for (const CEntry& e : entries) {
            n += e.what == what ? 1 : 0;
        }
        return n;
    }
    std::vector<CEntry> entries;
};

// Brings a control to the pointer type the log entries hold, so that the two can be compared.
CUIItem* AsItem(CUIControl* control) { return static_cast<CUIItem*>(control); }

// A function call is needed inside the macro below: the preprocessor splits arguments at commas
// within braces, but not at commas within parentheses.
Vec2 TreeTestVec(float x, float y) { return Vec2{x, y}; }

// Exact comparison is meant. The expected values are whole numbers or come from the same
// conversion as the drawn ones. The macro evaluates its first argument several times, so pass
// nothing there that has side effects.
bool SamePoint(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
#define TREE_TEST_EXPECT_POINT(a, b) EXPECT_TRUE(SamePoint((a), (b))) << "(" << (a).x << ", " << (a).y << ")"

// Font "generic": advance 8, line height 16, so a row pitch of 22 and the first row band starting at y 6.
// A root's expander spans x 6..16 and its caption starts at 22 (highlight box from 19).
class UIControlSimpleTreeTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        tree = Ptr<CUIControlSimpleTree>(new CUIControlSimpleTree());
        tree->AddObserver(&treeLog);
    }
    // Members are destroyed in reverse order, so the log would go before the tree that reports to
    // it. Releasing the tree here drops the fixture's reference while the log is still alive.
    void TearDown() override {
        tree.Release();
        UIControlsFixture::TearDown();
    }
    // The shown rows are worked out in the layout and caption positions are stored in the draw, so
    // tests call this before they press or look at either. Drawing at the origin makes drawn
    // coordinates equal to the points given to Press.
    void Layout() {
        recorder.Clear();
        tree->UpdateLayout();
        tree->Draw(0.0f, 0.0f, 300.0f, 200.0f, nullptr);
    }
    void Press(float x, float y) {
        tree->OnMouseButton({x, y}, true);
        tree->OnMouseButton({x, y}, false);
    }
    int Selected() { return tree->GetValueAsInt(); }

    Ptr<CUIControlSimpleTree> tree;
    CTreeLog treeLog;
};

TEST_F(UIControlSimpleTreeTest, IdsAreSharedByEveryTreeAndMissingParentsMakeRoots) {
    Ptr<CUIControlSimpleTree> other(new CUIControlSimpleTree());
    // The ids a, b and c are consecutive although b belongs to the other tree, which shows that
    // the counter is common to both. PeekNextItemId tells the next id without using it up.
    const int32_t a = tree->AddItem(-1, String("a"));
    const int32_t b = other->AddItem(-1, String("b"));
    const int32_t c = tree->AddItem(a, String("c"));
    EXPECT_EQ(b - a, 1);
    EXPECT_EQ(c - a, 2);
    EXPECT_EQ(CUIControlSimpleTree::PeekNextItemId(), c + 1);
    EXPECT_EQ(tree->itemMap.FindValue(c)->depth, 1);
    EXPECT_EQ(tree->itemMap.FindValue(c)->parent, a);

    tree->RemoveItem(c, true);
    EXPECT_TRUE(tree->itemMap.FindValue(a)->children.IsEmpty());
    // Three parents that this tree does not have: a removed id, -1, and an id that exists only in
    // the other tree. In each case the item becomes a root with parent -1 and depth 0, added after
    // the existing roots.
    for (int32_t parent : {c, -1, b}) {
        const int32_t id = tree->AddItem(parent, String("r"));
        const CUIControlSimpleTree::CItem* item = tree->itemMap.FindValue(id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->parent, -1) << parent;
        EXPECT_EQ(item->depth, 0) << parent;
        EXPECT_EQ(tree->rootIds[tree->rootIds.Count() - 1], id);
    }

    EXPECT_FALSE(tree->IsItemOpen(c));
    EXPECT_FALSE(tree->IsItemOpen(123456789));
    // The change counter must move only for a real change. A caption for a removed id and a
    // caption equal to the present one both leave it as it was.
    const uint32_t counter = tree->changeCounter;
    tree->SetItemCaption(c, String("gone"));
    tree->SetItemCaption(a, String("a"));
    EXPECT_EQ(tree->changeCounter, counter);
    tree->SetItemCaption(a, String("renamed"));
    EXPECT_GT(tree->changeCounter, counter);
    EXPECT_STREQ(tree->itemMap.FindValue(a)->caption.c_str(), "renamed");
    EXPECT_EQ(Selected(), -1);
}

TEST_F(UIControlSimpleTreeTest, EmptyTreeMeasuresItsMarginsAndRowsGrowIt) {
    // Without rows the size is the margin of 6 on each side, 12 by 12.
    tree->UpdateLayout();
    TREE_TEST_EXPECT_POINT(tree->preferredSize, TreeTestVec(12.0f, 12.0f));
    TREE_TEST_EXPECT_POINT(tree->minimumSize, TreeTestVec(12.0f, 12.0f));

    // The size follows the shown rows, so the child's longer caption does not count while its
    // parent is collapsed: (3 + 2) * 8 + 12 = 52 wide and 22 + 12 = 34 high.
    const int32_t root = tree->AddItem(-1, String("abc"));
    tree->AddItem(root, String("child"));
    tree->UpdateLayout();
    // Only the collapsed root shows: 3 + 2 characters wide, one pitch high.
    ASSERT_EQ(tree->shownIds.Count(), 1u);
    TREE_TEST_EXPECT_POINT(tree->preferredSize, TreeTestVec(5.0f * 8.0f + 12.0f, 22.0f + 12.0f));
    EXPECT_TRUE(tree->itemMap.FindValue(root)->isLast);
}

TEST_F(UIControlSimpleTreeTest, ExpanderClickShowsChildrenAddedUnderACollapsedParent) {
    const int32_t root = tree->AddItem(-1, String("abc"));
    const int32_t second = tree->AddItem(-1, String("z"));
    // The child is added after the second root and has the highest id, yet it must be shown
    // between the two roots: rows follow the tree, not the order of adding.
    const int32_t child = tree->AddItem(root, String("child"));
    Layout();
    ASSERT_EQ(tree->shownIds.Count(), 2u);

    // x 8 lies on the expander, 6 to 16, and y 10 in the first row band, 6 to 28.
    Press(8.0f, 10.0f);
    EXPECT_TRUE(tree->IsItemOpen(root));
    ASSERT_EQ(treeLog.Count("toggled" + std::to_string(root) + "+"), 1);
    EXPECT_EQ(treeLog.Count("changed"), 0) << "the expander leaves the selection";
    // The toggle changes the state of the item, and the list of shown rows is checked after a new
    // layout.
    Layout();
    ASSERT_EQ(tree->shownIds.Count(), 3u);
    EXPECT_EQ(tree->shownIds[1], child);
    EXPECT_EQ(tree->shownIds[2], second);
    // Being last is meant among siblings: the child is the only one under its parent, even though
    // another root is shown below it.
    EXPECT_TRUE(tree->itemMap.FindValue(child)->isLast);
    // The child's 5 + 2 + 2 characters are now the widest row.
    TREE_TEST_EXPECT_POINT(tree->preferredSize, TreeTestVec(9.0f * 8.0f + 12.0f, 3.0f * 22.0f + 12.0f));

    Press(8.0f, 10.0f);
    EXPECT_FALSE(tree->IsItemOpen(root));
    EXPECT_EQ(treeLog.Count("toggled" + std::to_string(root) + "-"), 1);
}

TEST_F(UIControlSimpleTreeTest, PressesSelectClearAndCommitOnlyOnChange) {
    const int32_t first = tree->AddItem(-1, String("abc"));
    const int32_t second = tree->AddItem(-1, String("de"));
    Layout();
    struct CCase {
        const char* what;
        Vec2 at;
        int expected;
        int commits;
    };
    // The order of the rows matters, because each case starts from the selection the previous one
    // left. The row is (y - 6) / 22 cut towards zero: y 33 gives 27 / 22 = row 1, and y -14 gives
    // -20 / 22 = row 0, so the first row also answers just above itself. y -17 gives -23 / 22 =
    // -1, which is no row. y 51 gives 45 / 22 = row 2, past the last. The highlight box includes
    // its right edge, 19 + 24 + 6 = 49.
    const CCase cases[] = {
        {"caption of the second row", {30.0f, 6.0f + 22.0f + 5.0f}, second, 1},
        {"the same row again", {30.0f, 6.0f + 22.0f + 5.0f}, second, 0},
        {"less than a pitch above the first row", {30.0f, 6.0f - 20.0f}, first, 1},
        {"below the last row", {30.0f, 6.0f + 2.0f * 22.0f + 1.0f}, -1, 1},
        {"below the last row, nothing selected", {30.0f, 6.0f + 2.0f * 22.0f + 1.0f}, -1, 0},
        {"right edge of the highlight box", {19.0f + 3.0f * 8.0f + 6.0f, 8.0f}, first, 1},
        {"left of the expander", {1.0f, 8.0f}, -1, 1},
        {"between expander and caption", {15.0f, 8.0f}, -1, 0},
        {"right of the caption", {200.0f, 8.0f}, -1, 0},
        {"more than a pitch above", {30.0f, 6.0f - 23.0f}, -1, 0},
    };
    for (const CCase& c : cases) {
        // Each case counts just its own events. Button reports come once per press and release
        // whether or not the selection changes, while a commit comes only when it does.
        treeLog.entries.clear();
        Press(c.at.x, c.at.y);
        EXPECT_EQ(Selected(), c.expected) << c.what;
        EXPECT_EQ(treeLog.Count("changed"), c.commits) << c.what;
        EXPECT_EQ(treeLog.Count("press"), 1) << c.what;
        EXPECT_EQ(treeLog.Count("release"), 1) << c.what;
    }
}

TEST_F(UIControlSimpleTreeTest, RemovingTheSelectionOrAnAncestorClearsItOnce) {
    const int32_t root = tree->AddItem(-1, String("root"));
    const int32_t mid = tree->AddItem(root, String("mid"));
    const int32_t leaf = tree->AddItem(mid, String("leaf"));
    const int32_t keep = tree->AddItem(-1, String("keep"));
    // With a variable bound, the selection lives in it, so a test can set it before binding and
    // read the result from it.
    int32_t bound = leaf;
    tree->BindValue(&bound);

    tree->RemoveItem(keep, true);
    EXPECT_EQ(bound, leaf);
    EXPECT_EQ(treeLog.Count("changed"), 0);

    // The selected leaf is two levels below the removed root. The whole branch goes, the selection
    // becomes -1 and a single commit is sent, not one for each removed item.
    tree->RemoveItem(root, true);
    EXPECT_EQ(bound, -1);
    EXPECT_EQ(treeLog.Count("changed"), 1);
    EXPECT_TRUE(tree->itemMap.IsEmpty());
    EXPECT_TRUE(tree->rootIds.IsEmpty());
    EXPECT_FALSE(tree->IsItemOpen(mid));
    // Removing an id that is already gone does nothing and sends no second commit.
    tree->RemoveItem(root, true);
    EXPECT_EQ(treeLog.Count("changed"), 1);
    // The variable is local and ends before the fixture releases the tree, so the tree must let go
    // of its address first. The cast gives the null pointer the type of the binding meant.
    tree->BindValue(static_cast<int32_t*>(nullptr));
}

TEST_F(UIControlSimpleTreeTest, ReadOnlyTreeReportsButtonsButNeitherSelectsNorToggles) {
    const int32_t root = tree->AddItem(-1, String("abc"));
    tree->AddItem(root, String("x"));
    // The selection is set before the tree becomes read-only, and the log is cleared afterwards so
    // that the counts below come from the presses alone.
    tree->SetInt(root);
    tree->SetReadOnly(true);
    treeLog.entries.clear();
    Layout();
    // The skin colour is taken without its alpha, since the tree puts in its own: 0x40 for a
    // read-only tree, against 0x80 for the highlight of a normal one.
    const uint32_t cursor = tree->GetSkinValue(g_strSkinCursor) & 0x00FFFFFFu;
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].colours[0], cursor | 0x40000000u);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colours[0], tree->ApplyWindowOpacity(tree->GetSkinValue(g_strSkinPrimaryRO)));

    // The first press is on the expander and the second on empty space below the row. In a normal
    // tree they would open the root and clear the selection.
    Press(8.0f, 10.0f);
    Press(200.0f, 100.0f);
    EXPECT_FALSE(tree->IsItemOpen(root));
    EXPECT_EQ(Selected(), root);
    EXPECT_EQ(treeLog.Count("press"), 2);
    EXPECT_EQ(treeLog.Count("changed"), 0);
    EXPECT_TRUE(tree->CanFocus());
    // The key is left unhandled, so the caller may pass it on.
    EXPECT_FALSE(tree->OnKey(13, true));
}

TEST_F(UIControlSimpleTreeTest, DrawsBoxesConnectorsCaptionsAndTheHighlight) {
    const int32_t root = tree->AddItem(-1, String("r"));
    tree->AddItem(root, String("xx"));
    const int32_t last = tree->AddItem(root, String("yy"));
    // The flag is set directly on the item, without a click, so the tree has to be invalidated for
    // the next layout to list the children.
    tree->itemMap.FindValue(root)->expanded = true;
    tree->Invalidate(false);
    tree->SetInt(last);
    Layout();
    const Color line = tree->ApplyWindowOpacity(tree->GetSkinValue(g_strSkinPrimary));
    // Expected points go through the same conversion to screen pixels as the drawn ones, so the
    // test can speak in tree coordinates.
    auto px = [](float x, float y) { return UIToScreenPixel({x, y}); };

    // The root's 10 x 10 box at (6, 9 + 3), expanded: only the minus stroke.
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    // Only the root has children, so just one box is drawn.
    ASSERT_EQ(outlines.size(), 1u);
    TREE_TEST_EXPECT_POINT(outlines[0].points[0], px(6.0f, 12.0f));
    TREE_TEST_EXPECT_POINT(outlines[0].points[1], px(16.0f, 22.0f));
    EXPECT_EQ(outlines[0].colours[0], line);

    std::vector<std::pair<Vec2, Vec2>> lines;
    for (const auto& call : recorder.CallsOf(EOp::Line)) {
        EXPECT_EQ(call.colours[0], line);
        lines.push_back({call.points[0], call.points[1]});
    }
    // The direction counts: a stroke drawn from the other end does not match. The lambda refers to
    // `lines` itself, so it can be used again once the list has been refilled.
    auto has = [&](float x1, float y1, float x2, float y2) {
        for (const auto& l : lines) {
            if (SamePoint(l.first, px(x1, y1)) && SamePoint(l.second, px(x2, y2))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(15.0f, 17.0f, 8.0f, 17.0f)) << "minus";
    EXPECT_FALSE(has(11.0f, 21.0f, 11.0f, 14.0f)) << "no plus while expanded";
    // First child (depth 1, box x 22, row top 31): no anchor of its depth yet, so up to its band top;
    // not the last child, so a straight stroke through its box.
    EXPECT_TRUE(has(27.0f, 34.0f, 27.0f, 28.0f));
    EXPECT_TRUE(has(27.0f, 44.0f, 27.0f, 34.0f));
    // Last child (row top 53): up to its sibling's row top, then the corner.
    EXPECT_TRUE(has(27.0f, 56.0f, 27.0f, 31.0f));
    EXPECT_TRUE(has(27.0f, 61.0f, 27.0f, 56.0f));
    EXPECT_TRUE(has(32.0f, 61.0f, 27.0f, 61.0f));
    // Six strokes are checked by position above and a seventh is not. The total catches a stray
    // one.
    EXPECT_EQ(lines.size(), 7u);

    // The selected last child: caption at 38, highlight from (35, 50), 2 characters + the gap wide.
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    // The box is 35 + 2 * 8 + 6 = 57 at its right edge and 50 + 22 = 72 at its bottom, one full
    // row pitch high.
    TREE_TEST_EXPECT_POINT(rects[0].points[0], px(35.0f, 50.0f));
    TREE_TEST_EXPECT_POINT(rects[0].points[1], px(57.0f, 72.0f));
    EXPECT_EQ(rects[0].colours[0], (tree->GetSkinValue(g_strSkinCursor) & 0x00FFFFFFu) | 0x80000000u);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].text, "yy");
    TREE_TEST_EXPECT_POINT(texts[2].points[0], px(38.0f, 53.0f));
    // The stored value is the left edge of the highlight box, 3 before the caption text at 38.
    EXPECT_EQ(tree->itemMap.FindValue(last)->captionLeft, 35.0f);

    // Collapsed: the plus stroke joins the minus.
    tree->itemMap.FindValue(root)->expanded = false;
    tree->Invalidate(false);
    Layout();
    lines.clear();
    for (const auto& call : recorder.CallsOf(EOp::Line)) {
        lines.push_back({call.points[0], call.points[1]});
    }
    EXPECT_TRUE(has(11.0f, 21.0f, 11.0f, 14.0f));
}

class UIControlTreeTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        tree = Add(new CUIControlTree());
        tree->AddObserver(&treeLog);
    }
    void TearDown() override {
        tree.Release();
        UIControlsFixture::TearDown();
    }
    // A click at a point of the simple tree, through the forms manager.
    void ClickTree(float x, float y) {
        // The position comes from the last draw, so a test has to run Frame() before it clicks.
        // The offsets are then the same as in the simple tree's own tests.
        const CUIControlSimpleTree& inner = *tree->simpleTree;
        Left({inner.drawX + x, inner.drawY + y}, true);
        Left({inner.drawX + x, inner.drawY + y}, false);
    }

    Ptr<CUIControlTree> tree;
    CTreeLog treeLog;
};

TEST_F(UIControlTreeTest, SelectionIsSharedAndCommitsTheTreeControlOnce) {
    EXPECT_EQ(tree->GetValueAsInt(), -1);
    EXPECT_EQ(tree->simpleTree->GetValueAsInt(), -1);
    int32_t bound = -1;
    tree->BindValue(&bound);
    // Items are added to the inner simple tree, while the variable is bound to the outer control.
    const int32_t a = tree->simpleTree->AddItem(-1, String("alpha"));
    Frame();
    ClickTree(30.0f, 10.0f);
    EXPECT_EQ(bound, a);
    EXPECT_EQ(tree->GetValueAsInt(), a);
    ASSERT_EQ(treeLog.Count("changed"), 1);
    // Observers of the tree control must see it as the sender. An entry with the inner tree as its
    // item would mean that a report was passed on unchanged.
    for (const auto& e : treeLog.entries) {
        EXPECT_EQ(e.item, AsItem(tree.Get())) << e.what;
    }

    // The owner sets the selection through the bound variable; the simple tree draws it.
    const int32_t b = tree->simpleTree->AddItem(-1, String("beta"));
    bound = b;
    // Nothing is called after the write to the variable; the frame alone has to bring the new
    // value to the inner tree.
    Frame();
    EXPECT_EQ(tree->simpleTree->GetValueAsInt(), b);
    tree->BindValue(static_cast<int32_t*>(nullptr));
}

TEST_F(UIControlTreeTest, TogglesAndKeysReachObserversFromTheTreeControl) {
    const int32_t root = tree->simpleTree->AddItem(-1, String("root"));
    tree->simpleTree->AddItem(root, String("child"));
    Frame();
    ClickTree(8.0f, 10.0f);
    EXPECT_EQ(treeLog.Count("toggled" + std::to_string(root) + "+"), 1);
    // The key goes straight to the inner tree, which skips the focus handling and tests the
    // forwarding alone.
    tree->simpleTree->OnKey(65, true);
    EXPECT_EQ(treeLog.Count("key65+"), 1);
    for (const auto& e : treeLog.entries) {
        EXPECT_EQ(e.item, AsItem(tree.Get())) << e.what;
    }
    EXPECT_EQ(treeLog.Count("changed"), 0);

    // The read-only state has to reach the inner tree in both directions, since that is the one
    // that handles the clicks.
    tree->SetReadOnly(true);
    EXPECT_TRUE(tree->simpleTree->readOnly);
    tree->SetReadOnly(false);
    EXPECT_FALSE(tree->simpleTree->readOnly);
}

TEST_F(UIControlTreeTest, NeverSmallerThanSixteenGlyphsByFourLinesAndFramed) {
    tree->UpdateLayout();
    // 16 characters of 8 and 4 lines of 16 give 128 by 64, also for a tree without items.
    TREE_TEST_EXPECT_POINT(tree->minimumSize, TreeTestVec(128.0f, 64.0f));
    EXPECT_GE(tree->preferredSize.x, 128.0f);
    EXPECT_GE(tree->preferredSize.y, 64.0f);

    // Eight rows need 8 * 22 + 12 = 188 in height, and the caption of 21 characters needs (21 + 2)
    // * 8 + 12 = 196 in width. Both exceed the lower limit, so the preferred size is now that of
    // the inner tree, while the minimum stays.
    for (int i = 0; i < 8; ++i) {
        tree->simpleTree->AddItem(-1, String("a rather long caption"));
    }
    tree->UpdateLayout();
    TREE_TEST_EXPECT_POINT(tree->minimumSize, TreeTestVec(128.0f, 64.0f));
    TREE_TEST_EXPECT_POINT(tree->preferredSize, tree->simpleTree->preferredSize);

    recorder.Clear();
    tree->Draw(10.0f, 20.0f, 200.0f, 100.0f, nullptr);
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    ASSERT_FALSE(outlines.empty());
    // The frame is the last outline, drawn after the expander boxes of the content, and spans the
    // full area given to Draw: from (10, 20) to (10 + 200, 20 + 100).
    const auto& frame = outlines.back();
    TREE_TEST_EXPECT_POINT(frame.points[0], UIToScreenPixel({10.0f, 20.0f}));
    TREE_TEST_EXPECT_POINT(frame.points[1], UIToScreenPixel({210.0f, 120.0f}));
    const uint32_t ro = tree->GetSkinValue(g_strSkinPrimaryRO);
    const uint32_t normal = tree->GetSkinValue(g_strSkinPrimary);
    // The outline takes a colour for each corner: the read-only colour for the first two and the
    // normal one for the others. It is drawn with clipping off.
    EXPECT_EQ(frame.colours, (std::vector<uint32_t>{ro, ro, normal, normal}));
    EXPECT_FALSE(frame.clipEnabled);
}

}  // namespace UIControlTreeTestLocal

#undef TREE_TEST_EXPECT_POINT
