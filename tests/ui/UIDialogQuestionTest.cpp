// Tests of the question dialog: its frame style, layout and focus by button set, its answers through keys,
// clicks and PressButton, the open-dialog count, and the release of everything once answered.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIDialogQuestion.h"

namespace UIDialogQuestionTestLocal {

// Drives question dialogs against a live forms manager and compares what the observer received
// with what the dialog still holds. An answer travels from a key, a click or PressButton to the
// observer, which stores it as a {tag, button index} pair. The open count falls at once when a
// button is pressed, but the close itself is queued and needs a frame. A test therefore reads the
// answers first, then drops its own pointer in Settle, and then compares the counts with the
// values taken in SetUp.
class CDialogAnswers : public CUIDialogObserver {
public:
    void OnDialogClosed(int tag, int button) override { answers.push_back({tag, button}); }
    std::vector<std::pair<int, int>> answers;
};

class UIDialogQuestionTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // The baselines are taken after the base fixture has built its own items, so the tests compare
    // against these counts and not against zero.
    void SetUp() override {
        UIControlsFixture::SetUp();
        openBefore = CUIDialog::s_nOpenDialogs;
        liveBefore = CUIItem::GetLiveItemCount();
    }
    // Builds a dialog with no owner and no skin. The tag is set after creation and replaces the
    // default of -1, so an answer from button 1 is logged as {7, 1}.
    Ptr<CUIDialogQuestion> Make(const char* title, const char* b0, const char* b1, const char* b2,
                                CUIDialogObserver* observer) {
        Ptr<CUIDialogQuestion> dialog =
            CUIDialogQuestion::Create(observer, Ptr<CUIItem>(), String(title), String("Are you sure?"), String(b0),
                                      String(b1), String(b2), Ptr<CUIWindowSkin>());
        dialog->m_nTag = 7;
        return dialog;
    }
    // Drops the test's pointer and runs two frames: the queued close and the release list finish.
    void Settle(Ptr<CUIDialogQuestion>& dialog) {
        // The release must come before the frames: while this pointer holds the dialog, it stays a
        // live item and ExpectAllGone would fail.
        dialog.Release();
        Frame();
        Frame();
    }
    void ExpectAllGone() {
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);
    }

    int32_t openBefore = 0;
    int32_t liveBefore = 0;
    CDialogAnswers answers;
};

TEST_F(UIDialogQuestionTest, StyleLayoutAndFocusByButtonSet) {
    struct Case {
        const char* title;
        const char* b[3];
        int focused;   // -1: none
        int rowItems;  // -1: no row
        uint32_t style;
    };
    // Style 0x69 goes with a title and 0x61 without one, a difference of the single bit 0x08. A
    // lone first button sits in a row of three children although only one slot of m_pButtons is
    // filled, while a lone third button has a row to itself.
    const Case cases[] = {
        {"Quit", {"", "", ""}, -1, -1, 0x69},    {"", {"OK", "", ""}, 0, 3, 0x61},
        {"Quit", {"Yes", "No", ""}, 0, 2, 0x69}, {"Quit", {"Yes", "No", "Maybe"}, 0, 3, 0x69},
        {"Quit", {"", "", "Only"}, 2, 1, 0x69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.b[0]) + "/" + c.b[1] + "/" + c.b[2]);
        Ptr<CUIDialogQuestion> dialog = Make(c.title, c.b[0], c.b[1], c.b[2], &answers);
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
        EXPECT_EQ(dialog->styleFlags, c.style);
        EXPECT_TRUE(dialog->modal);
        EXPECT_TRUE(dialog->visible);
        EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), static_cast<CUIWindow*>(dialog.Get()));
        EXPECT_TRUE(dialog->m_pLabel->shrinkFontToFit);
        EXPECT_EQ(dialog->m_pLabel->alignment, c.rowItems < 0 ? 0x802 : 1);
        EXPECT_EQ(dialog->container->children.Count(), c.rowItems < 0 ? 1u : 2u);
        for (int i = 0; i < 3; ++i) {
            // An empty caption creates no button and leaves its slot null. The other buttons keep
            // their index, so "Only" stays at index 2 and is not moved to 0.
            EXPECT_EQ(bool(dialog->m_pButtons[i]), *c.b[i] != '\0');
            if (dialog->m_pButtons[i]) {
                EXPECT_EQ(dialog->m_pButtons[i]->focused, i == c.focused);
                EXPECT_EQ(dialog->m_pButtons[i]->GetValueText(), String(c.b[i]));
            }
        }
        if (c.rowItems >= 0) {
            // The focused index is usable here because each case with a row also has a focused
            // button. This pointer ends with the block, before Settle, so it doesn't keep the row
            // alive for the count below.
            const Ptr<CUIItem> row = dialog->m_pButtons[c.focused]->GetParent();
            EXPECT_EQ(row->children.Count(), uint32_t(c.rowItems));
        }
        // Close is not an answer: the dialog goes away and the observer's list stays empty.
        dialog->Close();
        Settle(dialog);
        ExpectAllGone();
        EXPECT_TRUE(answers.answers.empty());
    }
}

TEST_F(UIDialogQuestionTest, EscapeAnswersTheCancellingButtonOfAQuestionOnly) {
    // With exactly two buttons the second one is the cancelling button, so Escape is logged as
    // index 1.
    Ptr<CUIDialogQuestion> ask = Make("Load", "Load", "Cancel", "", &answers);
    EXPECT_TRUE(ask->IsKeyAccepted(27));
    EXPECT_TRUE(GetUIFormsManager().OnKey(27, true));
    EXPECT_EQ(answers.answers, (std::vector<std::pair<int, int>>{{7, 1}}));
    // The count is already back before any frame has run.
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    // Answered once: a repeated Escape or a racing press changes nothing.
    GetUIFormsManager().OnKey(27, true);
    ask->PressButton(0);
    EXPECT_EQ(answers.answers.size(), 1u);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Settle(ask);
    ExpectAllGone();

    // A third button takes Escape's meaning away, whether or not the middle one exists. The list
    // keeps its single entry from the question above, and the dialog has to be closed by hand.
    for (const char* b1 : {"", "No"}) {
        Ptr<CUIDialogQuestion> other = Make("", "OK", b1, "Later", &answers);
        GetUIFormsManager().OnKey(27, true);
        EXPECT_EQ(answers.answers.size(), 1u);
        EXPECT_FALSE(other->m_bClosed);
        other->Close();
        Settle(other);
    }
    // A single OK button isn't a cancelling one either, so Escape leaves the notice open.
    Ptr<CUIDialogQuestion> notice = Make("", "OK", "", "", &answers);
    GetUIFormsManager().OnKey(27, true);
    EXPECT_FALSE(notice->m_bClosed);
    notice->Close();
    Settle(notice);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, EnterOnTheFocusedButtonAnswersAfterTheDelayedClick) {
    Ptr<CUIDialogQuestion> dialog = Make("Delete", "Delete", "Keep", "", &answers);
    GetUIFormsManager().OnKey(13, true);
    GetUIFormsManager().OnKey(13, false);
    EXPECT_TRUE(answers.answers.empty());
    Frame();  // draws: the button posts its click
    Frame();  // the click arrives, the answer queues the close and the flush clears the dialog
    EXPECT_EQ(answers.answers, (std::vector<std::pair<int, int>>{{7, 0}}));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    // The test's pointer keeps the dialog object itself alive here, so its closed state and
    // emptied button slots can still be read.
    EXPECT_TRUE(dialog->closed);
    EXPECT_FALSE(dialog->m_pButtons[0]);
    Settle(dialog);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, AClickOnAButtonAnswersWithItsIndex) {
    Ptr<CUIDialogQuestion> dialog = Make("Pick", "One", "Two", "Three", &answers);
    Frame();
    // The position is asked for only after a frame has run with the dialog open.
    const Vec2 at = Centre(*dialog->m_pButtons[2]);
    EXPECT_TRUE(Click(at.x, at.y));
    Frame();
    Frame();
    // As with Enter, two frames pass between the input and the check of the answer.
    EXPECT_EQ(answers.answers, (std::vector<std::pair<int, int>>{{7, 2}}));
    Settle(dialog);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, PressButtonAndItsAbsentButtons) {
    Ptr<CUIDialogQuestion> dialog = Make("Keep?", "Keep", "Revert", "", &answers);
    // Index 2 is within range but its caption was empty, so there is no button. The next two calls
    // lie just outside the range 0 to 2. None of them answers or closes.
    dialog->PressButton(2);
    dialog->PressButton(-1);
    dialog->PressButton(3);
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_FALSE(dialog->m_bClosed);
    dialog->PressButton(1);
    // PressButton reports to the observer before it returns, unlike a key or click, which needs
    // frames.
    EXPECT_EQ(answers.answers, (std::vector<std::pair<int, int>>{{7, 1}}));
    // One entry waits on the release list until the next frame, which then clears the buttons, the
    // label and the observer.
    EXPECT_EQ(CUIItem::GetReleaseListCount(), 1u);
    Frame();
    EXPECT_TRUE(dialog->closed);
    EXPECT_FALSE(dialog->m_pButtons[0]);
    EXPECT_FALSE(dialog->m_pLabel);
    EXPECT_EQ(dialog->GetObserver(), nullptr);
    Settle(dialog);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, ANullObserverOnlyCloses) {
    Ptr<CUIDialogQuestion> dialog = Make("", "OK", "", "", nullptr);
    // Without an observer there is nobody to tell, but the press must still close the dialog and
    // lower the count.
    dialog->PressButton(0);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Settle(dialog);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, UnansweredDestructionCountsOutOnce) {
    {
        Ptr<CUIDialogQuestion> dialog = Make("", "", "", "", &answers);
        EXPECT_EQ(dialog->m_nTag, 7);
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
        dialog->Close();  // the owner closes a dialog without buttons
        Settle(dialog);
    }
    ExpectAllGone();
    // Constructing a dialog is enough to raise the open count, even without Create, and the tag
    // starts at -1.
    CUIDialog bare;
    EXPECT_EQ(bare.m_nTag, -1);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
    bare.SetClosed();
    // The second call must not count down again, or the total would end one below openBefore.
    bare.SetClosed();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
}

TEST_F(UIDialogQuestionTest, AGoneObserverIsNeverCalled) {
    // Allocated on the heap so that it can be destroyed while the dialog is still open.
    auto* page = new CDialogAnswers();
    Ptr<CUIDialogQuestion> dialog = Make("", "Yes", "No", "", page);
    EXPECT_EQ(dialog->GetObserver(), page);
    delete page;
    // The dialog notices the deletion and reads its observer as null, so the press below closes it
    // without calling into a destroyed object.
    EXPECT_EQ(dialog->GetObserver(), nullptr);
    dialog->PressButton(0);
    EXPECT_TRUE(dialog->m_bClosed);
    Settle(dialog);
    ExpectAllGone();
}

TEST_F(UIDialogQuestionTest, AGivenSkinAndItsFrame) {
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    skin->frameAnimatixName = String("dialog_frame");
    skin->padding = 6.0f;
    // The frame's parts are added and shipped before the dialog opens, so that the skin's frame
    // name resolves to a handle other than -1.
    AddFramePart("window", {0.0f, 0.0f}, {100.0f, 100.0f}, 1.0f);
    ShipFrame("dialog_frame");
    Ptr<CUIDialogQuestion> dialog = CUIDialogQuestion::Ask(&answers, Ptr<CUIItem>(client.Get()), String("T"),
                                                           String("Q"), String("Y"), String("N"), skin);
    EXPECT_EQ(dialog->skin.Get(), skin.Get());
    EXPECT_EQ(dialog->animatixName, String("dialog_frame"));
    EXPECT_NE(dialog->animatixHandle, -1);
    EXPECT_EQ(dialog->owner.Get(), static_cast<CUIItem*>(client.Get()));
    // The skin's padding of 6 becomes the vertical spacing between the container's children.
    EXPECT_EQ(static_cast<CUIContainerOrder*>(dialog->container.Get())->spacingY, 6.0f);
    dialog->PressButton(0);
    Settle(dialog);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
}

}  // namespace UIDialogQuestionTestLocal
