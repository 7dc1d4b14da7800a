// Tests of the sound and file name fields: the file field's display text, opening the choosers with the
// field as observer and its window as owner, answers stored and committed, Clear, and cancelled dialogs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlNameFields.h"
#include "ui/controls/UIDialogChooseSound.h"
#include "ui/controls/UIDialogFile.h"

namespace UIControlNameFieldsTestLocal {

// Counts the events that start with "changed" and leaves the log alone; a test that wants a fresh
// count clears the log itself.
int NameFieldChanges(const std::vector<std::string>& events) {
    int n = 0;
    for (const std::string& e : events) {
        n += e.rfind("changed", 0) == 0 ? 1 : 0;
    }
    return n;
}

class UIControlNameFieldsTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        // The open-dialog counter is static and shared by all tests in the process, so TearDown
        // compares with the number found here and not with zero.
        openBefore = CUIDialog::s_nOpenDialogs;
    }
    void TearDown() override {
        // Dialogs closed by the test get two frames to go away before the counter is read. This
        // has to happen before the base fixture is torn down, because Frame still needs it.
        for (int i = 0; i < 2; ++i) {
            Frame();
        }
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
        UIControlsFixture::TearDown();
    }
    // Hands the field its own button as the changed item, just as an observer call would, and so
    // skips the mouse and the button's one-frame delay. PressClear does the same with the other
    // button.
    template <typename T>
    void PressChoose(const Ptr<T>& field) {
        field->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(field->chooseButton.Get())));
    }
    template <typename T>
    void PressClear(const Ptr<T>& field) {
        field->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(field->clearButton.Get())));
    }
    template <typename TDialog>
    Ptr<TDialog> ActiveDialog() {
        // The cast gives null when another kind of window is active, so callers assert the result
        // before they use it.
        Ptr<CUIWindow> active = GetUIFormsManager().GetActiveWindow();
        return Ptr<TDialog>(dynamic_cast<TDialog*>(active.Get()));
    }

    int32_t openBefore = 0;
};

TEST_F(UIControlNameFieldsTest, FileFieldDisplaysTheNameThePathBelowTheStartOrTheWholeValue) {
    // One value with the field settings it is shown under. The restrict flag feeds two of the
    // constructor's arguments, so they are only tested switched together.
    struct CCase {
        const char* start;
        bool restrict;
        bool nameOnly;
        const char* value;
        const char* shown;
    };
    // With nameOnly, the text after the last slash or backslash is shown, which is nothing for
    // "/data/". With restrict, the start folder is cut off only at the front of the value: "\data"
    // matches despite its backslash and missing end slash, while "/old/data/a.wav" merely contains
    // the folder and stays whole. With neither, the value is shown as it is.
    const CCase cases[] = {
        {"/data/", false, true, "/game/data/a.wav", "a.wav"},
        {"", false, true, "C:\\data\\a.wav", "a.wav"},
        {"", false, true, "a.wav", "a.wav"},
        {"", false, true, "/data/", ""},
        {"/data/", true, false, "/data/sub/a.wav", "sub/a.wav"},
        {"\\data", true, false, "/data/sub/a.wav", "sub/a.wav"},
        {"/data/", true, false, "/old/data/a.wav", "/old/data/a.wav"},
        {"/data/", true, false, "sub/a.wav", "sub/a.wav"},
        {"/data/", false, false, "/data/sub/a.wav", "/data/sub/a.wav"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.value);
        Ptr<CUIControlFileField> field =
            Add(new CUIControlFileField(String(c.start), String("*.wav"), c.restrict, c.nameOnly, c.restrict, false));
        // The string lives for one pass of the loop, so the field must be unbound before the pass
        // ends.
        String value(c.value);
        field->BindValue(&value);
        Frame();
        EXPECT_STREQ(field->display->GetValueText().c_str(), c.shown);
        EXPECT_STREQ(value.c_str(), c.value) << "the value stays whole";
        // BindValue has overloads for several pointer types; the cast picks the string one, which
        // a bare nullptr would not do.
        field->BindValue(static_cast<String*>(nullptr));
        // The field leaves the page so that the next case draws without it.
        client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(static_cast<CUIControl*>(field.Get()))));
        field->ClearContent();
    }
}

TEST_F(UIControlNameFieldsTest, FileFieldOpensTheDialogAndStoresItsAnswer) {
    char pattern[] = "/tmp/iq_file_field_XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
    // this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = std::string(pattern) + "/";
    std::filesystem::create_directories(root + "sub");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the dialog looks for it.
    std::ofstream(root + "sub/a.wav") << "x";

    Ptr<CUIControlFileField> field =
        Add(new CUIControlFileField(String(root.c_str()), String("*.wav"), true, false, true, false));
    // The value is relative to the start folder. The dialog gets the full path, and its answer is
    // stored relative again.
    String value("sub/a.wav");
    field->BindValue(&value);
    field->AddObserver(&log);
    Frame();
    PressChoose(field);
    Ptr<CUIDialogFile> dialog = ActiveDialog<CUIDialogFile>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->GetObserver(), static_cast<CUIDialogObserver*>(field.Get()));
    EXPECT_EQ(dialog->m_pOwner.Get(), window.Get());
    EXPECT_EQ(std::string(dialog->m_sRoot.c_str()), root);
    EXPECT_EQ(std::string(dialog->m_pFiles->GetValueText().c_str()), root + "sub/a.wav") << "opens at the value";
    EXPECT_EQ(dialog->m_nTag, -1);

    // OK is pressed without choosing anything else. The stored text stays the same, yet one change
    // is reported: confirming commits even an equal value.
    dialog->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(dialog->m_pOk.Get())));
    EXPECT_STREQ(value.c_str(), "sub/a.wav");
    EXPECT_EQ(NameFieldChanges(log.events), 1);
    // The test gives up its own reference before the frame, so that it does not keep the closed
    // dialog alive.
    dialog.Release();
    Frame();
    EXPECT_TRUE(window->focused) << "the owner is active again";

    log.events.clear();
    // The first press empties "sub/a.wav", the second finds an empty value, and both are counted.
    PressClear(field);
    PressClear(field);
    EXPECT_STREQ(value.c_str(), "");
    EXPECT_EQ(NameFieldChanges(log.events), 2) << "Clear commits also when already empty";
    // value is a local of this test and TearDown still runs frames, so the field must let go of it
    // here.
    field->BindValue(static_cast<String*>(nullptr));
    std::filesystem::remove_all(root);
}

TEST_F(UIControlNameFieldsTest, SoundFieldOpensTheChooserThroughItsButton) {
    Ptr<CUIControlSoundField> field = Add(new CUIControlSoundField(1));
    String value("hall");
    field->BindValue(&value);
    field->AddObserver(&log);
    // The button's centre is read further down, so the field has to be laid out and drawn first.
    Frame();
    Frame();
    EXPECT_STREQ(field->display->GetValueText().c_str(), "hall");

    // A real click: the button reports one frame late.
    const Vec2 at = Centre(*field->chooseButton);
    // Press and release at the same point make one click. The two frames after it let the late
    // report arrive and the chooser open.
    Left(at, true);
    Left(at, false);
    Frame();
    Frame();
    Ptr<CUIDialogChooseSound> chooser = ActiveDialog<CUIDialogChooseSound>();
    ASSERT_TRUE(chooser);
    // The 1 given to the field's constructor decides which chooser opens, seen here by its title.
    EXPECT_STREQ(chooser->title.c_str(), "Choose reverb");
    EXPECT_EQ(chooser->GetObserver(), static_cast<CUIDialogObserver*>(field.Get()));
    EXPECT_EQ(chooser->m_pOwner.Get(), window.Get());

    // Cancel leaves the value; the chooser's Clear empties it.
    chooser->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(chooser->m_pCancel.Get())));
    EXPECT_STREQ(value.c_str(), "hall");
    EXPECT_EQ(NameFieldChanges(log.events), 0);
    // The handle is dropped so that the cancelled chooser can go before a second one is opened.
    chooser.Release();
    Frame();

    PressChoose(field);
    chooser = ActiveDialog<CUIDialogChooseSound>();
    ASSERT_TRUE(chooser);
    chooser->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(chooser->m_pClear.Get())));
    EXPECT_STREQ(value.c_str(), "");
    // Cancel added no change and the log was not cleared, so this single change comes from the
    // chooser's Clear.
    EXPECT_EQ(NameFieldChanges(log.events), 1);
    chooser.Release();

    field->BindValue(static_cast<String*>(nullptr));
}

}  // namespace UIControlNameFieldsTestLocal
