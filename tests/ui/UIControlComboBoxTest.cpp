// Tests of the combo box: its size and shown text, the drop-down's window and place, taking a row by click
// or keys, closing by Escape, a press outside or code, its own wrapping arrows, and an empty combo box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlComboBox.h"

namespace UIControlComboBoxTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Row i has the key "k" + i, which is the value the combo box holds, and the text "Choice " + i,
// which is what it shows.
TUIListRows ComboRows(int count) {
    TUIListRows rows;
    for (int i = 0; i < count; ++i) {
        rows.Add(
            TUIListRow(String(("k" + std::to_string(i)).c_str()), String(("Choice " + std::to_string(i)).c_str())));
    }
    return rows;
}

int ComboChanges(const std::vector<std::string>& events) {
    int n = 0;
    for (const std::string& e : events) {
        n += e == "changed:controlComboBox" ? 1 : 0;
    }
    return n;
}

// Font "generic": 8 per character, line height 16, so a box 24 high; list rows 20 apart.
class UIControlComboBoxTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        combo = Add(new CUIControlComboBox(ComboRows(6), String("k1")));
        combo->AddObserver(&log);
        Frame();
        // Taken after the first Frame, with the drop-down closed, as the baseline that
        // ExpectDropDownGone() compares with.
        liveClosed = CUIItem::GetLiveItemCount();
    }
    void TearDown() override {
        // Clears first, as a test may end with the list open. The Frame after the release lets the
        // closing window go before the base fixture is torn down.
        combo->ClearContent();
        combo.Release();
        Frame();
        UIControlsFixture::TearDown();
    }
    // Nothing modal is left, and after the next frame no item of the drop-down lives.
    void ExpectDropDownGone() {
        EXPECT_FALSE(combo->IsDropDownOpen());
        // GetTopModalWindow() still returns a window when nothing is modal, so the flag is tested
        // and not the pointer. It is checked before the Frame because modality has to end at once,
        // while the items live on until the next frame.
        EXPECT_FALSE(GetUIFormsManager().GetTopModalWindow()->modal);
        Frame();
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveClosed);
    }
    void ClickAt(Vec2 at) {
        Left(at, true);
        Left(at, false);
    }
    // A point inside row i: 4 above the first row, 20 per row, then 8 down into it, so row 2 is at
    // drawY + 52. It holds only while the list is scrolled to the top.
    Vec2 ListRow(int i) {
        const CUIControlListBox& list = *combo->dropDownList;
        return {list.drawX + 12.0f, list.drawY + 4.0f + float(i) * 20.0f + 8.0f};
    }
    // The closing Frame draws the new list, which gives it the position that ListRow() reads. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void Open() {
        ClickAt(Centre(*combo));
        ASSERT_TRUE(combo->IsDropDownOpen());
        Frame();
    }

    int32_t liveClosed = 0;
    Ptr<CUIControlComboBox> combo;
};

TEST_F(UIControlComboBoxTest, SizeAndShownText) {
    combo->Invalidate(false);
    combo->UpdateLayout();
    // Each row text has 8 characters of 8 units, so the preferred width is 16 + 64 + 20 = 100.
    EXPECT_EQ(combo->preferredSize.x, 16.0f + 8 * 8.0f + 20.0f);
    EXPECT_EQ(combo->preferredSize.y, 24.0f);
    EXPECT_EQ(combo->minimumSize.x, 16.0f + 48.0f + 20.0f);
    // Clears the recorder before drawing, so at(0) is the text of this draw. It throws if no text
    // was drawn, which fails the test.
    auto shown = [&] {
        recorder.Clear();
        combo->Draw(0.0f, 0.0f, 200.0f, 30.0f, nullptr);
        return recorder.CallsOf(EOp::Text).at(0).text;
    };
    EXPECT_EQ(shown(), "Choice 1");
    // The 24 high box is centred in the 30 high draw area: (30 - 24) / 2 = 3.
    EXPECT_EQ(combo->boxTop, 3.0f);
    EXPECT_EQ(recorder.CallsOf(EOp::Line).size(), 3u);  // the arrow
    combo->SetString(String("custom"));
    // A value that is no row's key is shown as it stands.
    EXPECT_EQ(shown(), "custom");
}

TEST_F(UIControlComboBoxTest, TheArrowFadesWithTheBoxItIsDrawnIn) {
    recorder.SetPrimitiveOpacity(0.5f);
    recorder.Clear();
    combo->Draw(0.0f, 0.0f, 200.0f, 30.0f, nullptr);
    recorder.SetPrimitiveOpacity(1.0f);
    const std::vector<CDraw2DRecorder::CCall> outlines = recorder.CallsOf(EOp::RectOutline);
    const std::vector<CDraw2DRecorder::CCall> arrow = recorder.CallsOf(EOp::Line);
    ASSERT_FALSE(outlines.empty());
    ASSERT_EQ(arrow.size(), 3u);
    // Half of 0xFF is 127.5, rounded to 0x80. An arrow faded twice would come out near 0x40 and
    // differ from the outline.
    EXPECT_EQ(outlines[0].colours[0] >> 24, 0x80u);
    for (const CDraw2DRecorder::CCall& line : arrow) {
        EXPECT_EQ(line.colours[0], outlines[0].colours[0]) << "the window's fade applies once";
    }
}

TEST_F(UIControlComboBoxTest, TheDropDownWindow) {
    // Focused beforehand, so that the later check on combo->focused shows that opening takes the
    // focus away.
    combo->Focus();
    Open();
    const Ptr<CUIWindow> drop = combo->dropDownWindow;
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow(), drop);
    EXPECT_TRUE(drop->modal);
    EXPECT_EQ(drop->styleFlags, 0u);
    EXPECT_TRUE(drop->comboBackground);
    EXPECT_FALSE(drop->fontMinimumSize);
    EXPECT_EQ(drop->owner.Get(), static_cast<CUIItem*>(combo.Get()));
    EXPECT_EQ(drop->position.x, combo->boxPosition.x);
    EXPECT_EQ(drop->position.y, combo->boxPosition.y + 24.0f + 4.0f);
    EXPECT_GE(drop->size.x, combo->boxWidth);
    EXPECT_FALSE(combo->focused);
    CUIControlListBox& list = *combo->dropDownList;
    EXPECT_TRUE(list.isDropDown);
    EXPECT_TRUE(list.commitSameKey);
    EXPECT_EQ(list.visibleRows, 4);
    EXPECT_GT(list.knobHalfHeight, 0.0f);  // 6 rows, 4 shown: a bar
    EXPECT_EQ(list.GetValueText(), String("k1"));
}

TEST_F(UIControlComboBoxTest, ARowClickTakesTheValueOnceAndTheBarKeepsItOpen) {
    Open();
    const CUIControlListBox& list = *combo->dropDownList;
    // Aims 6 units in from the bottom right corner, on the scroll bar, which scrolls past the
    // middle and takes no row.
    ClickAt({list.drawX + list.drawWidth - 6.0f, list.drawY + list.drawHeight - 6.0f});
    EXPECT_TRUE(combo->IsDropDownOpen());
    EXPECT_GT(list.scrollFraction, 0.5f);
    Frame();
    // Scrolled back to the top and drawn again, since ListRow() would otherwise point at a
    // different row.
    combo->dropDownList->scrollFraction = 0.0f;
    Frame();
    ClickAt(ListRow(2));
    EXPECT_EQ(combo->GetValueText(), String("k2"));
    EXPECT_EQ(ComboChanges(log.events), 1);
    ExpectDropDownGone();
    // Counted again after the frame that removes the window, to show that closing does not notify
    // a second time.
    EXPECT_EQ(ComboChanges(log.events), 1);
}

// The press lands outside the list and closes it, and the same click on the combo box must not
// open it again. The frame inside ExpectDropDownGone() is the draw that makes the next Open()
// work.
TEST_F(UIControlComboBoxTest, AClickOnTheComboWhileOpenClosesWithoutReopening) {
    Open();
    ClickAt(Centre(*combo));
    ExpectDropDownGone();
    Open();  // after a draw the next click opens again
    EXPECT_EQ(ComboChanges(log.events), 0);
}

// Arrows move only the list's own value. Enter passes it to the combo box, from k1 to k2 with one
// notification, while Escape drops the previewed row and k2 stays.
TEST_F(UIControlComboBoxTest, KeysInTheDropDown) {
    Open();
    CUIFormsManager& forms = GetUIFormsManager();
    EXPECT_TRUE(forms.OnKey(133, true));
    EXPECT_EQ(combo->dropDownList->GetValueText(), String("k2"));
    EXPECT_EQ(combo->GetValueText(), String("k1"));  // a preview only
    forms.OnChar(13);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(combo->GetValueText(), String("k2"));
    EXPECT_EQ(ComboChanges(log.events), 1);
    ExpectDropDownGone();

    // Focus is needed here because the forms manager is to pass Space on to the combo box.
    combo->Focus();
    forms.OnChar(32);  // Space on the combo opens it
    ASSERT_TRUE(combo->IsDropDownOpen());
    Frame();
    forms.OnKey(132, true);
    forms.OnChar(27);
    EXPECT_EQ(combo->GetValueText(), String("k2"));
    ExpectDropDownGone();
}

TEST_F(UIControlComboBoxTest, TheEscapeKeyClosesTheListAndGoesNowhereElse) {
    CUIFormsManager& forms = GetUIFormsManager();
    Open();
    // The key comes before the character it types: the list takes it, so nothing under the page hears it.
    ASSERT_TRUE(forms.WantsKey(27));
    EXPECT_TRUE(forms.OnKey(27, true));
    EXPECT_FALSE(combo->IsDropDownOpen());
    // The character arrives when the list has already closed, and it must neither change the value
    // nor notify.
    forms.OnChar(27);
    EXPECT_EQ(combo->GetValueText(), String("k1"));
    EXPECT_EQ(ComboChanges(log.events), 0);
    ExpectDropDownGone();
}

TEST_F(UIControlComboBoxTest, OwnArrowsWrapAndCommit) {
    combo->SetString(String("k5"));
    // Leaves out anything SetString() may have logged, so that the 3 below counts the arrows
    // alone.
    log.events.clear();
    // From the last row k5, 135 wraps on to k0. Then 134 wraps back to k5 and 132 steps to k4,
    // each committing at once as no list is open.
    EXPECT_TRUE(combo->OnKey(135, true));
    EXPECT_EQ(combo->GetValueText(), String("k0"));
    EXPECT_TRUE(combo->OnKey(134, true));
    EXPECT_TRUE(combo->OnKey(132, true));
    EXPECT_EQ(combo->GetValueText(), String("k4"));
    EXPECT_EQ(ComboChanges(log.events), 3);
    combo->SetString(String("none"));
    // No row has the key "none", so stepping back starts from the end and gives the last row, k5.
    combo->OnKey(132, true);
    EXPECT_EQ(combo->GetValueText(), String("k5"));

    combo->SetRows(TUIListRows());
    // With no rows there is nothing to step to, so the key is left unhandled and the drop-down
    // stays shut.
    EXPECT_FALSE(combo->OnKey(133, true));
    combo->ToggleDropDown();
    ClickAt(Centre(*combo));
    EXPECT_FALSE(combo->IsDropDownOpen());
}

TEST_F(UIControlComboBoxTest, ClearingThePageClosesAnOpenDropDown) {
    Open();
    Ptr<CUIWindow> drop = combo->dropDownWindow;
    combo->ClearContent();
    EXPECT_FALSE(drop->modal);
    // The window outlives ClearContent() until the next frame, so it must no longer hold the combo
    // box as its observer.
    EXPECT_EQ(drop->observer, nullptr);
    EXPECT_FALSE(GetUIFormsManager().GetTopModalWindow()->modal);
    Frame();
    EXPECT_TRUE(drop->closed);
    // The test's own reference would keep the window alive and leave the count above the baseline.
    drop.Release();
    EXPECT_EQ(CUIItem::GetLiveItemCount(), liveClosed);
}

}  // namespace UIControlComboBoxTestLocal
