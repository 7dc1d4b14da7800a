// Tests of the value dialog: its layout in both variants, the live changes, Ok with the keep-open refusal,
// Cancel with the restore of the opening value, Enter and Escape, the empty-text rule, the single answer,
// the caption and extra-item hooks, and the release of everything with the owner active again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIContainerOrder.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"
#include "ui/controls/UIDialogValue.h"

namespace UIDialogValueTestLocal {

// Logs "<what>:<tag>:<value text>"; can refuse the first accepted values.
class CValueAnswers : public CUIDialogObserver {
public:
    void OnValueChanged(int tag, Ptr<CUIControl> edit) override { Log("changed", tag, edit); }
    // The value is logged before it is refused, so a refused Ok still leaves an "accepted" entry.
    // The flag is set inside the callback, because the dialog looks at it once the observer
    // returns.
    void OnValueAccepted(int tag, Ptr<CUIControl> edit) override {
        Log("accepted", tag, edit);
        if (refusals > 0 && dialog) {
            --refusals;
            dialog->m_bKeepOpen = true;
        }
    }
    void OnDialogCancelled(int tag) override { events.push_back("cancelled:" + std::to_string(tag)); }
    void Log(const char* what, int tag, const Ptr<CUIControl>& edit) {
        events.push_back(std::string(what) + ":" + std::to_string(tag) + ":" + edit->GetValueText().c_str());
    }
    std::vector<std::string> events;
    // Not an owner. It is used only while refusals is above zero, so it must point at the open
    // dialog then; it stays null when a test creates its dialog without the helpers.
    CUIDialogValue* dialog = nullptr;
    // Number of Ok presses still to refuse: with 1, the first Ok keeps the dialog open and the
    // next one closes it.
    int refusals = 0;
};

class UIDialogValueTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        openBefore = CUIDialog::s_nOpenDialogs;
        liveBefore = CUIItem::GetLiveItemCount();
    }
    // A finished test has already released its dialog through Settle. This branch serves a test
    // that a failed ASSERT ended early, so that the dialog is emptied before the base fixture is
    // torn down.
    void TearDown() override {
        if (dialog) {
            dialog->ClearContent();
            dialog.Release();
        }
        Frame();
        UIControlsFixture::TearDown();
    }
    // Tag 4 marks the text variant in the log and tag 5 the number variant, as in "changed:4:XY"
    // and "changed:5:0.35".
    void MakeText(const char* initial) {
        dialog = CUIDialogValue::Create(&answers, window, String("Profile"), String("Name"), String(initial),
                                        Ptr<CUIWindowSkin>());
        dialog->m_nTag = 4;
        answers.dialog = dialog.Get();
    }
    void MakeNumber(float initial) {
        dialog = CUIDialogValue::CreateNumber(initial, &answers, window, String("Volume"), String("Level"),
                                              Ptr<CUIWindowSkin>());
        dialog->m_nTag = 5;
        answers.dialog = dialog.Get();
    }
    // For the text variant only, with the dialog still held: the cast result is dereferenced
    // directly. Number tests cast m_pEdit to the composite control instead.
    CUIControlLineEdit& Edit() { return *dynamic_cast<CUIControlLineEdit*>(dialog->m_pEdit.Get()); }
    // A click's delivery ends in the button's commit.
    static void Click(const Ptr<CUIControlButton>& button) { button->CommitValue(); }
    // Drops the test's pointer and lets the queued close and the release list run.
    void Settle() {
        // Released first, since the dialog can't leave the live count while the test still points
        // at it.
        dialog.Release();
        Frame();
        Frame();
    }
    void ExpectAllGone() {
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);
        EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), window.Get()) << "the owner is active again";
    }

    Ptr<CUIDialogValue> dialog;
    CValueAnswers answers;
    int32_t openBefore = 0;
    int32_t liveBefore = 0;
};

TEST_F(UIDialogValueTest, TextVariantLayout) {
    MakeText("Player");
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
    EXPECT_TRUE(dialog->modal);
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), static_cast<CUIWindow*>(dialog.Get()));
    EXPECT_EQ(dialog->styleFlags, 0x69u) << "no minimize, close or resize; caption kept with a title";
    EXPECT_FALSE(dialog->m_bNumeric);
    EXPECT_EQ(Edit().GetValueText(), String("Player"));
    EXPECT_EQ(Edit().selStart, 0);
    // The dialog opens with the whole text selected: six characters for "Player", with the caret
    // at the start. The first typed character therefore replaces everything.
    EXPECT_EQ(Edit().selEnd, 6);
    EXPECT_EQ(Edit().caret, 0);
    EXPECT_TRUE(Edit().focused);
    const CUIContainerGrid::CChildExtraInfo* cell =
        dialog->m_pItems->cells.FindValue(Ptr<CUIItem>(static_cast<CUIItem*>(dialog->m_pEdit.Get())));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->name, String("Name"));
    EXPECT_EQ(cell->align, 0x801);
    EXPECT_EQ(dialog->m_pCancel->GetValueText(), String("Cancel"));
    EXPECT_EQ(dialog->m_pOk->GetValueText(), String("  Ok  "));
    // Draw positions are compared only after a frame has laid the dialog out: Cancel left of Ok,
    // and the edit above both.
    Frame();
    EXPECT_LT(dialog->m_pCancel->drawX, dialog->m_pOk->drawX);
    EXPECT_LT(dialog->m_pEdit->drawY, dialog->m_pOk->drawY);
    EXPECT_TRUE(answers.events.empty());
    Settle();
}

TEST_F(UIDialogValueTest, NumberVariantLayoutWithoutTitle) {
    // Created directly because MakeNumber passes a title. Without one the style loses bit 0x08, so
    // 0x69 becomes 0x61.
    dialog = CUIDialogValue::CreateNumber(0.25f, &answers, window, String(), String("Level"), Ptr<CUIWindowSkin>());
    EXPECT_EQ(dialog->styleFlags, 0x61u);
    EXPECT_TRUE(dialog->m_bNumeric);
    EXPECT_EQ(dialog->m_fInitialValue, 0.25f);
    auto* composite = dynamic_cast<CUIControlLineEditWithSlider*>(dialog->m_pEdit.Get());
    ASSERT_NE(composite, nullptr);
    EXPECT_FLOAT_EQ(composite->GetValueAsFloat(), 0.25f);
    // The call gives no range, so the slider's limits of 0 and 1 come from the number variant
    // itself.
    EXPECT_EQ(composite->slider->minValue, 0.0f);
    EXPECT_EQ(composite->slider->maxValue, 1.0f);
    EXPECT_EQ(dialog->m_pItems->cells.FindValue(Ptr<CUIItem>(static_cast<CUIItem*>(composite)))->align, 0x801);
    Settle();
}

TEST_F(UIDialogValueTest, EditsArePreviewedAndCancelRestoresTheText) {
    MakeText("Player");
    Edit().OnChar('X');  // replaces the selection silently
    Edit().OnChar('Y');
    Edit().OnChar(13);
    // Three characters give two reports: X replaces the selection without one, Y reports "XY", and
    // character 13 reports the same text again.
    EXPECT_EQ(answers.events, (std::vector<std::string>{"changed:4:XY", "changed:4:XY"}));
    answers.events.clear();
    Click(dialog->m_pCancel);
    // The opening text is reported as a change before the cancellation, so an observer that
    // applies values live is back at "Player" when it hears of the cancel.
    EXPECT_EQ(answers.events, (std::vector<std::string>{"changed:4:Player", "cancelled:4"}));
    // The edit can still be read because the close is only queued at this point.
    EXPECT_EQ(Edit().GetValueText(), String("Player"));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Settle();
    ExpectAllGone();

    MakeText("Player");
    Click(dialog->m_pCancel);
    EXPECT_EQ(answers.events.back(), "cancelled:4") << "no edits: only the cancellation";
    // Two entries remain from the first dialog and this one adds a single entry: with nothing
    // edited, no restoring change is sent.
    EXPECT_EQ(answers.events.size(), 3u);
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, NumberVariantPreviewsSliderMovesAndRestoresOnCancel) {
    MakeNumber(0.25f);
    auto* composite = dynamic_cast<CUIControlLineEditWithSlider*>(dialog->m_pEdit.Get());
    Frame();
    composite->slider->OnKey(135, true);
    composite->slider->OnKey(135, true);
    EXPECT_EQ(answers.events.size(), 4u) << "each report of the control";
    // Two key presses move the value from 0.25 to 0.35, which is 0.05 a press, and produce four
    // reports in all.
    EXPECT_EQ(answers.events.back(), "changed:5:0.35");
    answers.events.clear();
    Click(dialog->m_pCancel);
    // However many reports the moves produced, the restore sends just one, carrying the opening
    // number.
    EXPECT_EQ(answers.events, (std::vector<std::string>{"changed:5:0.25", "cancelled:5"}));
    EXPECT_FLOAT_EQ(composite->GetValueAsFloat(), 0.25f);
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, OkAcceptsOnceAndKeepOpenRefusesOneOk) {
    MakeText("abc");
    answers.refusals = 1;
    Click(dialog->m_pOk);
    EXPECT_EQ(answers.events, std::vector<std::string>{"accepted:4:abc"});
    // The dialog clears the flag after honouring it, so each refusal needs the observer to set it
    // again.
    EXPECT_FALSE(dialog->m_bKeepOpen) << "one-shot";
    // The count falls even though this Ok was refused. The later, closing Ok must not lower it a
    // second time, which ExpectAllGone checks at the end.
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore) << "counted closed from the first Ok";
    Frame();
    Frame();
    EXPECT_TRUE(dialog->visible) << "the refused value keeps the dialog";
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), static_cast<CUIWindow*>(dialog.Get()));
    // The refused text is selected again, so d replaces "abc" and only the e that follows is
    // reported, as "de".
    Edit().OnChar('d');  // over the selection: silent
    Edit().OnChar('e');
    Click(dialog->m_pOk);
    // The Ok before this one closed the dialog for good. This second Ok, the Cancel and the Enter
    // find it answered and add nothing, though the key is still taken.
    Click(dialog->m_pOk);
    Click(dialog->m_pCancel);
    EXPECT_TRUE(GetUIFormsManager().OnKey(13, true));
    EXPECT_EQ(answers.events, (std::vector<std::string>{"accepted:4:abc", "changed:4:de", "accepted:4:de"}))
        << "nothing after the closing answer";
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, EnterAndEscapeActAsTheButtons) {
    MakeText("name");
    // Moving the caret to the end and emptying the selection makes the next character append,
    // giving "names" where it would otherwise replace "name" with "s".
    Edit().caret = 4;
    Edit().selEnd = 0;
    Edit().OnChar('s');
    // Drops the change report of the typed character so that only the effect of Enter is compared.
    answers.events.clear();
    EXPECT_TRUE(dialog->IsKeyAccepted(27));
    EXPECT_TRUE(GetUIFormsManager().OnKey(13, true));
    EXPECT_EQ(answers.events, std::vector<std::string>{"accepted:4:names"}) << "Enter wins over the focused edit";
    Settle();
    ExpectAllGone();

    MakeText("name");
    dialog->m_pCancel->SetReadOnly(true);
    GetUIFormsManager().OnKey(27, true);
    // The one entry is still "accepted:4:names" from the first dialog, so this Escape added
    // nothing.
    EXPECT_TRUE(answers.events.size() == 1u) << "a read-only Cancel leaves Escape to the window";
    dialog->m_pCancel->SetReadOnly(false);
    EXPECT_TRUE(GetUIFormsManager().OnKey(27, true));
    EXPECT_EQ(answers.events.back(), "cancelled:4");
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, EmptyTextDisablesOkWhenNotAllowed) {
    MakeText("");
    EXPECT_EQ(Edit().selEnd, 0);
    dialog->m_bAllowEmpty = false;
    // Ok's read-only state is refreshed by a frame, not by setting the flag or by typing. That is
    // why a frame also runs after the character below, before Enter is tried again.
    Frame();
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    GetUIFormsManager().OnKey(13, true);
    EXPECT_TRUE(answers.events.empty()) << "Enter does nothing while the text is empty";
    Edit().OnChar('a');
    Frame();
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    GetUIFormsManager().OnKey(13, true);
    EXPECT_EQ(answers.events.back(), "accepted:4:a");
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, CaptionsAndExtraItems) {
    MakeText("x");
    // The Ok caption comes first and the Cancel caption second, the reverse of their order on
    // screen.
    dialog->SetTexts(String("Accept"), String("Back"));
    EXPECT_EQ(dialog->m_pOk->GetValueText(), String("Accept"));
    EXPECT_EQ(dialog->m_pCancel->GetValueText(), String("Back"));
    Ptr<CUIControlLabel> note(new CUIControlLabel({200.0f, 40.0f}, 0xFFFFFFFFu, String("hint"), String()));
    dialog->AddExtraItem(Ptr<CUIItem>(static_cast<CUIItem*>(note.Get())), String("Note"));
    const CUIContainerGrid::CChildExtraInfo* cell =
        dialog->m_pItems->cells.FindValue(Ptr<CUIItem>(static_cast<CUIItem*>(note.Get())));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->name, String("Note"));
    // The extra item lands in row 1 of the same grid as the edit, and is drawn below it.
    EXPECT_EQ(cell->row, 1);
    Frame();
    EXPECT_GT(note->drawY, dialog->m_pEdit->drawY);
    // The dialog now holds the label too. This pointer has to go, or the label would outlive the
    // dialog and remain in the live count.
    note.Release();
    Click(dialog->m_pCancel);
    Settle();
    ExpectAllGone();
}

TEST_F(UIDialogValueTest, WithoutObserverNothingIsRestored) {
    // Created directly because MakeText passes the fixture's observer.
    dialog = CUIDialogValue::Create(nullptr, window, String("T"), String("P"), String("keep"), Ptr<CUIWindowSkin>());
    Edit().OnChar('z');
    Click(dialog->m_pCancel);
    // The z replaced the selected "keep". With no observer to have seen a preview, Cancel leaves
    // the edited text as it is.
    EXPECT_EQ(Edit().GetValueText(), String("z"));
    Settle();
    ExpectAllGone();
}

}  // namespace UIDialogValueTestLocal
