// Tests of the grid and order containers: measuring, distributing, captions, alignment and drawing.
#include <gtest/gtest.h>

#include <string>

#include "UITestItems.h"
#include "console/CVarTable.h"
#include "ui/UIContainerGrid.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"

namespace UIContainerGridTestLocal {

using UITestItems::CLeaf;
using UIContainerGridTest = UITestItems::UIContainerFixture;
using EOp = CDraw2DRecorder::EOp;

// Detaches a container tree at the end of a test.
template <typename T>
struct CDetachAtEnd {
    explicit CDetachAtEnd(T* container) : item(container) {}
    // The destructor body runs before the item member is destroyed, so Detach still has a live
    // container even if this is the last reference. It also runs when a failed ASSERT leaves the
    // test early.
    ~CDetachAtEnd() { item->Detach(); }
    Ptr<T> item;
    T* operator->() const { return item.Get(); }
};

// A maximum component of -1 means no upper limit; a maximum equal to the minimum makes a fixed
// size.
Ptr<CLeaf> MakeLeaf(Vec2 minimum, Vec2 maximum, bool control = true) {
    Ptr<CLeaf> leaf(new CLeaf(minimum, control));
    leaf->maximumSize = maximum;
    return leaf;
}

TEST_F(UIContainerGridTest, CellKeysCollideAcrossRows) {
    CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
    EXPECT_TRUE(grid->SetItem1x1(0, 1024, -1, Ptr<CUIItem>(new CLeaf()), String()));
    Ptr<CLeaf> second(new CLeaf());
    // The cell key is row * 1024 + column, so (0, 1024) and (1, 0) both give 1024. The second item
    // is refused and must be left without a parent, free to be placed elsewhere.
    EXPECT_FALSE(grid->SetItem1x1(1, 0, -1, second, String()));
    EXPECT_EQ(grid->cells.Count(), 1u);
    EXPECT_FALSE(second->parent);
}

TEST_F(UIContainerGridTest, SingleLinesAlwaysStretch) {
    CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
    grid->SetItem1x1(0, 0, -1, Ptr<CUIItem>(new CLeaf()), String());
    // Both stretch flags are cleared on purpose: UpdateLayout has to set them again, because a
    // lone row or column takes the whole size.
    grid->ClearRowStretch(0);
    grid->SetColumnStretch(0, false);
    grid->UpdateLayout();
    EXPECT_TRUE(grid->rows.FindValue(0)->stretch);
    EXPECT_TRUE(grid->columns.FindValue(0)->stretch);
}

TEST_F(UIContainerGridTest, FillRowsShareTheSpareRoom) {
    CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
    grid->SetItem1x1(0, 0, -1, MakeLeaf({10, 20}, {10, 40}), String());
    grid->SetItem1x1(1, 0, -1, MakeLeaf({10, 20}, {-1, -1}), String());
    grid->UpdateLayout();
    EXPECT_EQ(grid->maximumSize.x, -1.0f);  // an unbounded child makes the grid unbounded
    EXPECT_EQ(grid->maximumSize.y, -1.0f);
    EXPECT_EQ(grid->minimumSize.y, 40.0f);
    // The minimums use 40 of the 140, leaving 100 to share. Row 0 may grow only to its maximum of
    // 40, so row 1 takes the rest: 140 - 40 = 100.
    EXPECT_TRUE(grid->Arrange({100, 140}));
    EXPECT_EQ(grid->rows.FindValue(0)->size, 40.0f);
    EXPECT_EQ(grid->rows.FindValue(1)->size, 100.0f);
    // Arrange reports whether it had to change anything. The same size again gives false and
    // leaves the row sizes alone; ten more pixels of height give true.
    EXPECT_FALSE(grid->Arrange({100, 140}));  // nothing changed
    EXPECT_EQ(grid->rows.FindValue(1)->size, 100.0f);
    EXPECT_TRUE(grid->Arrange({100, 150}));

    CDetachAtEnd<CUIContainerGrid> bounded(new CUIContainerGrid(4.0f, -1));
    bounded->SetSpacing(2.0f, 0.0f);
    bounded->SetItem1x1(0, 0, -1, MakeLeaf({10, 20}, {30, 40}), String());
    bounded->SetItem1x1(0, 1, -1, MakeLeaf({10, 20}, {50, 40}), String());
    bounded->UpdateLayout();
    // (30 + 4) + (50 + 4) + one gap of 2 + the padding once around.
    EXPECT_EQ(bounded->maximumSize.x, 94.0f);
    // The minimum adds up in the same way as the maximum: (10 + 4) + (10 + 4) + 2 + 4 = 34.
    EXPECT_EQ(bounded->minimumSize.x, 34.0f);
}

TEST_F(UIContainerGridTest, ItemOffsetsByAlignment) {
    struct Case {
        // -1 fills the cell. The other values use the bits of AlignInBox: 2 and 0x800 centre, 4
        // and 0x1000 go to the right and the bottom.
        UIAlign align;
        float preferredHeight;
        Vec2 itemSize;
        // The offset is measured inside the cell and keeps half the padding, 5, at an edge.
        // Centred: (190 - 50) / 2 = 70 and (90 - 20) / 2 = 35. Right and bottom: 190 - 50 - 5 =
        // 135 and 90 - 20 - 5 = 65. A filling item starts at 5 and is 190 - 10 = 180 wide.
        Vec2 itemOffset;
    };
    // Cell 190 x 90 at padding 10 (the content is 70 x 40 in a 200 x 100 grid, filled).
    const Case cases[] = {
        {-1, 20, {180, 80}, {5, 5}},
        {2 | 0x800, 20, {50, 20}, {70, 35}},
        {4 | 0x1000, 20, {50, 20}, {135, 65}},
        {1 | 0x400, 85, {50, 70}, {5, 5}},  // a top item loses twice the padding in height
    };
    for (const Case& c : cases) {
        CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(10.0f, -1));
        Ptr<CLeaf> leaf = MakeLeaf({50, 20}, {-1, -1});
        // The preferred height of 85 in the last case is more than the cell can give, so the item
        // is cut to 90 - 2 * 10 = 70.
        leaf->preferredSize.y = c.preferredHeight;
        grid->SetItem1x1(0, 0, c.align, leaf, String());
        grid->UpdateLayout();
        grid->Arrange({200, 100});
        const CUIContainer::CChildInfo* info = grid->FindChildInfo(leaf);
        EXPECT_EQ(info->cellSize.x, 190.0f) << c.align;
        EXPECT_EQ(info->cellSize.y, 90.0f) << c.align;
        EXPECT_EQ(info->itemSize.x, c.itemSize.x) << c.align;
        EXPECT_EQ(info->itemSize.y, c.itemSize.y) << c.align;
        EXPECT_EQ(info->itemOffset.x, c.itemOffset.x) << c.align;
        EXPECT_EQ(info->itemOffset.y, c.itemOffset.y) << c.align;
    }
}

TEST_F(UIContainerGridTest, CaptionRoomPerColumn) {
    CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
    Ptr<CLeaf> named = MakeLeaf({20, 10}, {20, 10});
    Ptr<CLeaf> plain = MakeLeaf({20, 10}, {20, 10});
    grid->SetItem1x1(0, 2, -1, named, String("abcd"));  // 32 wide + an advance of 8
    grid->SetItem1x1(1, 2, -1, plain, String());
    grid->UpdateLayout();
    grid->Arrange({200, 100});
    EXPECT_EQ(grid->columnLabels.FindValue(2)->width, 40.0f);
    // Caption room is kept per column, but only an item that has a caption is moved over by it;
    // the uncaptioned item in the same column starts at 0. The column minimum still has to hold
    // both parts: 40 + 20 = 60.
    EXPECT_EQ(grid->FindChildInfo(named)->itemOffset.x, 40.0f);
    EXPECT_EQ(grid->FindChildInfo(plain)->itemOffset.x, 0.0f);
    EXPECT_EQ(grid->columns.FindValue(2)->minimum, 60.0f);
}

TEST_F(UIContainerGridTest, LongCaptionsStepDownTheUIFonts) {
    GetUIFormsManager().GetDefaultSkin()->labelFontName = String("velmora_20");
    // The caption limit is a fraction of the viewport height, not of its width: 0.1 * 720 = 72.
    recorder.SetViewport({0, 0}, 1024, 720);
    CDetachAtEnd<CUIContainerGrid> grid(new CUIContainerGrid(0.0f, -1));
    grid->maxLabelWidth = 0.1f;  // 72 pixels
    Ptr<CLeaf> shortCaption(new CLeaf()), mediumCaption(new CLeaf()), longCaption(new CLeaf());
    grid->SetItem1x1(0, 0, -1, shortCaption, String("abc"));
    grid->SetItem1x1(1, 0, -1, mediumCaption, String("abcdefgh"));        // 80 at size 20
    grid->SetItem1x1(2, 0, -1, longCaption, String("abcdefghijklmnop"));  // too wide even at 16
    grid->UpdateLayout();
    EXPECT_STRNE(grid->cells.FindValue(shortCaption)->labelFont.c_str(), "velmora_20");
    // Switching to the label font on a laid-out grid measures the captions again.
    grid->UseSecondFontForCaptions();
    EXPECT_TRUE(grid->UpdateLayout());
    EXPECT_STREQ(grid->cells.FindValue(shortCaption)->labelFont.c_str(), "velmora_20");
    // Eight characters take 80 at size 20 but 8 * 9 = 72 at size 18, which just meets the limit.
    // Sixteen characters are still 128 wide at size 16, where the stepping down ends.
    EXPECT_STREQ(grid->cells.FindValue(mediumCaption)->labelFont.c_str(), "velmora_18");
    EXPECT_STREQ(grid->cells.FindValue(longCaption)->labelFont.c_str(), "velmora_16");
}

TEST_F(UIContainerGridTest, OrderContainerStacksAndStretches) {
    // The first argument picks the direction: true puts each added item in a new row, false in a
    // new column.
    CDetachAtEnd<CUIContainerOrder> order(new CUIContainerOrder(true, 0.0f, -1));
    Ptr<CLeaf> rows[3];
    const bool stretch[3] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        rows[i] = MakeLeaf({10, 20}, {-1, -1});
        EXPECT_TRUE(order->AddUnnamedItem(-1, stretch[i], rows[i]));
    }
    order->UpdateLayout();
    order->Arrange({100, 160});
    EXPECT_EQ(order->rows.FindValue(0)->size, 20.0f);
    // The three minimums use 60 of the 160, and the whole spare 100 goes to the one stretching
    // row: 20 + 100 = 120.
    EXPECT_EQ(order->rows.FindValue(1)->size, 120.0f);
    EXPECT_EQ(order->rows.FindValue(2)->size, 20.0f);

    // A refused item still uses its index; the skipped index takes no room and no gap.
    Ptr<CLeaf> taken = rows[0];
    // The item already has a parent, so it is refused, yet index 3 is spent and the next item
    // lands in row 4. That is why nextIndex ends at 5 with four items placed.
    EXPECT_FALSE(order->AddUnnamedItem(-1, true, taken));
    EXPECT_TRUE(order->AddUnnamedItem(-1, true, MakeLeaf({10, 20}, {-1, -1})));
    EXPECT_EQ(order->nextIndex, 5);
    order->SetSpacing(4.0f);
    EXPECT_EQ(order->spacingY, 4.0f);
    order->UpdateLayout();
    EXPECT_FALSE(order->rows.FindValue(3));
    // Only rows that exist count: four of them with three gaps, 80 + 12 = 92.
    EXPECT_EQ(order->minimumSize.y, 4 * 20.0f + 3 * 4.0f);

    CDetachAtEnd<CUIContainerOrder> across(new CUIContainerOrder(false, 0.0f, -1));
    across->AddUnnamedItem(-1, false, MakeLeaf({10, 20}, {-1, -1}));
    across->AddUnnamedItem(-1, true, MakeLeaf({10, 20}, {-1, -1}));
    across->SetSpacing(4.0f);
    // One spacing value is applied along the direction of stacking only, so the width is 10 + 4 +
    // 10 = 24 and the height stays 20.
    EXPECT_EQ(across->spacingX, 4.0f);
    EXPECT_EQ(across->spacingY, 0.0f);
    across->UpdateLayout();
    EXPECT_EQ(across->minimumSize.x, 24.0f);
    EXPECT_EQ(across->minimumSize.y, 20.0f);

    CDetachAtEnd<CUIContainerOrder> single(new CUIContainerOrder(-1));
    single->AddUnnamedItem(-1, false, MakeLeaf({10, 20}, {-1, -1}));
    single->UpdateLayout();
    // The item was added without stretch, but as the only row it stretches all the same.
    EXPECT_TRUE(single->rows.FindValue(0)->stretch);
}

// An active window holding a grid, so colours are drawn at full opacity.
struct CWindowRig {
    // Members are initialised in the order of their declaration, so the window exists before the
    // grid that is hung under it.
    CWindowRig() : window(new CUIWindow()), grid(new CUIContainerGrid(0.0f, -1)) {
        window->focused = true;
        grid->SetParentItem(window);
    }
    ~CWindowRig() {
        // The grid is detached first, while its parent window is still whole.
        grid->Detach();
        window->Detach();
    }
    Ptr<CUIWindow> window;
    Ptr<CUIContainerGrid> grid;
};

TEST_F(UIContainerGridTest, DrawsScrollBarTrackAndThumb) {
    CWindowRig rig;
    rig.grid->SetItem1x1(0, 0, -1, MakeLeaf({100, 300}, {-1, -1}), String());
    rig.grid->UpdateLayout();
    rig.grid->Draw(10, 20, 200, 100, nullptr);
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    // Just two outlines, since the content is too high but not too wide: one vertical bar with its
    // track and thumb.
    ASSERT_EQ(outlines.size(), 2u);
    // Track (194, 20)-(210, 120); thumb half length (100 - 4) / 6 = 16 centred 18 below the top.
    EXPECT_EQ(outlines[0].points[0].x, 194.0f);
    EXPECT_EQ(outlines[0].points[0].y, 748.0f);
    EXPECT_EQ(outlines[0].points[1].x, 210.0f);
    EXPECT_EQ(outlines[0].points[1].y, 648.0f);
    // The thumb lies 2 pixels inside the track on each side. Its top is 748 - 2 = 746 in flipped
    // screen coordinates, and twice the half length of 16 below that is 714.
    EXPECT_EQ(outlines[1].points[0].x, 196.0f);
    EXPECT_EQ(outlines[1].points[0].y, 746.0f);
    EXPECT_EQ(outlines[1].points[1].x, 208.0f);
    EXPECT_EQ(outlines[1].points[1].y, 714.0f);
    EXPECT_EQ(outlines[0].colours[0], 0xFFFFFFFFu);
    EXPECT_TRUE(outlines[0].clipEnabled);
    EXPECT_FALSE(recorder.IsPrimitiveClipEnabled());  // switched off after the children
}

TEST_F(UIContainerGridTest, CullsCellsBeyondOneCellOutsideTheView) {
    CWindowRig rig;
    std::vector<Ptr<CLeaf>> rows;
    for (int row = 0; row < 10; ++row) {
        rows.push_back(MakeLeaf({50, 20}, {50, 20}));
        rig.grid->SetItem1x1(row, 0, -1, rows.back(), String());
    }
    rig.grid->UpdateLayout();
    // The children's debug frames are asked for only while d_ui_forms is on: in the second draw.
    const String saved = d_ui_forms.GetValue();
    rig.grid->Draw(0, 0, 100, 50, nullptr);
    d_ui_forms.SetInt(1);
    rig.grid->Draw(0, 0, 100, 50, nullptr);
    // The variable is global, so its old value is put back before the checks.
    d_ui_forms.Set(saved);
    for (int row = 0; row < 10; ++row) {
        // Row 3 starts at 60, below the view's end at 50 but within one row height of it, so it is
        // still drawn. Row 4 starts at 80 and is left out.
        const int expected = row <= 3 ? 1 : 0;  // rows start 20 apart; the view is 50 high
        EXPECT_EQ(rows[row]->draws, 2 * expected) << row;
        EXPECT_EQ(rows[row]->debugFrames, expected) << row;
    }
}

TEST_F(UIContainerGridTest, CaptionsAndDottedLeaders) {
    recorder.SetCharAdvance('.', 5.0f);
    struct Case {
        int otherCaptionLength;
        size_t dots;
    };
    // The caption column is as wide as the longest caption plus an advance. With 12 characters
    // that is 96 + 8 = 104, and (104 - 40) / 5 leaves room for 12 whole dots. For 100 characters
    // the same sum gives 153, but the run is expected to stop at 63.
    for (const Case& c : {Case{12, 12}, Case{100, 63}}) {
        recorder.Clear();
        CWindowRig rig;
        rig.grid->dottedLeaders = true;
        Ptr<CLeaf> first = MakeLeaf({20, 16}, {20, 16});
        Ptr<CLeaf> second = MakeLeaf({20, 16}, {20, 16});
        second->SetReadOnly(true);
        rig.grid->SetItem1x1(0, 0, -1, first, String("abcde"));  // 40 wide
        rig.grid->SetItem1x1(1, 0, -1, second, String(std::string(size_t(c.otherCaptionLength), 'x').c_str()));
        rig.grid->UpdateLayout();
        rig.grid->Draw(0, 0, 2000, 200, nullptr);
        const auto texts = recorder.CallsOf(EOp::Text);
        // Each row gives two texts, its caption and then its dots, so the second row's caption is
        // at index 2.
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0].text, "abcde");
        EXPECT_EQ(texts[0].colours[0], 0xFFFFFFFFu);
        EXPECT_EQ(texts[1].text, std::string(c.dots, '.'));
        // The dots start exactly where the 40 wide caption ends.
        EXPECT_EQ(texts[1].points[0].x, texts[0].points[0].x + 40.0f);
        EXPECT_EQ(texts[2].colours[0], 0xFF888888u);  // the read-only child's caption
    }
}

TEST_F(UIContainerGridTest, AnInvisibleChildKeepsItsCellButDrawsNothing) {
    CWindowRig rig;
    Ptr<CLeaf> hidden = MakeLeaf({20, 16}, {20, 16});
    Ptr<CLeaf> shown = MakeLeaf({20, 16}, {20, 16});
    hidden->itemVisible = false;
    rig.grid->SetItem1x1(0, 0, -1, hidden, String("hidden"));
    rig.grid->SetItem1x1(1, 0, -1, shown, String("shown"));
    rig.grid->UpdateLayout();
    recorder.Clear();
    rig.grid->Draw(0, 0, 2000, 200, nullptr);
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(shown->draws, 1);
    const auto texts = recorder.CallsOf(EOp::Text);
    // The hidden child's caption is left out along with the child, and without dotted leaders only
    // the shown row's caption remains.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "shown");
    // The hidden row still takes its place above.
    EXPECT_GT(shown->position.y, hidden->position.y);
    // With the debug frames on, the hidden child's cell is framed like any other.
    const String saved = d_ui_forms.GetValue();
    d_ui_forms.SetInt(1);
    recorder.Clear();
    rig.grid->Draw(0, 0, 2000, 200, nullptr);
    d_ui_forms.Set(saved);
    int cellFrames = 0;
    for (const auto& call : recorder.CallsOf(EOp::RectOutline)) {
        // Yellow marks a cell frame; other outlines have other colours and must not be counted.
        cellFrames += call.colours[0] == 0xFFFFFF00u ? 1 : 0;
    }
    EXPECT_EQ(cellFrames, 2);
    EXPECT_EQ(hidden->draws, 0);
    // Showing the child again needs no new UpdateLayout, because its cell was kept all along.
    hidden->itemVisible = true;
    recorder.Clear();
    rig.grid->Draw(0, 0, 2000, 200, nullptr);
    EXPECT_EQ(hidden->draws, 1);
}

TEST_F(UIContainerGridTest, DebugFramesFollowTheVariable) {
    const String saved = d_ui_forms.GetValue();
    recorder.SetScreenSize(1024, 720);
    Ptr<CLeaf> control(new CLeaf());
    control->DrawDebugFrame(10, 10, 100, 20, nullptr);
    EXPECT_TRUE(recorder.calls.empty());
    d_ui_forms.SetInt(1);
    control->DrawDebugFrame(10, 10, 100, 20, nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The frame is drawn 2 pixels inside the item: x runs from 10 + 2 to 110 - 2, and y from 720 -
    // 10 - 2 = 708 to 720 - 30 + 2 = 692.
    EXPECT_EQ(recorder.calls[0].points[0].x, 12.0f);
    EXPECT_EQ(recorder.calls[0].points[0].y, 708.0f);
    EXPECT_EQ(recorder.calls[0].points[1].x, 108.0f);
    EXPECT_EQ(recorder.calls[0].points[1].y, 692.0f);
    EXPECT_EQ(recorder.calls[0].colours[0], 0xFF00FF00u);

    recorder.Clear();
    {
        CWindowRig rig;
        rig.grid->SetItem1x1(0, 0, -1, MakeLeaf({20, 20}, {20, 20}, true), String());
        rig.grid->SetItem1x1(0, 1, -1, MakeLeaf({20, 20}, {20, 20}, false), String());
        rig.grid->UpdateLayout();
        // The size matches the two 20 x 20 cells exactly, so no scroll bar adds outlines of its
        // own to the list.
        rig.grid->Draw(0, 0, 40, 20, nullptr);
    }
    d_ui_forms.Set(saved);
    std::vector<uint32_t> colours;
    for (const auto& call : recorder.CallsOf(EOp::RectOutline)) {
        colours.push_back(call.colours[0]);
    }
    // The order matters: both cell frames come first, then the children's own frames, green for a
    // control and cyan for an item that is not one.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFFFFFF00u, 0xFFFFFF00u, 0xFF00FF00u, 0xFF00FFFFu}));
}

}  // namespace UIContainerGridTestLocal
