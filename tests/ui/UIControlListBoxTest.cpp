// Tests of the list box: its sizes, rows and highlights as drawn, wrap-around arrows that scroll, clicks,
// the wheel and the scroll bar, focus travel and Escape, read-only lists and keys no row has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlListBox.h"

namespace UIControlListBoxTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Keys run k0, k1 and so on, while the texts are the prefix plus the same index. Because key and
// text differ, a test that reads k2 back knows it got the key and not the shown text.
TUIListRows MakeRows(int count, const char* prefix = "Row ") {
    TUIListRows rows;
    for (int i = 0; i < count; ++i) {
        rows.Add(TUIListRow(String(("k" + std::to_string(i)).c_str()), String((prefix + std::to_string(i)).c_str())));
    }
    return rows;
}

// rfind with position 0 can match only at the start, so this counts the events that begin with
// "changed", whoever sent them. The log is left as it is, so counts add up over a test.
int Changes(const std::vector<std::string>& events) {
    int n = 0;
    for (const std::string& e : events) {
        n += e.rfind("changed", 0) == 0 ? 1 : 0;
    }
    return n;
}

// Font "generic": 8 per character, line height 16; skin spacing 4, so a row pitch of 20.
class UIControlListBoxTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // Drawn alone at the origin: 4 rows fit 88 units (floor((88 - 4) / 20)).
    void DrawAlone(CUIControlListBox& list, float width = 200.0f, float height = 88.0f) {
        // Old calls are dropped first, so what the recorder holds afterwards belongs to this one
        // draw. The layout is updated before drawing, as the list is not on a page that would do
        // it.
        recorder.Clear();
        list.UpdateLayout();
        list.Draw(0.0f, 0.0f, width, height, nullptr);
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& call : recorder.CallsOf(EOp::Text)) {
            texts.push_back(call.text);
        }
        return texts;
    }
};

TEST_F(UIControlListBoxTest, Sizes) {
    // Without rows the height is only the 8 units around the rows, and the width falls back to 48
    // units of text plus the same 8.
    Ptr<CUIControlListBox> empty(new CUIControlListBox(String()));
    empty->UpdateLayout();
    EXPECT_EQ(empty->preferredSize.y, 8.0f);
    EXPECT_EQ(empty->minimumSize.x, 8.0f + 48.0f);
    EXPECT_EQ(empty->minimumSize.y, 8.0f);
    EXPECT_EQ(empty->preferredSize.x, 8.0f + 48.0f);

    Ptr<CUIControlListBox> three(new CUIControlListBox(MakeRows(3, "a long row text "), String()));
    three->UpdateLayout();
    // Texts are measured to 32 characters; no bar for 3 rows.
    EXPECT_EQ(three->preferredSize.x, 8.0f + 17 * 8.0f);
    // Three rows are all shown: 3 x 20 + 8 = 68. The minimum keeps room for two of them, 48.
    EXPECT_EQ(three->preferredSize.y, 3 * 20.0f + 8.0f);
    EXPECT_EQ(three->minimumSize.y, 2 * 20.0f + 8.0f);

    Ptr<CUIControlListBox> ten(new CUIControlListBox(MakeRows(10), String()));
    ten->UpdateLayout();
    // "Row 0" is 5 characters or 40 units, less than the 48 the empty list also uses, so 48
    // counts. The 20 is the room for the scroll bar, which makes 76 in all.
    EXPECT_EQ(ten->preferredSize.x, 8.0f + 20.0f + 48.0f);
    // The preferred height stops growing at four rows, 88 units, however many more there are.
    EXPECT_EQ(ten->preferredSize.y, 4 * 20.0f + 8.0f);
}

TEST_F(UIControlListBoxTest, RowsHighlightsAndBarAsDrawn) {
    TUIListRows rows = MakeRows(10);
    // Row 1 is both the selected row and the one with the long text, so one draw covers the
    // highlight and the cut.
    rows[1].value = String("a row far too long for the list");
    Ptr<CUIControlListBox> list(new CUIControlListBox(rows, String("k1")));
    PointerAt(10.0f, 4.0f + 2 * 20.0f + 8.0f);  // over row 2
    DrawAlone(*list, 124.0f);
    EXPECT_EQ(list->visibleRows, 4);
    // 124 - 8 - 20 leaves 96 units: 12 characters.
    EXPECT_EQ(list->charsPerRow, 12);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Row 0");
    // The text is cut after exactly 12 characters, in the middle of "too", with nothing added to
    // mark the cut.
    EXPECT_EQ(texts[1], "a row far to");
    const Color cursor = list->GetSkinValue(g_strSkinCursor);
    const auto fills = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(fills.size(), 2u);
    // The low 24 bits keep the colour of the cursor skin value and the top byte is replaced by the
    // highlight's own alpha: 0x80 for the selected row, 0x30 for the hovered one.
    EXPECT_EQ(fills[0].colours[0], (uint32_t(cursor) & 0xFFFFFFu) | 0x80000000u);  // selected row 1
    EXPECT_EQ(fills[1].colours[0], (uint32_t(cursor) & 0xFFFFFFu) | 0x30000000u);  // hovered row 2
    EXPECT_TRUE(fills[0].clipEnabled);
    // Box, bar and knob; the knob is 4 / 10 of the view high.
    const auto outlines = recorder.CallsOf(EOp::RectOutline);
    ASSERT_EQ(outlines.size(), 3u);
    // With 4 of 10 rows visible in a view of 87 units, half the knob is 4 x 87 x 0.5 / 10 = 17.4
    // units.
    EXPECT_NEAR(list->knobHalfHeight, 4 * 87.0f * 0.5f / 10.0f, 1e-4f);
    // Positions are kept for all ten rows, not just the four that fit.
    EXPECT_EQ(list->rowPositions.Count(), 10u);
    EXPECT_EQ(list->rowPositions[3].y, 4.0f + 3 * 20.0f);

    list->SetReadOnly(true);
    DrawAlone(*list, 124.0f);
    // The selected row is filled first, so fill 0 is still row 1. On a read-only list its alpha
    // drops from 0x80 to 0x40.
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).at(0).colours[0], (uint32_t(cursor) & 0xFFFFFFu) | 0x40000000u);
}

TEST_F(UIControlListBoxTest, ArrowsWrapAndScrollTheSelectionIntoView) {
    Ptr<CUIControlListBox> list(new CUIControlListBox(MakeRows(10), String("k9")));
    list->AddObserver(&log);
    DrawAlone(*list);  // places the rows
    DrawAlone(*list);  // brings k9 into view
    EXPECT_EQ(list->scrollFraction, 1.0f);
    // Down from the last row wraps to the first, and the scroll goes from the bottom to the top
    // with it.
    EXPECT_TRUE(list->OnKey(133, true));
    EXPECT_EQ(list->GetValueText(), String("k0"));
    EXPECT_EQ(list->scrollFraction, 0.0f);
    EXPECT_TRUE(list->OnKey(133, true));
    EXPECT_EQ(list->GetValueText(), String("k1"));
    // The key release is consumed but moves nothing, so the two presses account for both changes
    // counted below.
    EXPECT_TRUE(list->OnKey(133, false));
    EXPECT_EQ(Changes(log.events), 2);

    list->SelectKey(String("missing"));  // a key no row has is kept
    EXPECT_EQ(list->GetValueText(), String("missing"));
    // With a key that no row has, there is no row to step from, and up goes to the last row.
    EXPECT_TRUE(list->OnKey(132, true));
    EXPECT_EQ(list->GetValueText(), String("k9"));
    EXPECT_EQ(list->scrollFraction, 1.0f);

    // More room than rows after a resize: nothing left to scroll.
    list->visibleRows = 12;
    // The scroll fraction is still 1 from the step before. With 12 visible places for 10 rows it
    // must return to 0, or the rows would stay shifted with no way to scroll them back.
    list->ScrollSelectionIntoView();
    EXPECT_EQ(list->scrollFraction, 0.0f);

    // A list without rows has nothing to select, so it leaves the arrow key unconsumed.
    Ptr<CUIControlListBox> none(new CUIControlListBox(String()));
    EXPECT_FALSE(none->OnKey(133, true));
}

TEST_F(UIControlListBoxTest, ClicksSelectRowsAndTheSelectedOneOnlyWithCommitSameKey) {
    Ptr<CUIControlListBox> list(new CUIControlListBox(MakeRows(10), String()));
    list->AddObserver(&log);
    DrawAlone(*list);
    const Vec2 row2{20.0f, 4.0f + 2 * 20.0f + 8.0f};
    EXPECT_TRUE(list->OnMouseButton(row2, true));
    EXPECT_TRUE(list->OnMouseButton(row2, false));
    EXPECT_EQ(list->GetValueText(), String("k2"));
    // Row 2 is already selected, so this press reports nothing and the count stays at 1.
    list->OnMouseButton(row2, true);
    EXPECT_EQ(Changes(log.events), 1);
    // With commitSameKey set, a press on the selected row is reported as a change although the key
    // stays the same.
    list->commitSameKey = true;
    list->OnMouseButton(row2, true);
    EXPECT_EQ(Changes(log.events), 2);

    // Scrolled to the bottom, the same point is row 8 (offset 10 x 20 - 87 + 4 = 117).
    list->scrollFraction = 1.0f;
    // The press at y 52 plus the offset of 117 gives 169. Less the 4 units at the top that is 165,
    // and 165 / 20 falls in row 8.
    list->OnMouseButton(row2, true);
    EXPECT_EQ(list->GetValueText(), String("k8"));

    list->SetReadOnly(true);
    // At the present scroll this point is row 6 (12 + 117 = 129, less 4 is 125, divided by 20), so
    // a press that got through would show as k6 instead of k8.
    list->OnMouseButton({20.0f, 12.0f}, true);
    EXPECT_FALSE(list->OnKey(133, true));
    EXPECT_EQ(list->GetValueText(), String("k8"));
    EXPECT_FALSE(list->SelectKey(String("k0")));
    // Read-only still scrolls.
    EXPECT_TRUE(list->OnKey(171, true));
    EXPECT_LT(list->scrollFraction, 1.0f);
}

TEST_F(UIControlListBoxTest, WheelBarAndKnob) {
    Ptr<CUIControlListBox> list(new CUIControlListBox(MakeRows(50), String()));
    DrawAlone(*list);
    // Each wheel step moves two rows' share of the list: 2 / 50 = 0.04. After 24 steps the
    // fraction is 0.96, and the 25th reaches the end.
    for (int i = 0; i < 24; ++i) {
        list->OnKey(170, true);
    }
    EXPECT_LT(list->scrollFraction, 0.99f);
    list->OnKey(170, true);
    EXPECT_NEAR(list->scrollFraction, 1.0f, 1e-5f);
    list->OnKey(171, true);
    EXPECT_NEAR(list->scrollFraction, 0.96f, 1e-5f);

    // The bar starts right of 22 characters (176) + 8 + 4.
    const float barX = 200.0f - 10.0f;
    list->scrollFraction = 0.0f;
    // The middle of the 87-unit view is pressed, well away from the small knob at the top. The
    // list jumps to the matching fraction and no drag starts.
    EXPECT_TRUE(list->OnMouseButton({barX, 43.5f}, true));
    EXPECT_FALSE(list->draggingKnob);
    EXPECT_NEAR(list->scrollFraction, 0.5f, 1e-5f);

    list->scrollFraction = 0.0f;
    // At fraction 0 the knob touches the top, so its centre lies one half height down.
    const float knobCentre = list->knobHalfHeight;
    list->OnMouseButton({barX, knobCentre}, true);
    EXPECT_TRUE(list->draggingKnob);
    // The moves below drag only while the input state has the left button down; the press event
    // alone does not set that state.
    HoldLeft(true);
    // With 50 rows the half height is 4 x 87 x 0.5 / 50 = 3.48, which makes this 80 + 4 - 6.96 - 4
    // = 73.04 units.
    const float track = 4 * 20.0f + 4.0f - 2.0f * list->knobHalfHeight - 4.0f;
    EXPECT_TRUE(list->OnMouseMove({barX, knobCentre + 40.0f}, {0.0f, track * 0.5f + 2.0f}));
    EXPECT_NEAR(list->scrollFraction, 0.5f, 1e-4f);
    // A move far past the end stops at 1 instead of running over.
    list->OnMouseMove({barX, 500.0f}, {0.0f, 500.0f});
    EXPECT_EQ(list->scrollFraction, 1.0f);
    HoldLeft(false);
    // Once the button is up the move is not consumed, and the large upward delta leaves the list
    // at the bottom.
    EXPECT_FALSE(list->OnMouseMove({barX, 0.0f}, {0.0f, -500.0f}));
    EXPECT_EQ(list->scrollFraction, 1.0f);
}

TEST_F(UIControlListBoxTest, TheWheelScrollsTheRowsAlsoOnAScrollingPage) {
    Ptr<CUIControlListBox> list = Add(new CUIControlListBox(MakeRows(10), String()));
    std::vector<Ptr<CUIControlButton>> fillers;
    for (int i = 0; i < 12; ++i) {
        fillers.push_back(Add(new CUIControlButton(String("filler"))));
    }
    Frame();
    Frame();
    // This guards the test's own premise: if the buttons did not overflow the page, nothing would
    // compete with the list for the wheel.
    ASSERT_TRUE(client->vScrollShown) << "the page scrolls by the wheel itself";
    list->scrollFraction = 0.0f;
    EXPECT_TRUE(list->OnKey(170, true));
    // Two of ten rows make a step of 0.2, the same two-row rule as in the 50-row list.
    EXPECT_NEAR(list->scrollFraction, 0.2f, 1e-5f);
}

TEST_F(UIControlListBoxTest, SpaceEnterAndEscapeByKindOfList) {
    Ptr<CUIControlListBox> list = Add(new CUIControlListBox(MakeRows(3), String()));
    Ptr<CUIControlButton> next = Add(new CUIControlButton(String("next")));
    Frame();
    for (int key : {32, 13}) {
        // The key of the previous pass moved the focus on to the button, so the list has to take
        // it back each time.
        list->Focus();
        ASSERT_TRUE(list->focused);
        EXPECT_TRUE(list->OnKey(key, true));
        EXPECT_TRUE(next->focused);
    }
    // Character 27 is Escape. A plain list leaves it unconsumed, so it stays available to others.
    EXPECT_FALSE(list->OnChar(27));

    // As a drop-down the same list behaves differently: Enter no longer hands the focus on, and
    // Escape is consumed, puts one item on the release list and leaves the window closed after the
    // next frame.
    list->isDropDown = true;
    list->Focus();
    EXPECT_TRUE(list->OnKey(13, true));
    EXPECT_TRUE(list->focused);
    EXPECT_TRUE(list->OnChar(27));
    EXPECT_EQ(CUIItem::GetReleaseListCount(), 1u);
    Frame();
    EXPECT_TRUE(window->closed);
}

}  // namespace UIControlListBoxTestLocal
