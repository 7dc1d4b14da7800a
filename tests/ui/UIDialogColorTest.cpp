// Tests of the colour dialog: live changes, Ok and Cancel answers, keys, and the owner's return.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlColorPicker.h"
#include "ui/controls/UIControlLineEditWithSlider.h"
#include "ui/controls/UIDialogColor.h"

namespace UIDialogColorTestLocal {

// Edits the colour dialog's picker fields and commits its buttons, with each answer recorded as a
// line of text. An edit reaches the observer at once as "changed", while Ok and Cancel finish with
// "chosen". Comparing the whole list also catches answers that are missing, repeated or out of
// order.
class CColourAnswers : public CUIDialogObserver {
public:
    void OnColorChanged(int tag, ColorWithIntensity* colour) override { Log("changed", tag, colour); }
    void OnColorChosen(int tag, ColorWithIntensity* colour) override { Log("chosen", tag, colour); }
    // Formats the colour during the call, so the pointer is not kept. The %g drops trailing zeros:
    // tag 7, FFFF2030 and 3.0 give "changed 7 FFFF2030 3".
    void Log(const char* what, int tag, const ColorWithIntensity* colour) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %d %08X %g", what, tag, colour->colour, double(colour->intensity));
        answers.push_back(text);
    }
    std::vector<std::string> answers;
};

class UIDialogColorTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    Ptr<CUIDialogColor> Open(uint32_t colour, float intensity) {
        // This local ends with the call, so the dialog can use the pointer only during Create().
        const ColorWithIntensity start{colour, intensity};
        Ptr<CUIDialogColor> dialog = CUIDialogColor::Create(&start, &answers, window, String("Tint"));
        dialog->m_nTag = 7;
        return dialog;
    }
    CColourAnswers answers;
};

TEST_F(UIDialogColorTest, LiveChangesThenOkAnswersTheLastColourOnce) {
    const int32_t openBefore = CUIDialog::s_nOpenDialogs;
    Ptr<CUIDialogColor> dialog = Open(0xFF102030u, 2.0f);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
    EXPECT_TRUE(dialog->modal);
    EXPECT_FALSE(window->focused);
    EXPECT_EQ(dialog->styleFlags & 0x06u, 0u);
    EXPECT_FALSE(dialog->GetFocusedItem());
    ASSERT_TRUE(dialog->m_pPicker);
    EXPECT_TRUE(dialog->m_pPicker->fields[CUIControlColorPicker::kIntensity]);
    // Without an alpha field the alpha cannot be edited here, and the starting colour's alpha
    // comes back unchanged in the answers.
    EXPECT_FALSE(dialog->m_pPicker->fields[CUIControlColorPicker::kAlpha]);

    // Red goes from 10 to FF in hex, so FF102030 becomes FFFF2030 with the intensity still at 2.
    dialog->m_pPicker->fields[CUIControlColorPicker::kRed]->SetValueFromInt(255);
    dialog->m_pPicker->fields[CUIControlColorPicker::kIntensity]->SetValueFromFloat(3.0f);
    // Escape and Enter mean nothing special here.
    dialog->OnKey(27, true);
    dialog->OnKey(13, true);
    dialog->m_pOk->CommitValue();
    dialog->m_pOk->CommitValue();  // a second click before the close answers nothing
    EXPECT_EQ(answers.answers,
              (std::vector<std::string>{"changed 7 FFFF2030 2", "changed 7 FFFF2030 3", "chosen 7 FFFF2030 3"}));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    dialog.Release();
    // The owner gets the focus back with this tick, not already with the answer.
    Frame();
    EXPECT_TRUE(window->focused);
}

// Cancel first sends the starting colour as a change, which takes back live edits, and then as the
// choice. Both are sent even if nothing was edited.
TEST_F(UIDialogColorTest, CancelAnswersTheStartingColourTwice) {
    for (bool changed : {false, true}) {
        answers.answers.clear();
        Ptr<CUIDialogColor> dialog = Open(0x80102030u, 1.5f);
        if (changed) {
            dialog->m_pPicker->fields[CUIControlColorPicker::kGreen]->SetValueFromInt(0);
        }
        dialog->m_pCancel->CommitValue();
        std::vector<std::string> expected = {"changed 7 80102030 1.5", "chosen 7 80102030 1.5"};
        if (changed) {
            expected.insert(expected.begin(), "changed 7 80100030 1.5");
        }
        EXPECT_EQ(answers.answers, expected) << changed;
        Frame();
        EXPECT_TRUE(dialog->closed);
        // The closed dialog has let go of its picker although the test still holds the dialog.
        EXPECT_FALSE(dialog->m_pPicker);
    }
}

}  // namespace UIDialogColorTestLocal
