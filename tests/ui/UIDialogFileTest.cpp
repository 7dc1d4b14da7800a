// Tests of the file dialog over a temporary folder tree: its look and listing, entering folders and coming
// back, the name edit, initial paths, the root restriction with relative answers, unreadable folders, the
// answers and the open count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIDialogFile.h"

namespace UIDialogFileTestLocal {

namespace fs = std::filesystem;

// Runs the file dialog over real files in a temporary folder and checks its rows, its current
// folder and the answers sent to the observer. A test opens a dialog, selects rows by their full
// path, then acts through the Enter key on the list or a button press passed to the dialog's
// handler. Tests that finish a dialog end in Settle(), which checks that the open count and the
// live items are back at their starting values; teardown clears a dialog that was left open.
class CFileAnswers : public CUIDialogObserver {
public:
    void OnFileChosen(int tag, String path) override { answers.push_back(std::to_string(tag) + ":" + path.c_str()); }
    void OnDialogCancelled(int tag) override { answers.push_back(std::to_string(tag) + ":cancelled"); }
    std::vector<std::string> answers;
};

class UIDialogFileTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        // mkdtemp() writes the final name into this array, so it cannot be a string literal. The
        // slash added below makes root look like the folder keys it is compared with.
        char pattern[] = "/tmp/iq_file_dialog_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        for (const char* folder : {"sub", "Alpha", "zeta"}) {
            fs::create_directories(root + folder);
        }
        // The names test two things: a plain byte order would put "B.WAV" before "a.wav", and
        // "*.wav" has to match three spellings of the extension while leaving out "c.txt".
        for (const char* file : {"B.WAV", "a.wav", "c.txt", "d.Wav", "sub/x.wav"}) {
            std::ofstream(root + file) << "x";
        }
        openBefore = CUIDialog::s_nOpenDialogs;
        liveBefore = CUIItem::GetLiveItemCount();
    }
    void TearDown() override {
        // Settle() leaves this Ptr empty, so only a dialog the test left open is cleared here,
        // before the folder tree is removed.
        if (dialog) {
            dialog->ClearContent();
            dialog.Release();
        }
        Frame();
        std::error_code ignored;
        // This overload reports errors through the code and does not throw, so a failed clean-up
        // does not fail the test.
        fs::remove_all(root, ignored);
        UIControlsFixture::TearDown();
    }
    // An empty start stands for the temporary root. The filter is "*.wav" in each dialog opened
    // here, and the answers begin with tag 3.
    void Open(bool nameEdit, bool restrict, bool relative, const std::string& initial = "",
              const std::string& start = "") {
        dialog = CUIDialogFile::Create(nameEdit, restrict, relative, &answers, window, String(initial.c_str()),
                                       String("*.wav"), String((start.empty() ? root : start).c_str()));
        ASSERT_TRUE(dialog);
        dialog->m_nTag = 3;
        Frame();
    }
    std::vector<std::string> RowTexts() const {
        std::vector<std::string> texts;
        for (const TUIListRow& row : dialog->m_pFiles->rows) {
            texts.push_back(row.value.c_str());
        }
        return texts;
    }
    // The list's value is the key of the selected row, a full path, and not the text shown:
    // "[sub]" reads as root + "sub/".
    std::string Selected() const { return dialog->m_pFiles->GetValueText().c_str(); }
    void Select(const std::string& key) { dialog->m_pFiles->SelectKey(String(key.c_str())); }
    void Enter() { dialog->m_pFiles->OnKey(13, true); }
    // Goes past the button, so a read-only Ok does not stop the press and the dialog's own check
    // is what gets tested.
    void Press(const Ptr<CUIControlButton>& button) {
        dialog->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())));
    }
    // The second tick frees what the first one's forms update released, since Frame() flushes the
    // release list before that update.
    void Settle() {
        dialog.Release();
        Frame();
        Frame();
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);
    }
    // The search starts at the second last character to skip the closing slash: "/tmp/x/" gives
    // "/tmp/".
    std::string Parent() const { return root.substr(0, root.rfind('/', root.size() - 2) + 1); }

    std::string root;
    Ptr<CUIDialogFile> dialog;
    CFileAnswers answers;
    int32_t openBefore = 0;
    int32_t liveBefore = 0;
};

TEST_F(UIDialogFileTest, LooksAndListsFoldersThenMatchingFilesSortedWithoutCase) {
    Open(false, false, false);
    EXPECT_STREQ(dialog->title.c_str(), "Choose file");
    EXPECT_EQ(dialog->fixedSize.x, 400.0f);
    EXPECT_TRUE(dialog->modal);
    EXPECT_EQ(dialog->styleFlags & (UIWS_MINIMIZE | UIWS_CLOSE), 0u);
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
    EXPECT_EQ(dialog->m_pFiles->visibleRows, 10);
    EXPECT_EQ(dialog->m_pFiles->minRows, 10);
    EXPECT_FALSE(dialog->m_pNameEdit);

    // The parent row comes first, then the folders, then the files, each group sorted by itself.
    // The brackets belong only to the shown text, not to the keys.
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"[..]", "[Alpha]", "[sub]", "[zeta]", "a.wav", "B.WAV", "d.Wav"}));
    EXPECT_EQ(std::string(dialog->m_pFiles->rows[2].key.c_str()), root + "sub/");
    EXPECT_EQ(std::string(dialog->m_pFiles->rows[4].key.c_str()), root + "a.wav");
    EXPECT_EQ(Selected(), Parent()) << "the parent is the default selection";
    EXPECT_TRUE(dialog->m_pOk->readOnly);

    // The combo box: "/" and every folder below it down to the current one.
    std::vector<std::string> chain;
    for (const TUIListRow& row : dialog->m_pDrives->rows) {
        chain.push_back(row.key.c_str());
    }
    // There are at least three entries: "/", "/tmp/" and the temporary folder itself.
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain.front(), "/");
    EXPECT_EQ(chain[1], "/tmp/");
    EXPECT_EQ(chain.back(), root);
    EXPECT_EQ(std::string(dialog->m_pDrives->GetValueText().c_str()), root);

    // Ok follows the kind of the selected row: a file opens it and a folder makes it read-only
    // again.
    Select(root + "B.WAV");
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    Select(root + "zeta/");
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    Press(dialog->m_pCancel);
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:cancelled"}));
    Settle();
}

TEST_F(UIDialogFileTest, EnteringAFolderAndComingBackSelectsIt) {
    Open(false, false, false);
    Select(root + "sub/");
    Enter();
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root + "sub/");
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"[..]", "x.wav"}));
    // The selected key is the parent's path, which means the "[..]" row is selected after entering
    // a folder.
    EXPECT_EQ(Selected(), root);
    EXPECT_EQ(std::string(dialog->m_pDrives->GetValueText().c_str()), root + "sub/");

    // This key on the list goes up one folder and selects the folder just left, where Enter on a
    // folder row goes down into it.
    dialog->m_pFiles->OnKey(165, true);
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root);
    EXPECT_EQ(Selected(), root + "sub/");

    // The combo box moves too; choosing the current folder changes nothing.
    dialog->m_pDrives->SetString(String("/tmp/"));
    EXPECT_STREQ(dialog->m_sFolder.c_str(), "/tmp/");
    EXPECT_EQ(RowTexts().front(), "[..]");
    dialog->m_pDrives->SetString(String("/"));
    EXPECT_STREQ(dialog->m_sFolder.c_str(), "/");
    EXPECT_NE(RowTexts().front(), "[..]") << "the root has no parent row";
    EXPECT_TRUE(answers.answers.empty());
}

TEST_F(UIDialogFileTest, OkKeepsTheDialogOnAFolderAndEnterAnswersAFileThoughOkIsReadOnly) {
    Open(true, false, false);
    Select(root + "sub/");
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    // A folder is no valid answer, so the dialog has to stay open and send nothing.
    Press(dialog->m_pOk);
    Frame();
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_FALSE(dialog->closed);

    Select(root + "d.Wav");
    EXPECT_STREQ(dialog->m_pNameEdit->GetValueText().c_str(), "d.Wav");
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    // Emptying the edit makes Ok read-only but leaves the row selected, and Enter on the list then
    // answers with that row.
    dialog->m_pNameEdit->SetValueFromString(String());
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    Enter();
    // This second Enter comes before a tick could close the window and must not add another
    // answer.
    Enter();
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:" + root + "d.Wav"}));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Settle();
}

TEST_F(UIDialogFileTest, NameEditAnswersTheCurrentFolderPlusItsText) {
    Open(true, false, false);
    // No such file exists in the tree: the edit may name a new file, and the answer is simply the
    // current folder followed by the text.
    dialog->m_pNameEdit->SetValueFromString(String("new.wav"));
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    Press(dialog->m_pOk);
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:" + root + "new.wav"}));
    Settle();
}

TEST_F(UIDialogFileTest, InitialFilePathOpensItsFolderWithItsRowSelected) {
    // One path is absolute with a backslash, the other is relative to the start folder. Both have
    // to end up as the same row key, root + "sub/x.wav".
    for (const std::string& initial : {root + "sub\\x.wav", std::string("sub/x.wav")}) {
        SCOPED_TRACE(initial);
        Open(true, false, false, initial);
        EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root + "sub/");
        EXPECT_EQ(Selected(), root + "sub/x.wav");
        EXPECT_FALSE(dialog->m_pOk->readOnly);
        EXPECT_STREQ(dialog->m_pNameEdit->GetValueText().c_str(), "x.wav");
        Press(dialog->m_pCancel);
        Settle();
    }
    // A path that names no listed file only opens its folder.
    Open(false, false, false, root + "sub/none.wav");
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root + "sub/");
    // With no matching row, the selection falls back to the parent as in any newly opened folder.
    EXPECT_EQ(Selected(), root);
}

TEST_F(UIDialogFileTest, RestrictionKeepsTheRootAndAnswersRelativePaths) {
    Open(true, true, true);
    ASSERT_EQ(RowTexts().front(), "[..]") << "the start folder's parent row is still listed";
    // The parent row is selected by default, so this Enter tries to leave the root.
    Enter();
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root) << "but it leads nowhere";
    // The limit also holds for a direct call, not only for moves made through the list.
    dialog->ChangeFolder(String("/tmp/"));
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root);
    // The combo box offers only the root here, where an unrestricted dialog lists the chain down
    // from "/".
    ASSERT_EQ(dialog->m_pDrives->rows.Count(), 1u);
    EXPECT_EQ(std::string(dialog->m_pDrives->rows[0].key.c_str()), root);

    Select(root + "sub/");
    Enter();
    Select(root + "sub/x.wav");
    Press(dialog->m_pOk);
    // The root is cut from the front of the full path, which leaves "sub/x.wav".
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:sub/x.wav"}));
    Settle();
}

TEST_F(UIDialogFileTest, RestrictedNameEditTakesOnlyPlainFileNames) {
    Open(true, true, true);
    // A valid file row is selected first, so a refused name must also keep Enter from answering
    // with that row.
    Select(root + "a.wav");
    // Covers both kinds of slash, an absolute path and a bare "..", all of which could lead out of
    // the current folder.
    for (const char* refused : {"../x.wav", "sub/x.wav", "..", "/etc/passwd", "a\\b.wav"}) {
        SCOPED_TRACE(refused);
        dialog->m_pNameEdit->SetValueFromString(String(refused));
        EXPECT_TRUE(dialog->m_pOk->readOnly);
        Enter();
        Press(dialog->m_pOk);
        EXPECT_TRUE(answers.answers.empty());
    }
    dialog->m_pNameEdit->SetValueFromString(String("new.wav"));
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    Enter();
    // The typed name wins over the row "a.wav" that was selected at the start.
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:new.wav"}));
    Settle();
}

TEST_F(UIDialogFileTest, RelativeBaseGoesOnlyFromTheFront) {
    // A folder below the root whose own path repeats the root's text.
    const std::string nested = root + "a" + root;
    fs::create_directories(nested);
    std::ofstream(nested + "f.wav") << "x";
    Open(false, true, true);
    dialog->ChangeFolder(String(nested.c_str()));
    Select(nested + "f.wav");
    Press(dialog->m_pOk);
    // With "/tmp/x/" as root the file is "/tmp/x/a/tmp/x/f.wav". Cutting the root once from the
    // front gives "a/tmp/x/f.wav"; cutting each occurrence would give "af.wav".
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"3:a" + root + "f.wav"}));
    Settle();
}

TEST_F(UIDialogFileTest, UnreadableFolderListsOnlyTheParent) {
    Open(false, false, false);
    // The folder does not exist and the path has no closing slash. The dialog still moves there
    // and adds the slash, and the parent row remains as the way back.
    dialog->ChangeFolder(String((root + "missing").c_str()));
    EXPECT_EQ(std::string(dialog->m_sFolder.c_str()), root + "missing/");
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"[..]"}));
    EXPECT_EQ(Selected(), root);
}

TEST_F(UIDialogFileTest, ClearedWindowCountsOutOnceAndTheOwnerComesBack) {
    Open(false, false, false);
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), static_cast<CUIWindow*>(dialog.Get()));
    // Keeps the object alive after the close, so a second ClearContent() can show that the count
    // falls only once.
    Ptr<CUIDialogFile> kept = dialog;
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(dialog.Get()));
    dialog.Release();
    Frame();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    EXPECT_TRUE(window->focused);
    kept->ClearContent();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    kept.Release();
    Frame();
    // A window closed through the forms manager sends no answer, not even a cancel.
    EXPECT_TRUE(answers.answers.empty());
    EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);

    // Without an observer Ok only closes.
    dialog = CUIDialogFile::Create(false, false, false, nullptr, Ptr<CUIWindow>(), String(), String("*.wav"),
                                   String(root.c_str()));
    Frame();
    Select(root + "a.wav");
    // A file is selected, so this Ok is accepted and has to close the dialog with no observer to
    // tell.
    Press(dialog->m_pOk);
    Settle();
}

}  // namespace UIDialogFileTestLocal
