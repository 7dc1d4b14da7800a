// Tests of the sound chooser: titles and lists by kind from a sound engine over the null output, its size
// and sorted tree, which rows Ok accepts, the three answers, and the open count when its window is cleared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "core/FileSystem.h"
#include "platform/audio/NullOutput.h"
#include "sound/SoundEngine.h"
#include "ui/controls/UIDialogChooseSound.h"

namespace UIDialogChooseSoundTestLocal {

// Events listed as "chooser/<groups>/<event>", two presets.
constexpr const char* kChooserProject = R"(<soundproject format="1" name="chooser">
<reverb name="hall"/>
<reverb name="cave"/>
<group name="ui"><event name="zeta"/><event name="alpha"/></group>
<event name="bang"/>
</soundproject>)";

// Keeps both kinds of answer in one list, so a comparison checks their order and number too. With
// tag 5, a cleared choice reads "5:chosen:" and a cancelled one "5:cancelled".
class CSoundAnswers : public CUIDialogObserver {
public:
    void OnSoundChosen(int tag, String name) override {
        answers.push_back(std::to_string(tag) + ":chosen:" + name.c_str());
    }
    void OnDialogCancelled(int tag) override { answers.push_back(std::to_string(tag) + ":cancelled"); }
    std::vector<std::string> answers;
};

class UIDialogChooseSoundTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        // Both counters are global and already include the base fixture's window, so the tests
        // compare against these starting values and not against zero.
        openBefore = CUIDialog::s_nOpenDialogs;
        liveBefore = CUIItem::GetLiveItemCount();
    }
    void TearDown() override {
        // Only tests that called StartSound() have an engine. The global pointer is cleared before
        // the engine is destroyed, and the engine goes before the file system it was started with.
        if (engine) {
            g_soundEngine = nullptr;
            engine.reset();
            g_fileSystem = savedFileSystem;
            files.reset();
            audio::ResetNullDrivers();
            unsetenv("IQ_AUDIO");
        }
        UIControlsFixture::TearDown();
    }
    void StartSound() {
        // Must be set before Init(), so that the engine comes up on the null output and needs no
        // sound device.
        setenv("IQ_AUDIO", "null", 1);
        audio::ResetNullDrivers();
        files = std::make_unique<CFileSystem>(String("/nonexistent-chooser-test"), String(""));
        savedFileSystem = g_fileSystem;
        g_fileSystem = files.get();
        const std::string project = kChooserProject;
        // The project is registered in memory before the engine starts, so the names depend on no
        // file on disk.
        ASSERT_TRUE(files->RegisterMemoryFile(String("data/sound/global.fev"), project.data(), int(project.size())));
        engine = std::make_unique<CSoundEngine>();
        g_soundEngine = engine.get();
        ASSERT_TRUE(engine->Init());
    }
    // The tag is set after Create() and marks every later answer with "5:". One tick then runs
    // before the test touches the dialog.
    Ptr<CUIDialogChooseSound> Open(int kind) {
        Ptr<CUIDialogChooseSound> dialog = CUIDialogChooseSound::Create(kind, &answers, window);
        dialog->m_nTag = 5;
        Frame();
        return dialog;
    }
    // Selects a row as a click on its label would.
    static void Select(CUIDialogChooseSound& dialog, const char* path) {
        // Goes from path to row id to the row's label, then reports that label as focused straight
        // to the tree. Groups have entries in m_PathRows too, so they can be selected the same way
        // as sounds.
        const int32_t* id = dialog.m_PathRows.FindValue(String(path));
        ASSERT_NE(id, nullptr) << path;
        const CUIContainerTree::CRow* row = dialog.m_pTree->rows.FindValue(*id);
        ASSERT_TRUE(row && row->label) << path;
        dialog.m_pTree->OnItemFocused(Ptr<CUIItem>(static_cast<CUIItem*>(row->label.Get())));
    }
    // Calls the dialog's handler directly, as if the button had notified it. The button's
    // read-only state is not consulted, so the dialog itself has to refuse an Ok that is not
    // allowed.
    static void Press(CUIDialogChooseSound& dialog, const Ptr<CUIControlButton>& button) {
        dialog.OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())));
    }
    // Releases the caller's own Ptr, since a remaining reference would keep the live count up. Two
    // ticks are run because Frame() flushes the release list before the forms manager's update:
    // what the first update lets go is freed by the second flush. Other Ptrs to the dialog or its
    // buttons must be released before the call.
    void Settle(Ptr<CUIDialogChooseSound>& dialog) {
        dialog.Release();
        Frame();
        Frame();
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
        EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);
    }

    std::unique_ptr<CFileSystem> files;
    CFileSystem* savedFileSystem = nullptr;
    std::unique_ptr<CSoundEngine> engine;
    CSoundAnswers answers;
    int32_t openBefore = 0;
    int32_t liveBefore = 0;
};

TEST_F(UIDialogChooseSoundTest, KindsGiveTitlesAndNames) {
    StartSound();
    struct CCase {
        int kind;
        const char* title;
        std::vector<std::string> names;
    };
    // The names stay in project order, zeta before alpha, because sorting is left to the tree. An
    // unknown kind such as 7 still opens a dialog, with no title and no names.
    const CCase cases[] = {
        {0, "Choose sound", {"chooser/ui/zeta", "chooser/ui/alpha", "chooser/bang"}},
        {1, "Choose reverb", {"hall", "cave"}},
        {7, "", {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.kind);
        Ptr<CUIDialogChooseSound> dialog = Open(c.kind);
        EXPECT_STREQ(dialog->title.c_str(), c.title);
        std::vector<std::string> names;
        for (const String& name : dialog->m_Names) {
            names.push_back(name.c_str());
        }
        EXPECT_EQ(names, c.names);
        // Three sounds make five rows: "chooser", "chooser/ui", its two leaves and "chooser/bang".
        // Reverb names have no groups, so two names make two rows.
        EXPECT_EQ(dialog->m_pTree->rows.Count(), c.kind == 0 ? 5u : c.names.size());
        EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore + 1);
        EXPECT_TRUE(dialog->modal);
        EXPECT_EQ(dialog->styleFlags & (UIWS_MINIMIZE | UIWS_CLOSE), 0u);
        EXPECT_EQ(dialog->fixedSize.x, 300.0f);
        EXPECT_EQ(dialog->fixedSize.y, 500.0f);
        Press(*dialog, dialog->m_pCancel);
        Settle(dialog);
    }
}

TEST_F(UIDialogChooseSoundTest, WithoutASoundEngineTheTreeIsEmpty) {
    Ptr<CUIDialogChooseSound> dialog = Open(0);
    EXPECT_STREQ(dialog->title.c_str(), "Choose sound");
    EXPECT_TRUE(dialog->m_Names.IsEmpty());
    EXPECT_EQ(dialog->m_pTree->rows.Count(), 0u);
    // Ok without a selection must neither answer nor close, so the dialog is still there for
    // Cancel.
    Press(*dialog, dialog->m_pOk);
    EXPECT_TRUE(answers.answers.empty()) << "Ok without a selection sends nothing";
    Frame();
    EXPECT_FALSE(dialog->closed);
    Press(*dialog, dialog->m_pCancel);
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"5:cancelled"}));
    Settle(dialog);
}

TEST_F(UIDialogChooseSoundTest, OneGroupRowHoldsItsSortedLeavesAndOnlyLeavesAreAccepted) {
    StartSound();
    Ptr<CUIDialogChooseSound> dialog = Open(0);
    const int32_t group = *dialog->m_PathRows.FindValue(String("chooser/ui"));
    const CUIContainerTree::CRow* groupRow = dialog->m_pTree->rows.FindValue(group);
    ASSERT_NE(groupRow, nullptr);
    // Both events under "ui" hang below one group row, so the group is not created again for the
    // second one.
    ASSERT_EQ(groupRow->children.Count(), 2u);
    EXPECT_EQ(dialog->m_pTree->sortDirection, 1);
    EXPECT_EQ(dialog->m_pTree->sortColumn, 0);

    // Expanded, the rows show sorted by name: the leaves under the group read alpha, zeta.
    dialog->m_pTree->ExpandRow(group);
    // The grid rows are compared only after a tick has followed the expansion.
    Frame();
    const CUIContainerTree::CRow* alpha =
        dialog->m_pTree->rows.FindValue(*dialog->m_PathRows.FindValue(String("chooser/ui/alpha")));
    const CUIContainerTree::CRow* zeta =
        dialog->m_pTree->rows.FindValue(*dialog->m_PathRows.FindValue(String("chooser/ui/zeta")));
    ASSERT_TRUE(alpha && zeta);
    // The project lists zeta first, so alpha can stand above it only through sorting.
    EXPECT_LT(alpha->gridRow, zeta->gridRow);

    // Alternates groups and leaves, so Ok has to change in both directions and cannot keep the
    // state of an earlier selection.
    Select(*dialog, "chooser/ui");
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    Select(*dialog, "chooser/ui/zeta");
    EXPECT_FALSE(dialog->m_pOk->readOnly);
    Select(*dialog, "chooser");
    EXPECT_TRUE(dialog->m_pOk->readOnly);
    Select(*dialog, "chooser/bang");
    EXPECT_FALSE(dialog->m_pOk->readOnly);

    Press(*dialog, dialog->m_pOk);
    // Comes before any tick could close the window, so the dialog itself has to drop a second
    // answer.
    Press(*dialog, dialog->m_pClear);
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"5:chosen:chooser/bang"})) << "one answer only";
    // The open count falls with the answer and does not wait for the window to close.
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Settle(dialog);
}

// Clear is reported as a choice with an empty name, not as a cancel, and needs neither a selection
// nor a running engine.
TEST_F(UIDialogChooseSoundTest, ClearAnswersAnEmptyNameAndTheOwnerComesBack) {
    window->SetActive(true, true);
    Ptr<CUIDialogChooseSound> dialog = Open(1);
    EXPECT_EQ(GetUIFormsManager().GetActiveWindow().Get(), static_cast<CUIWindow*>(dialog.Get()));
    Press(*dialog, dialog->m_pClear);
    EXPECT_EQ(answers.answers, (std::vector<std::string>{"5:chosen:"}));
    Settle(dialog);
    EXPECT_TRUE(window->focused);
}

TEST_F(UIDialogChooseSoundTest, ClearedWindowCountsOutOnceAndAnswersNothingLater) {
    Ptr<CUIDialogChooseSound> dialog = Open(0);
    // A second reference keeps the dialog object alive after its window has closed, so late calls
    // on it can be tried.
    Ptr<CUIDialogChooseSound> kept = dialog;
    CUIFormsManager::CloseWindowLater(Ptr<CUIWindow>(dialog.Get()));
    dialog.Release();
    Frame();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore) << "a surviving Ptr holds no menu back";
    EXPECT_TRUE(kept->closed);
    // Clearing again must not lower the count a second time.
    kept->ClearContent();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    Press(*kept, kept->m_pCancel);
    EXPECT_TRUE(answers.answers.empty());
    kept.Release();
    Frame();
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, openBefore);
    // The items are gone only now that the last Ptr has been released.
    EXPECT_EQ(CUIItem::GetLiveItemCount(), liveBefore);
}

// Neither an observer nor an owner window is given, so each button has to work with both missing.
TEST_F(UIDialogChooseSoundTest, ObserverlessChooserStillClosesOnEachButton) {
    for (int button = 0; button < 3; ++button) {
        Ptr<CUIDialogChooseSound> dialog = CUIDialogChooseSound::Create(1, nullptr, Ptr<CUIWindow>());
        Frame();
        Ptr<CUIControlButton> buttons[3] = {dialog->m_pOk, dialog->m_pClear, dialog->m_pCancel};
        if (button == 0) {
            // Ok needs a selection; without rows there is none, so Ok leaves it open.
            Press(*dialog, buttons[0]);
            Frame();
            EXPECT_FALSE(dialog->closed);
            Press(*dialog, buttons[2]);
        } else {
            Press(*dialog, buttons[button]);
        }
        // These copies would keep the buttons alive and make the live count in Settle() fail.
        buttons[0].Release();
        buttons[1].Release();
        buttons[2].Release();
        Settle(dialog);
    }
}

}  // namespace UIDialogChooseSoundTestLocal
