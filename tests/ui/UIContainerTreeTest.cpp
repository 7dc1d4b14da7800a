// Tests of the tree container: row ids, paths, expanding, sorting, revealing, drawing and the reactions to
// its labels and header buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestItems.h"
#include "app/InputManager.h"
#include "ui/UIContainerTree.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"

namespace UIContainerTreeTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Keeps the tree's observer calls in arrival order, one list per kind of call, so that a test can
// check both what was reported and that nothing else was.
class CTreeLog : public CUIContainerTreeObserver {
public:
    void OnSelectionChanged(const Ptr<CUIContainerTree>&, int32_t rowId) override { selections.push_back(rowId); }
    void OnRowDoubleClicked(const Ptr<CUIContainerTree>&, int32_t rowId) override { doubleClicks.push_back(rowId); }
    void OnRowButton(const Ptr<CUIContainerTree>&, int32_t rowId, bool pressed) override {
        // A press is stored as the row id and a release as its negative. Row ids are large
        // positive numbers, so the sign is unambiguous.
        buttons.push_back(pressed ? rowId : -rowId);
    }
    std::vector<int32_t> selections;
    std::vector<int32_t> doubleClicks;
    std::vector<int32_t> buttons;
};

// Orders rows by id, that is by creation, and ignores the column. The header test needs a comparer
// to be present and does not check the order it gives.
class CByIdComparer : public CUIContainerTreeRowComparer {
public:
    bool IsBeforeAscending(int32_t a, int32_t b, int32_t) override { return a < b; }
    bool IsBeforeDescending(int32_t a, int32_t b, int32_t) override { return a > b; }
};

// Rows are 16 + 2 x 4 (label margin) = 24 high; the grid's padding is the skin's 8.
class UIContainerTreeTest : public UITestItems::UIContainerFixture {
protected:
    void SetUp() override {
        UIContainerFixture::SetUp();
        tree = Ptr<CUIContainerTree>(new CUIContainerTree());
    }
    // The tree goes before the base fixture is torn down, and while the log it may point to still
    // exists. The cursor is put back because the input manager is shared and one test moves it.
    void TearDown() override {
        if (tree) {
            tree->ClearContent();
            tree.Release();
        }
        GetInputManager().m_cursorX = GetInputManager().m_cursorY = 0.0f;
        UIContainerFixture::TearDown();
    }
    // The row names in grid order.
    std::vector<std::string> GridNames() {
        // The layout has to run first: it turns pending expand and sort changes into the grid row
        // map read below.
        tree->UpdateLayout();
        std::vector<std::string> names;
        // The map's values are row ids, which lead to the names through the tree's row table.
        for (TTreeIterator<CUIContainerTree::TIntMap> it(tree->gridRowRows); !it.IsEnd(); it.Advance()) {
            names.push_back(tree->rows.FindValue(it->value)->name.c_str());
        }
        return names;
    }
    // Returns a row's label as the item pointer that the tree's item callbacks take. The id must
    // belong to a row of this tree, because the lookup result is used without a check.
    Ptr<CUIItem> Label(int32_t rowId) {
        tree->UpdateLayout();
        return Ptr<CUIItem>(static_cast<CUIItem*>(tree->rows.FindValue(rowId)->label.Get()));
    }
    // Clears the recorder first, so the recorded calls come from this one draw and can be counted
    // exactly.
    void DrawTree(float w = 300.0f, float h = 200.0f) {
        recorder.Clear();
        tree->Draw(0.0f, 0.0f, w, h, nullptr);
    }

    Ptr<CUIContainerTree> tree;
    CTreeLog log;
};

TEST_F(UIContainerTreeTest, RowIdsAreSharedByAllTreesAndMissingParentsMakeRoots) {
    Ptr<CUIContainerTree> other(new CUIContainerTree());
    const int32_t first = tree->AddRow(-1, String("a"));
    const int32_t second = other->AddRow(-1, String("b"));
    // Only a lower bound can be checked, since the counter is shared and earlier tests in the same
    // process may have moved it on.
    EXPECT_GE(first, 10000);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(CUIContainerTree::PeekNextRowId(), second + 1);
    // No row has the id 999999, so the new row becomes a root instead of being refused. With "a"
    // that makes two roots; "b" belongs to the other tree.
    const int32_t orphan = tree->AddRow(999999, String("c"));
    const CUIContainerTree::CRow* row = tree->rows.FindValue(orphan);
    EXPECT_EQ(row->parent, -1);
    EXPECT_EQ(row->depth, 0);
    EXPECT_EQ(tree->rootRows.Count(), 2u);
    other->ClearContent();
}

TEST_F(UIContainerTreeTest, PathsShareTheirLevels) {
    CUIContainerTree::TIdPaths idPaths;
    CUIContainerTree::TPathIds pathIds;
    TDynArray<String, TaggedAllocator<MEMTAG_DYNARRAY>> paths;
    paths.Add(String("a/b/c"));
    paths.Add(String("a/b/d"));
    tree->AddPaths(paths, idPaths, &pathIds, String("/"));
    // Two paths of three levels make four rows, not six: a and b are shared, and c and d are b's
    // children.
    EXPECT_EQ(tree->rows.Count(), 4u);
    // The levels in between get entries too, although "a/b" was never passed as a path of its own.
    const int32_t b = *pathIds.FindValue(String("a/b"));
    const CUIContainerTree::CRow* bRow = tree->rows.FindValue(b);
    EXPECT_EQ(bRow->name, String("b"));
    EXPECT_EQ(bRow->children.Count(), 2u);
    // The indent is two blanks per level, and b is at depth 1.
    EXPECT_EQ(bRow->indent, String("  "));
    EXPECT_EQ(tree->rows.FindValue(bRow->children[1])->name, String("d"));
    EXPECT_EQ(*idPaths.FindValue(bRow->children[0]), String("a/b/c"));

    const int32_t leaf = *pathIds.FindValue(String("a/b/d"));
    // Adding a known path again returns the id of its existing row and creates nothing.
    EXPECT_EQ(tree->AddPath(pathIds, idPaths, String("a/b/d"), String("/")), leaf);
    EXPECT_EQ(tree->rows.Count(), 4u);
}

TEST_F(UIContainerTreeTest, ExpandingAndSortingChooseTheGridRows) {
    const int32_t parent = tree->AddRow(-1, String("top"));
    // Ids are handed out one after another, so beta is parent + 1. The label check below relies on
    // this row being added right after its parent.
    tree->AddRow(parent, String("beta"));
    tree->AddRow(parent, String("Alpha"));
    tree->AddRow(parent, String("gamma"));
    // A new row starts collapsed, so its children have no grid rows yet.
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"top"}));
    tree->ExpandRow(parent);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"top", "beta", "Alpha", "gamma"}));
    // Without a comparer the names decide: Alpha was added second but now comes first. The first
    // argument is the direction, the second the column.
    tree->SetSort(1, 0);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"top", "Alpha", "beta", "gamma"}));
    tree->SetSort(-1, 0);
    EXPECT_EQ(GridNames(), (std::vector<std::string>{"top", "gamma", "beta", "Alpha"}));
    // The label carries the indentation and the expander's room.
    EXPECT_EQ(static_cast<CUIControlLabel*>(tree->rows.FindValue(parent + 1)->label.Get())->GetValueText(),
              String("    beta"));

    // The tree's own minimum: 8 advances by 4 lines.
    EXPECT_EQ(tree->minimumSize.x, 64.0f);
    // The equal sizes come from different products: 8 x 8 pixels across and 4 x 16 pixels down.
    EXPECT_EQ(tree->minimumSize.y, 64.0f);
}

TEST_F(UIContainerTreeTest, RevealExpandsAncestorsAndScrollsAtTheNextDraw) {
    const int32_t a = tree->AddRow(-1, String("a"));
    const int32_t b = tree->AddRow(a, String("b"));
    int32_t last = -1;
    // With a and b this makes 22 rows of 24 pixels, about 528 in all. That is far more than the
    // 200 pixels drawn, so the scroll bar must appear.
    for (int i = 0; i < 20; ++i) {
        last = tree->AddRow(b, String("leaf"));
    }
    tree->RevealRow(last);
    EXPECT_TRUE(tree->rows.FindValue(a)->expanded);
    EXPECT_TRUE(tree->rows.FindValue(b)->expanded);
    // The ancestors are opened at once, but the scrolling waits: the position of the row is not
    // known before the layout.
    EXPECT_EQ(tree->pendingReveal, last);
    DrawTree();  // lays the rows out; the reveal runs at the draw
    DrawTree();
    EXPECT_EQ(tree->pendingReveal, -1);
    EXPECT_TRUE(tree->vScrollShown);
    // The leaf is the last row of the grid, so bringing it into view must scroll past the middle.
    EXPECT_GT(tree->scrollFraction.y, 0.5f);

    // Under a collapsed grandparent: nothing expands, one more try at the next draw, then dropped.
    const int32_t g = tree->AddRow(-1, String("g"));
    const int32_t p = tree->AddRow(g, String("p"));
    const int32_t c = tree->AddRow(p, String("c"));
    tree->ExpandRow(p);
    // The flag is written directly, so g is certain to be closed while p, the direct parent of c,
    // stays open.
    tree->rows.FindValue(g)->expanded = false;
    tree->RevealRow(c);
    EXPECT_FALSE(tree->rows.FindValue(g)->expanded);
    EXPECT_EQ(tree->pendingReveal, c);
    DrawTree();
    EXPECT_EQ(tree->pendingReveal, -1);
}

TEST_F(UIContainerTreeTest, DrawsBandConnectorsAndBoxes) {
    const int32_t a = tree->AddRow(-1, String("a"));
    tree->AddRow(a, String("child"));
    const int32_t hiddenParent = tree->AddRow(-1, String("b"));
    const int32_t hidden = tree->AddRow(hiddenParent, String("hidden"));
    // With its only child hidden, b counts as a row without children and gets no box.
    tree->SetRowVisible(hidden, false);
    tree->selectedRow = a;
    DrawTree();
    const uint32_t cursor = tree->GetSkinValue(g_strSkinCursor);
    auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_FALSE(rects.empty());
    // The selection band is the first rectangle drawn. It keeps the low 24 bits of the cursor
    // colour and sets the top byte to 0x80, so 0xFF102030 would become 0x80102030.
    EXPECT_EQ(rects[0].colours[0], (cursor & 0xFFFFFFu) | 0x80000000u);
    // Two visible roots: the root connector; a's box shows a plus; b only has its stub.
    auto lines = recorder.CallsOf(EOp::Line);
    ASSERT_EQ(lines.size(), 1u + 1u + 2u + 1u);  // connector, a's stub and plus, b's stub
    // The root connector is recorded first and is vertical, hence the equal x values.
    EXPECT_EQ(lines[0].points[0].x, lines[0].points[1].x);
    EXPECT_EQ(recorder.CallsOf(EOp::RectOutline).size(), 2u);  // a's box and the frame

    // Opening a replaces the two lines of the plus by the single line of a minus and adds the line
    // down and the child's stub: 5 - 1 + 2 = 6.
    tree->ExpandRow(a);
    DrawTree();
    lines = recorder.CallsOf(EOp::Line);
    // connector, a's stub and minus, a's line down to its child, the child's stub, b's stub
    ASSERT_EQ(lines.size(), 6u);
    // Index 3 follows the connector, a's stub and the minus, so this check depends on the drawing
    // order.
    const Vec2 down0 = lines[3].points[0];
    const Vec2 down1 = lines[3].points[1];
    EXPECT_EQ(down0.x, down1.x);
    EXPECT_GT(down0.y, down1.y);  // pixels count upwards

    // A single root draws no root connector.
    tree->SetRowVisible(hiddenParent, false);
    // Expanding an open row leaves it open. Of the six lines the connector and b's stub go, which
    // leaves a's stub, the minus, the line down and the child's stub.
    tree->ExpandRow(a);
    DrawTree();
    EXPECT_EQ(recorder.CallsOf(EOp::Line).size(), 4u);
}

TEST_F(UIContainerTreeTest, PointerInputOnRowsAndExpanders) {
    const int32_t a = tree->AddRow(-1, String("a"));
    tree->AddRow(a, String("child"));
    const int32_t plain = tree->AddRow(-1, String("plain"));
    DrawTree();
    // Always true, with or without an observer or a row under the pointer.
    EXPECT_TRUE(tree->OnMouseButton({10.0f, 190.0f}, true));
    tree->observer = &log;
    const CUIContainer::CChildInfo* aCell = tree->FindChildInfo(Label(a));
    const CUIContainer::CChildInfo* plainCell = tree->FindChildInfo(Label(plain));
    // The point lies exactly on the bottom edge of a's cell and still counts as a.
    EXPECT_TRUE(tree->OnMouseButton({10.0f, aCell->cellPosition.y + aCell->cellSize.y}, true));
    EXPECT_TRUE(tree->OnMouseButton({10.0f, plainCell->cellPosition.y + 1.0f}, false));
    // This point is below the last row: the call returns true, but the log gets no entry.
    EXPECT_TRUE(tree->OnMouseButton({10.0f, 190.0f}, true));
    EXPECT_EQ(log.buttons, (std::vector<int32_t>{a, -plain}));

    // The expander room is the two characters after the indent (8 pixels each).
    struct CCase {
        int32_t row;
        float x;
        bool readOnly;
        bool expanded;
    };
    // The cases share one tree and each checks a's state, so the one that opens it must come last.
    // A root has no indent, which puts its expander at 0 to 16: 17 misses and 16 still hits. A
    // click on the childless row or in a read-only tree changes nothing.
    const CCase cases[] = {
        {a, 17.0f, false, false}, {plain, 5.0f, false, false}, {a, 5.0f, true, false}, {a, 16.0f, false, true}};
    for (const CCase& c : cases) {
        tree->SetReadOnly(c.readOnly);
        tree->OnItemMouseButton(Label(c.row), {c.x, 5.0f}, true);
        EXPECT_EQ(tree->rows.FindValue(a)->expanded, c.expanded) << c.x;
    }
    // Opening a row by its expander also asks for that row to be revealed at a later draw.
    EXPECT_EQ(tree->pendingReveal, a);
    // A release on the expander does not toggle the row; only the press did.
    tree->OnItemMouseButton(Label(a), {5.0f, 5.0f}, false);
    EXPECT_TRUE(tree->rows.FindValue(a)->expanded);
}

TEST_F(UIContainerTreeTest, FocusSelectsAndDoubleClicksCountOnlyInTheSelectedRow) {
    const int32_t a = tree->AddRow(-1, String("a"));
    const int32_t b = tree->AddRow(-1, String("b"));
    tree->observer = &log;
    // Read-only does not stop a focused label from selecting its row.
    tree->SetReadOnly(true);
    tree->OnItemFocused(Label(b));
    EXPECT_EQ(tree->selectedRow, b);
    EXPECT_EQ(log.selections, (std::vector<int32_t>{b}));
    // Focusing the row that is already selected is not reported a second time.
    tree->OnItemFocused(Label(b));
    EXPECT_EQ(log.selections.size(), 1u);
    tree->SetReadOnly(false);
    // The draw lays the rows out, so that the cell positions used below are valid.
    DrawTree();

    const CUIContainer::CChildInfo* cell = tree->FindChildInfo(Label(b));
    GetInputManager().m_cursorX = 250.0f;
    GetInputManager().m_cursorY = cell->cellPosition.y + 2.0f;
    // The cursor is inside b's cell and b is selected, so this key press is the one logged as a
    // double click.
    tree->OnItemKey(Label(b), 165, true);
    // The label passed is still b's, but the cursor position decides: two pixels above b's cell no
    // double click is reported. Key 13 reports none either.
    GetInputManager().m_cursorY = cell->cellPosition.y - 2.0f;  // over row a
    tree->OnItemKey(Label(b), 165, true);
    tree->OnItemKey(Label(b), 13, true);
    EXPECT_EQ(log.doubleClicks, (std::vector<int32_t>{b}));

    // Gained focus goes to the selected row's label.
    tree->SetFocused(true, false);
    EXPECT_TRUE(Label(b)->focused);
    EXPECT_FALSE(Label(a)->focused);
    // The container's own record of the focused child has to agree with the label's flag.
    EXPECT_EQ(tree->focusedKey, tree->FindChildInfo(Label(b))->key);
}

TEST_F(UIContainerTreeTest, HeaderClicksSortOnlyWithAComparer) {
    tree->SetColumnInfo(0, String("Name"), true, true);
    tree->SetShowHeaders(true);
    tree->AddRow(-1, String("z"));
    tree->AddRow(-1, String("y"));
    // The layout creates the header buttons, so it must come before the lookup.
    tree->UpdateLayout();
    Ptr<CUIControlButton> button = *tree->headerButtons.FindValue(0);
    const Ptr<CUIItem> header(static_cast<CUIItem*>(button.Get()));
    EXPECT_EQ(button->GetValueText(), String("Name"));
    // Without a comparer the click is ignored and the sort column stays at -1, meaning unsorted.
    tree->OnItemActivated(header);
    EXPECT_EQ(tree->sortColumn, -1);

    CByIdComparer comparer;
    tree->rowComparer = &comparer;
    // The first click on an unsorted column sorts in direction 1, and each further click on it
    // flips the sign.
    const int expected[] = {1, -1, 1};
    for (int direction : expected) {
        tree->OnItemActivated(header);
        EXPECT_EQ(tree->sortColumn, 0);
        EXPECT_EQ(tree->sortDirection, direction);
    }
    // Called for its layout, which brings the button text up to date; the names are not needed.
    GridNames();
    // The last click left direction 1, which the header shows as a blank and character 1 after the
    // column name.
    EXPECT_EQ(button->GetValueText(), String("Name \x01"));
    EXPECT_EQ(tree->FindChildInfo(Label(tree->rootRows[0]))->key, 1024);  // rows start under the headers
}

}  // namespace UIContainerTreeTestLocal
