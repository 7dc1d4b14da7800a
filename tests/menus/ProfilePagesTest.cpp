// The profile pages: the change profile page (its list, switching, the name dialog, deleting) and the profile
// statistics page (its buttons, the two views and their values), over a scripted save system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuChangeProfile.h"
#include "menus/GameMenuProfile.h"
#include "menus/MenuProfileCalls.h"
#include "render/scene/Draw2DRecorder.h"
#include "saves/SaveSystem.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlListBox.h"
#include "ui/controls/UIDialogValue.h"

namespace ProfilePagesTestLocal {

// One folder of the pretend save directory. The steam flag becomes the third field of the row
// Enumerate hands out, and from there it decides a row's note and whether the page counts a Steam
// profile.
struct CProfileFolder {
    std::string name;
    bool steam = false;
};

// The scripted save system: the profile folders, what the pages asked and how it answers.
struct CSaveSystemScript {
    // Both the answer of Enumerate and the target of Create and Delete, so a page that enumerates
    // again after a call sees what that call changed.
    std::vector<CProfileFolder> folders;
    // One string per request, in the order received. The opening helpers clear it, which lets the
    // tests compare the whole log with exactly what one action caused.
    std::vector<std::string> calls;
    // Compared letter for letter with the name Load receives, so an entry must be written in the
    // case in which the page passes it.
    std::vector<std::string> refusedLoads;
    bool createAnswer = true;
    bool deleteAnswer = true;
    // Not owned. Null makes Collect hand out an empty set; SetStats points it at the fixture's
    // m_stats, and the fresh script assigned in SetUp drops a pointer left by an earlier test.
    CSaveSystem::CProfileStats* stats = nullptr;
};
CSaveSystemScript g_saves;

// Fills the list in folder order, unsorted and with the names as they are, so that the sorting and
// capitals seen in the rows must come from the page. The list is cleared first because it may hold
// rows from an earlier call.
void Enumerate(TProfileList& list) {
    g_saves.calls.push_back("enumerate");
    list.Clear();
    for (const CProfileFolder& folder : g_saves.folders) {
        StringPairWithIndex entry;
        // The first field is the path and the second the bare name: folder bob gives profiles\bob
        // and bob. The tests find the bare name as the row's key.
        entry.first = String(("profiles\\" + folder.name).c_str());
        entry.second = String(folder.name.c_str());
        entry.third = folder.steam ? 1 : 0;
        list.Add(entry);
    }
}
// Logs before answering, so a refused request shows too. It leaves the active profile name alone;
// a change of that name after creating would therefore come from the page.
bool Create(const String& name, bool steam) {
    g_saves.calls.push_back(std::string("create ") + name.c_str() + (steam ? " steam" : " local"));
    if (g_saves.createAnswer) g_saves.folders.push_back({name.c_str(), steam});
    return g_saves.createAnswer;
}
// Stands in for switching profiles by writing the name into the global save system, where the page
// and the tests read it. The reapply flag has no effect here beyond its word in the log.
bool Load(const String& name, bool reapply) {
    g_saves.calls.push_back(std::string("load ") + name.c_str() + (reapply ? " reapply" : ""));
    const auto& refused = g_saves.refusedLoads;
    // Returns before the name is written, so a refused load leaves the earlier profile name in
    // place.
    if (std::find(refused.begin(), refused.end(), name.c_str()) != refused.end()) return false;
    g_saveSystem.profileName = name;
    return true;
}
// Removes the folders with exactly this name and also answers true when none matched. A refusal
// returns before the folders are touched, so a later Enumerate would still list the profile.
bool Delete(const String& name) {
    g_saves.calls.push_back(std::string("delete ") + name.c_str());
    if (!g_saves.deleteAnswer) return false;
    auto& folders = g_saves.folders;
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&name](const CProfileFolder& f) { return f.name == name.c_str(); }),
                  folders.end());
    return true;
}
void Collect(CSaveSystem::CProfileStats& stats) {
    g_saves.calls.push_back("collect");
    // Logged with the scripts' calls too, so its order with UpdateProfile shows.
    ScriptApiTestSupport::Run("::Log(\"collect\", [])", "menu_test.nut");
    stats.Clear();
    // With nothing scripted the set stays empty, and the page still has to build its full number
    // of value cells from it.
    if (!g_saves.stats) return;
    for (TTreeIterator<CSaveSystem::CProfileStats> it(*g_saves.stats); !it.IsEnd(); it.Advance()) {
        // Get is written through: the set was just cleared, so each key is added here and then
        // given the scripted value.
        stats.Get(it->key) = it->value;
    }
}

// Script state the pages read. The string lookup returns the key itself when there is no text for
// it, which is why most expected captions are raw UI_ names. The maxima 12, 30 and 900 reappear
// after the slash in the basic view, and LevelPoints(i) gives 100 + i so that a value tells which
// level it belongs to.
const char* const kTexts = R"(
    ::texts <- {
        UI_profile_default_name = "Player"
        UI_profile_allowed_chars = "ABCdef"
        UI_info_profile_change_error = "Cannot switch to %s"
        UI_info_profile_exists = "%s exists"
        UI_info_profile_create_error = "Cannot create %s"
        UI_info_profile_delete_error = "Cannot delete %s"
        UI_time_format = "%d:%02d:%02d"
        UI_prefix_profile = ""
        UI_prefix_profile_local = "Local: "
    }
    q_World.qm_User.qm_Profile <- {
        SecretsMax = function() { return 12 }
        AchievementsMax = function() { return 30 }
        AchievementsPointsMax = function() { return 900 }
        LevelPoints = function(i) { return 100 + i }
    }
    q_StringTable <- { Get = function(key) { return key in ::texts ? ::texts[key] : key } }
)";

}  // namespace ProfilePagesTestLocal

namespace {

using Calls = std::vector<std::string>;
using ProfilePagesTestLocal::g_saves;

// Joins the menu fixture to the scripted save system. The script, the save system's profile name
// and the Steam setting are globals that outlive a test, so SetUp replaces the script, TearDown
// resets the setting, and each test that depends on the active name sets it before opening a page.
class ProfilePagesTest : public MenuTestSupport::MenuFixture {
protected:
    // The base fixture comes first because the script run needs its environment, and the texts and
    // profile limits are in place before the menus are initialised. The callbacks are installed
    // last, over a script that is already fresh.
    void SetUp() override {
        MenuFixture::SetUp();
        GetSystem().m_initState = 5;
        ASSERT_TRUE(Run(ProfilePagesTestLocal::kTexts));
        InitMenus();
        Run("::hidden = true");
        // Assigning a whole new script resets the folders, log, refusals, answers and statistics
        // pointer together, so a field added to the struct is reset here as well.
        g_saves = ProfilePagesTestLocal::CSaveSystemScript();
        CMenuProfileCalls calls;
        calls.createProfile = &ProfilePagesTestLocal::Create;
        calls.loadProfile = &ProfilePagesTestLocal::Load;
        calls.enumerateProfiles = &ProfilePagesTestLocal::Enumerate;
        calls.deleteProfile = &ProfilePagesTestLocal::Delete;
        calls.collectProfileStats = &ProfilePagesTestLocal::Collect;
        SetMenuProfileCalls(&calls);
    }
    // Uninstalls the callbacks and closes open dialogs while the menus still exist; the base
    // fixture goes down after that, and fonts and textures are released at the very end.
    void TearDown() override {
        SetMenuProfileCalls(nullptr);
        s_use_steam.SetInt(0);
        CloseDialogs();
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
        ReleaseFontsAndTextures();
    }

    // Starts the last name of the stack, which must not be empty, and returns the current window
    // as the wanted page type. The result is null when another kind of window is current, so
    // callers check it. The menu calls made while opening are thrown away; a test that wants to
    // see them has to use StartAndShow itself.
    template <class Page>
    Page* Open(const std::vector<std::string>& stack, int32_t parameter = 0) {
        SetStack(stack);
        EXPECT_TRUE(StartAndShow(stack.back().c_str(), parameter));
        TakeCalls();
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // A change profile page over the folders, with the profile of that name active.
    CGameMenuChangeProfile* OpenChange(const std::vector<ProfilePagesTestLocal::CProfileFolder>& folders,
                                       const char* active) {
        // Folders and active name have to be set before the page opens, since the rows and the
        // selection are built from them at that point.
        g_saves.folders = folders;
        g_saveSystem.profileName = String(active);
        auto* page = Open<CGameMenuChangeProfile>({"main", "profile", "profile_change"});
        // Drops the requests made by the opening itself, so later comparisons start from an empty
        // log.
        g_saves.calls.clear();
        return page;
    }
    static Ptr<CUIItem> Item(CUIControl* control) { return Ptr<CUIItem>(static_cast<CUIItem*>(control)); }
    // Finds the open value dialogs by walking the manager's windows. One that is already marked
    // closed but still in the set is skipped, so the result counts what the player could still
    // answer.
    static std::vector<Ptr<CUIDialogValue>> ValueDialogs() {
        std::vector<Ptr<CUIDialogValue>> found;
        CUIFormsManager& forms = GetUIFormsManager();
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
            if (auto* dialog = dynamic_cast<CUIDialogValue*>((*it).Get()); dialog && !dialog->m_bClosed) {
                found.push_back(Ptr<CUIDialogValue>(dialog));
            }
        }
        return found;
    }
    static void CloseDialogs() {
        // The loop runs over a separate list of pointers, so closing a dialog may change the
        // manager's window set without disturbing the walk.
        for (const Ptr<CUIDialogValue>& dialog : ValueDialogs()) dialog->ClearContent();
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
    }
    // The texts of the open questions, with their tags.
    static std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const Ptr<CUIDialogQuestion>& question : Questions()) {
            // Gives for example "101 Cannot switch to carl". The tag tells the dialogs apart: 100
            // is the delete question, 101 a failed switch, and -1 the messages for an existing
            // name, a failed create and a failed delete.
            texts.push_back(std::to_string(question->m_nTag) + " " +
                            (question->m_pLabel ? question->m_pLabel->GetValueText().c_str() : ""));
        }
        return texts;
    }
    static std::vector<std::string> Rows(const CGameMenuChangeProfile& page) {
        std::vector<std::string> rows;
        for (const TUIListRow& row : page.GetList()->rows) {
            // Key, shown name and note in one string, such as bob=Bob[UI_profile_info_local].
            // Empty brackets mean the row has no note.
            rows.push_back(std::string(row.key.c_str()) + "=" + row.value.c_str() + "[" +
                           page.GetList()->GetItemInfo(row.key).c_str() + "]");
        }
        return rows;
    }
    // The list's value is the key of the selected row, so this compares with folder names such as
    // bob and not with the shown Bob. It is empty when no row is selected.
    static std::string Selected(const CGameMenuChangeProfile& page) { return page.GetList()->GetValueText().c_str(); }
    // Set active, delete: 'r' read-only, 'w' writable.
    static std::string ButtonStates(const CGameMenuChangeProfile& page) {
        return std::string(page.GetSetActiveButton()->readOnly ? "r" : "w") +
               (page.GetDeleteButton()->readOnly ? "r" : "w");
    }
    // Calls the page's handler directly, without mouse or keyboard. It does not look at the
    // button's read-only state, which the tests check separately through ButtonStates.
    static void Click(CGameMenuChangeProfile& page, const Ptr<CUIControlButton>& button) {
        page.OnItemActivated(Item(button.Get()));
    }
    // The name dialog the create button opened.
    CUIDialogValue* OpenNameDialog(CGameMenuChangeProfile& page) {
        Click(page, page.GetCreateButton());
        const std::vector<Ptr<CUIDialogValue>> dialogs = ValueDialogs();
        // Expects exactly one open value dialog, so a dialog from an earlier step must be closed
        // before this is called again. The checks are non-fatal because a function returning a
        // value cannot use ASSERT; callers test the pointer.
        EXPECT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs.empty() ? nullptr : dialogs[0].Get(), page.GetNameDialog().Get());
        return dialogs.empty() ? nullptr : dialogs[0].Get();
    }

    // --- Statistics page
    CGameMenuProfile* OpenStats(const std::vector<std::string>& stack, int32_t argument = 0) {
        // The page collects its statistics while opening, so SetStats has to come before this
        // call. That first collect is cleared from the log below, which leaves just the later ones
        // to compare.
        auto* page = Open<CGameMenuProfile>(stack, argument);
        g_saves.calls.clear();
        return page;
    }
    // The item in the grid's cell; null when the cell is empty.
    static CUIItem* CellAt(const Ptr<CUIContainerGrid>& grid, int32_t row, int32_t column) {
        return CellAt(grid.Get(), row, column);
    }
    // The grid maps items to positions, so finding an item by position needs a scan. A null or
    // non-grid argument gives null, which lets calls be nested for a grid inside a grid. An item
    // spanning several columns is found at its stored column alone: the total, two columns wide,
    // answers to column 0.
    static CUIItem* CellAt(CUIItem* gridItem, int32_t row, int32_t column) {
        auto* grid = dynamic_cast<CUIContainerGrid*>(gridItem);
        if (!grid) return nullptr;
        for (TTreeIterator<CUIContainerGrid::TCellMap> it(grid->cells); !it.IsEnd(); it.Advance()) {
            if (it->value.row == row && it->value.column == column) return it->key.Get();
        }
        return nullptr;
    }
    // The reverse of CellAt: from an item to its position, span and name. Null comes back for
    // something that is not a grid and for a null item, so the result of a failed CellAt can be
    // passed straight in.
    static const CUIContainerGrid::CChildExtraInfo* CellInfo(CUIItem* gridItem, CUIItem* item) {
        auto* grid = dynamic_cast<CUIContainerGrid*>(gridItem);
        return grid && item ? grid->cells.FindValue(Ptr<CUIItem>(item)) : nullptr;
    }
    // The marker separates a missing item from a control whose text is empty; without it both
    // would read as an empty string.
    static std::string Text(CUIItem* item) {
        auto* control = dynamic_cast<CUIControl*>(item);
        return control ? control->GetValueText().c_str() : "<none>";
    }
    // "caption=value" of every value cell in column 1 (basic view) or 0 (details view) of a sub-grid, by row.
    static std::vector<std::string> ValueCells(CUIItem* grid, int32_t column) {
        std::vector<std::string> found;
        // Rows 0 to 15 are searched, more than the tested grids use: the longest is a campaign
        // with levels in rows 2 to 8. A longer grid would need a higher bound, or its last rows
        // would go unnoticed.
        for (int32_t row = 0; row < 16; ++row) {
            CUIItem* item = CellAt(grid, row, column);
            const CUIContainerGrid::CChildExtraInfo* info = CellInfo(grid, item);
            // Value cells are recognised by their cell name, which also supplies the caption.
            // Headers and other cells without a name are skipped, so the result lists the values
            // from top to bottom.
            if (info && !info->name.IsEmpty()) found.push_back(std::string(info->name.c_str()) + "=" + Text(item));
        }
        return found;
    }
    static std::string ButtonRowTexts(const CGameMenuProfile& page) {
        std::string texts;
        for (int32_t column = 0; column < 4; ++column) {
            CUIItem* item = CellAt(page.GetButtonRow(), 0, column);
            // An empty cell adds nothing, while a control without text adds a pair of empty
            // brackets. The expected strings can thus tell a free place from a blank control that
            // fills it.
            if (item) texts += "[" + Text(item) + "]";
        }
        return texts;
    }
    // Replaces the statistics for the pages opened next; a name left out is absent from the set,
    // not zero.
    void SetStats(std::initializer_list<std::pair<const char*, float>> values) {
        m_stats.Clear();
        for (const auto& value : values) {
            CSaveSystem::CProfileStat& stat = m_stats.Get(String(value.first));
            // Time and names beginning with Dmg count as floats, the rest as integers; rfind with
            // position 0 is a prefix test. A new float statistic with another name has to be added
            // here.
            const bool isFloat = std::string(value.first) == "Time" || std::string(value.first).rfind("Dmg", 0) == 0;
            stat.integer = !isFloat;
            stat.floatValue = value.second;
            // Both number fields are filled whatever the kind, so the integer flag is what tells
            // them apart. The conversion cuts the fraction: 3725.5 becomes 3725.
            stat.intValue = int32_t(value.second);
        }
        g_saves.stats = &m_stats;
    }
    // Lives in the fixture because the script keeps just a pointer to it, and the page may collect
    // again long after SetStats has returned.
    CSaveSystem::CProfileStats m_stats;

    // Types the name and presses Enter.
    void Enter(CUIDialogValue& dialog, const char* name) {
        dialog.GetLineEdit()->SetString(String(name));
        // Ok follows the text when the dialog is drawn.
        Frame();
        // True says that the key was handled, not that the name was accepted: entering a name that
        // already exists passes here too. The outcome is read from the log and the messages.
        EXPECT_TRUE(dialog.OnKey(13, true));
    }
};

// --- Change profile page

TEST_F(ProfilePagesTest, TheListIsSortedCapitalisedAndSelectsTheActiveProfile) {
    // The folders are out of order and in mixed case on purpose. Sorting ignores case, the shown
    // name gets one capital followed by small letters (bOB becomes Bob), and the key keeps the
    // folder's own spelling, since it is what gets passed on to load or delete.
    CGameMenuChangeProfile* page = OpenChange({{"zed"}, {"bOB"}, {"alice"}}, "zed");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_profiles");
    EXPECT_EQ(Rows(*page), (Calls{"alice=Alice[]", "bOB=Bob[]", "zed=Zed[]"}));
    EXPECT_EQ(Selected(*page), "zed");
    // The active profile can be neither activated again nor deleted, so both buttons are locked
    // while its row is selected.
    EXPECT_EQ(ButtonStates(*page), "rr");
    EXPECT_FALSE(page->GetCreateButton()->readOnly);
    const CGameMenu::CItem* back = page->FindEntry(page->GetBackEntry());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->target.c_str(), "__back");

    // A click on another row frees both buttons; back on the active row they are read-only again.
    EXPECT_TRUE(page->GetList()->SelectKey(String("bOB")));
    EXPECT_EQ(ButtonStates(*page), "ww");
    EXPECT_TRUE(page->GetList()->SelectKey(String("zed")));
    EXPECT_EQ(ButtonStates(*page), "rr");
}

TEST_F(ProfilePagesTest, RowNotesFollowTheSteamSetting) {
    // Set before the page opens, because the rows get their notes then. With the setting at 0 the
    // same kind of row has an empty note, as the test above shows.
    s_use_steam.SetInt(1);
    CGameMenuChangeProfile* page = OpenChange({{"bob"}, {"sam", true}}, "bob");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Rows(*page), (Calls{"bob=Bob[UI_profile_info_local]", "sam=Sam[UI_profile_info_steam]"}));
    EXPECT_TRUE(page->HasSteamProfile());

    // The note sits in its row, right of the name, in the read-only colour.
    recorder.Clear();
    // Draws the list alone, 400 wide at the origin, into a recorder that was just cleared. That is
    // why exactly one name and one note are expected, and why the note's right edge can be
    // computed from 400.
    page->GetList()->Draw(0.0f, 0.0f, 400.0f, 200.0f, nullptr);
    std::vector<CDraw2DRecorder::CCall> name, note;
    for (const CDraw2DRecorder::CCall& call : recorder.CallsOf(CDraw2DRecorder::EOp::Text)) {
        if (call.text == "Sam") name.push_back(call);
        if (call.text == "UI_profile_info_steam") note.push_back(call);
    }
    ASSERT_EQ(name.size(), 1u);
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note[0].points[0].y, name[0].points[0].y);
    // Right-aligned: it ends where the row's text area ends (the width less the row spacing).
    EXPECT_GT(note[0].points[0].x, name[0].points[0].x);
    // The text's start plus its width in the recorded font gives its right edge, which has to meet
    // the list's width less rowSpacing.
    EXPECT_FLOAT_EQ(note[0].points[0].x + recorder.GetTextWidth(String(note[0].font.c_str()), note[0].text.c_str()),
                    400.0f - page->GetList()->rowSpacing);
    EXPECT_EQ(note[0].colours[0], page->GetList()->GetSkinValue(g_strSkinPrimaryRO));
}

TEST_F(ProfilePagesTest, SetActiveSwitchesOrGoesBackToThePreviousProfile) {
    CGameMenuChangeProfile* page = OpenChange({{"alice"}, {"bob"}, {"carl"}}, "alice");
    ASSERT_NE(page, nullptr);
    page->GetList()->SelectKey(String("bob"));
    Click(*page, page->GetSetActiveButton());
    EXPECT_EQ(g_saves.calls, (Calls{"load bob reapply"}));
    EXPECT_STREQ(g_saveSystem.GetCurrentProfileName().c_str(), "bob");
    EXPECT_EQ(ButtonStates(*page), "rr");
    EXPECT_TRUE(Messages().empty());

    // Refused: the previous profile is loaded again and selected, and a message names the refused one.
    g_saves.calls.clear();
    g_saves.refusedLoads = {"carl"};
    page->GetList()->SelectKey(String("carl"));
    Click(*page, page->GetSetActiveButton());
    // The scripted refusal leaves bob as the active name, yet the page must still ask for bob
    // again: going back is a real second load, not just a new selection.
    EXPECT_EQ(g_saves.calls, (Calls{"load carl reapply", "load bob reapply"}));
    EXPECT_STREQ(page->GetPreviousProfile().c_str(), "bob");
    EXPECT_EQ(Selected(*page), "bob");
    EXPECT_EQ(ButtonStates(*page), "rr");
    EXPECT_EQ(Messages(), (Calls{"101 Cannot switch to carl"}));
    // The page observes its own message, so pressing the button calls back into it. The check
    // after the press makes sure that this answer does not switch profiles again.
    EXPECT_EQ(Questions()[0]->GetObserver(), static_cast<CUIDialogObserver*>(page));
    Questions()[0]->PressButton(0);
    EXPECT_STREQ(g_saveSystem.GetCurrentProfileName().c_str(), "bob");
}

// With an empty active name there is no previous profile to return to. One load is logged instead
// of two, and the selection ends empty rather than staying on the refused row.
TEST_F(ProfilePagesTest, AFailedSwitchWithoutAnActiveProfileLoadsNothingElse) {
    CGameMenuChangeProfile* page = OpenChange({{"alice"}}, "");
    ASSERT_NE(page, nullptr);
    g_saves.refusedLoads = {"alice"};
    page->GetList()->SelectKey(String("alice"));
    Click(*page, page->GetSetActiveButton());
    EXPECT_EQ(g_saves.calls, (Calls{"load alice reapply"}));
    EXPECT_EQ(Messages(), (Calls{"101 Cannot switch to alice"}));
    EXPECT_EQ(Selected(*page), "");
}

TEST_F(ProfilePagesTest, TheNameDialogsSettings) {
    struct Case {
        std::vector<ProfilePagesTestLocal::CProfileFolder> folders;
        const char* active;
        int32_t steamSetting;
        const char* initial;
        bool cancelReadOnly;
        const char* steamBox;  // "" none, else ticked/unticked and r/w
    };
    // The cases separate two rules. The default name is offered when there are no profiles at all,
    // while Cancel is locked when none is active: the last case has two folders but no active one,
    // so it starts empty and still cannot be cancelled. The box appears with the Steam setting on,
    // ticked and free until a Steam profile exists, then unticked and locked.
    const Case cases[] = {
        {{}, "", 0, "Player", true, ""},
        {{{"bob"}}, "bob", 0, "", false, ""},
        {{{"bob"}}, "bob", 1, "", false, "ticked w"},
        {{{"bob"}, {"sam", true}}, "", 1, "", true, "unticked r"},
    };
    for (const Case& c : cases) {
        s_use_steam.SetInt(c.steamSetting);
        CGameMenuChangeProfile* page = OpenChange(c.folders, c.active);
        ASSERT_NE(page, nullptr);
        CUIDialogValue* dialog = OpenNameDialog(*page);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->m_nTag, 99);
        EXPECT_STREQ(dialog->m_sPrompt.c_str(), "UI_question_profile_name");
        EXPECT_STREQ(dialog->GetLineEdit()->GetValueText().c_str(), c.initial) << c.initial;
        EXPECT_EQ(dialog->m_pCancel->readOnly, c.cancelReadOnly) << c.active;
        EXPECT_STREQ(dialog->m_pCancel->GetValueText().c_str(), "UI_label_cancel");
        EXPECT_EQ(dialog->GetLineEdit()->maxLength, 16);
        // The text table holds ABCdef; the page passes the allowed characters on in lower case.
        EXPECT_STREQ(dialog->GetLineEdit()->allowedChars.c_str(), "abcdef");
        // Ok only with a name.
        EXPECT_EQ(dialog->m_pOk->readOnly, std::string(c.initial).empty());
        const Ptr<CUIControlCheckBox> box = page->GetSteamBox();
        std::string shown;
        if (box) shown = std::string(box->GetBoolValue() ? "ticked " : "unticked ") + (box->readOnly ? "r" : "w");
        EXPECT_EQ(shown, c.steamBox) << c.steamSetting;
        // Closed before the next round, because OpenNameDialog expects to find a single value
        // dialog.
        dialog->ClearContent();
        page->Close();
    }
}

TEST_F(ProfilePagesTest, CreatingAddsASortedRowWithoutActivatingIt) {
    CGameMenuChangeProfile* page = OpenChange({{"bob"}, {"dora"}}, "bob");
    ASSERT_NE(page, nullptr);

    // A name that exists in any letter case is refused, and the dialog stays for another.
    CUIDialogValue* dialog = OpenNameDialog(*page);
    ASSERT_NE(dialog, nullptr);
    // The folder is dora, so the comparison has to ignore case. No create request may go out, and
    // the message repeats the name as it was typed.
    Enter(*dialog, "DoRa");
    EXPECT_EQ(g_saves.calls, Calls{});
    EXPECT_EQ(Messages(), (Calls{"-1 DoRa exists"}));
    EXPECT_EQ(page->GetNameDialog().Get(), dialog);
    Questions()[0]->PressButton(0);
    Frame();

    Enter(*dialog, "Cleo");
    // The typed Cleo goes to the save system in lower case, and its capital returns just for
    // display. The log holds no enumerate, so the page adds the new row itself instead of reading
    // the folders again.
    EXPECT_EQ(g_saves.calls, (Calls{"create cleo local"}));
    EXPECT_EQ(Rows(*page), (Calls{"bob=Bob[]", "cleo=Cleo[]", "dora=Dora[]"}));
    EXPECT_EQ(Selected(*page), "cleo");
    EXPECT_STREQ(g_saveSystem.GetCurrentProfileName().c_str(), "bob");
    // The new row is selected but bob is still active, so both buttons are free.
    EXPECT_EQ(ButtonStates(*page), "ww");
    EXPECT_FALSE(page->GetNameDialog());
    Frame();
    EXPECT_TRUE(ValueDialogs().empty());

    // A refused create closes the dialog and changes nothing.
    g_saves.calls.clear();
    g_saves.createAnswer = false;
    dialog = OpenNameDialog(*page);
    ASSERT_NE(dialog, nullptr);
    Enter(*dialog, "Eve");
    // The request carries the lower-case name while the message keeps the typed Eve. Unlike the
    // refusal of an existing name, which happens before any request, this one comes from the save
    // system and ends the dialog.
    EXPECT_EQ(g_saves.calls, (Calls{"create eve local"}));
    EXPECT_EQ(Messages(), (Calls{"-1 Cannot create Eve"}));
    EXPECT_EQ(Rows(*page).size(), 3u);
    EXPECT_FALSE(page->GetNameDialog());
    EXPECT_TRUE(ValueDialogs().empty());
}

TEST_F(ProfilePagesTest, ASteamProfileIsOfferedOnce) {
    s_use_steam.SetInt(1);
    CGameMenuChangeProfile* page = OpenChange({{"bob"}}, "bob");
    ASSERT_NE(page, nullptr);
    CUIDialogValue* dialog = OpenNameDialog(*page);
    ASSERT_NE(dialog, nullptr);
    Enter(*dialog, "sam");
    // The box starts ticked when no Steam profile exists, so pressing Enter without touching it
    // creates a Steam profile.
    EXPECT_EQ(g_saves.calls, (Calls{"create sam steam"}));
    EXPECT_EQ(Rows(*page), (Calls{"bob=Bob[UI_profile_info_local]", "sam=Sam[UI_profile_info_steam]"}));
    EXPECT_TRUE(page->HasSteamProfile());
    Frame();
    g_saves.calls.clear();
    dialog = OpenNameDialog(*page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(page->GetSteamBox());
    // The second dialog sees the Steam profile added a moment ago, although the page was not
    // reopened. The box is now unticked and locked, so tom is created as a local profile.
    EXPECT_FALSE(page->GetSteamBox()->GetBoolValue());
    EXPECT_TRUE(page->GetSteamBox()->readOnly);
    Enter(*dialog, "tom");
    EXPECT_EQ(g_saves.calls, (Calls{"create tom local"}));
}

TEST_F(ProfilePagesTest, CancellingTheNameDialogLetsGoOfIt) {
    CGameMenuChangeProfile* page = OpenChange({{"bob"}}, "bob");
    ASSERT_NE(page, nullptr);
    CUIDialogValue* dialog = OpenNameDialog(*page);
    ASSERT_NE(dialog, nullptr);
    // Key 27 is Escape. Cancelling is possible here because bob is active; the page must drop its
    // reference to the dialog and send no request.
    EXPECT_TRUE(dialog->OnKey(27, true));
    EXPECT_FALSE(page->GetNameDialog());
    EXPECT_EQ(g_saves.calls, Calls{});
}

TEST_F(ProfilePagesTest, DeletingAsksFirstAndRefreshesTheList) {
    CGameMenuChangeProfile* page = OpenChange({{"alice"}, {"bob"}}, "alice");
    ASSERT_NE(page, nullptr);
    page->GetList()->SelectKey(String("bob"));

    Click(*page, page->GetDeleteButton());
    ASSERT_EQ(Messages(), (Calls{"100 UI_question_delete_profile"}));
    EXPECT_STREQ(Questions()[0]->m_pButtons[0]->GetValueText().c_str(), "UI_label_ok");
    EXPECT_STREQ(Questions()[0]->m_pButtons[1]->GetValueText().c_str(), "UI_label_cancel");
    // Button 0 confirms and button 1 cancels. The delete request may go out after a confirmation
    // and not on the click that opens the question.
    Questions()[0]->PressButton(1);
    EXPECT_EQ(g_saves.calls, Calls{});
    Frame();

    // Refused: a message names it and the list stays.
    g_saves.deleteAnswer = false;
    Click(*page, page->GetDeleteButton());
    Questions()[0]->PressButton(0);
    // No enumerate follows a refused delete, so the two rows are the ones already shown.
    EXPECT_EQ(g_saves.calls, (Calls{"delete bob"}));
    EXPECT_EQ(Messages(), (Calls{"-1 Cannot delete bob"}));
    EXPECT_EQ(Rows(*page).size(), 2u);
    Questions()[0]->PressButton(0);
    Frame();

    g_saves.calls.clear();
    g_saves.deleteAnswer = true;
    Click(*page, page->GetDeleteButton());
    Questions()[0]->PressButton(0);
    // The order matters: enumerating before the delete would list bob again. The selection then
    // falls back to the active alice, which locks both buttons.
    EXPECT_EQ(g_saves.calls, (Calls{"delete bob", "enumerate"}));
    EXPECT_EQ(Rows(*page), (Calls{"alice=Alice[]"}));
    EXPECT_EQ(Selected(*page), "alice");
    EXPECT_EQ(ButtonStates(*page), "rr");
}

// --- Profile statistics page

TEST_F(ProfilePagesTest, TheStatisticsPageButtonsAndTitle) {
    struct Case {
        int32_t argument;
        int32_t steamSetting;
        const char* buttons;
        const char* title;
    };
    // OpenStats does not set the active profile, so the name the title is built from is set here.
    g_saveSystem.profileName = String("bob");
    // With argument 0 the row has three buttons and nothing in the fourth cell. With argument 3
    // the profiles button is missing and two blank controls take up the remaining cells. The title
    // shows bob with a capital, and in the second case the local prefix stands before it.
    for (const Case& c : {Case{0, 0, "[UI_label_back][UI_label_achiev][UI_label_profiles]", "Bob"},
                          Case{3, 1, "[UI_label_back][UI_label_achiev][][]", "Local: Bob"}}) {
        s_use_steam.SetInt(c.steamSetting);
        CGameMenuProfile* page = OpenStats({"main", "profile"}, c.argument);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ButtonRowTexts(*page), c.buttons);
        EXPECT_EQ(bool(page->GetProfilesButton()), c.argument == 0);
        EXPECT_EQ(Text(page->GetTitleLabel().Get()), c.title);
        EXPECT_EQ(Text(page->GetViewButton().Get()), "UI_label_stats_details");
        EXPECT_TRUE(page->title.IsEmpty());
        page->Close();
    }
}

TEST_F(ProfilePagesTest, TheStatisticsPageUpdatesTheProfileOnlyDuringAGame) {
    SetStack({"ingame", "profile"});
    ASSERT_TRUE(StartAndShow("profile"));
    // The profile has to be updated before the statistics are collected, or the page would show
    // values from before the update. Collect writes to the script's log for this comparison, and
    // StartAndShow is used directly because Open would discard these calls.
    EXPECT_EQ(TakeCalls(), (Calls{"StartShowAnim profile 1", "UpdateProfile", "collect"}));
    GetGameMenuManager().GetCurrentMenuWindow()->Close();
    SetStack({"main", "profile"});
    ASSERT_TRUE(StartAndShow("profile"));
    EXPECT_EQ(TakeCalls(), (Calls{"StartShowAnim profile 1", "collect"}));
}

TEST_F(ProfilePagesTest, TheStatisticsPageButtonsLeadOnAndFocusComesBack) {
    CGameMenuManager& menus = GetGameMenuManager();
    struct Case {
        const char* leadsTo;
        const char* call;
    };
    // An empty leadsTo stands for the back button, which pops the menu instead of pushing a page.
    for (const Case& c : {Case{"profile_change", "Push profile_change 0"}, Case{"achievements", "Push achievements 0"},
                          Case{"", "Pop"}}) {
        CGameMenuProfile* page = OpenStats({"main", "profile"});
        ASSERT_NE(page, nullptr);
        const std::string to = c.leadsTo;
        const Ptr<CUIControlButton> button = to == "profile_change" ? page->GetProfilesButton()
                                             : to == "achievements" ? page->GetAchievementsButton()
                                                                    : page->GetBackButton();
        page->OnItemActivated(Item(button.Get()));
        const Calls calls = TakeCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.call), calls.end()) << c.call;
        // The page locks itself once a button has led away from it.
        EXPECT_TRUE(page->readOnly) << c.call;
        Frame();
        // After a pop there is no page to return from, so the focus check applies to the two
        // pushed pages.
        if (to.empty()) continue;

        // Back on a new statistics page, the button that led away has the focus.
        menus.SetPendingMenuName(String(c.leadsTo));
        // The new page takes the name of the menu just left to choose which button gets the focus.
        // The name must be set before the page opens, and the focus is checked two frames later.
        page = OpenStats({"main", "profile"});
        Frame();
        Frame();
        const Ptr<CUIControlButton> again =
            to == "profile_change" ? page->GetProfilesButton() : page->GetAchievementsButton();
        EXPECT_TRUE(again->focused) << c.leadsTo;
        page->Close();
        Frame();
    }
}

TEST_F(ProfilePagesTest, TheViewButtonSwitchesViewsAndCollectsAnew) {
    CGameMenuProfile* page = OpenStats({"main", "profile"});
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsBuilt());
    EXPECT_FALSE(page->IsDetailsView());
    CUIItem* basicA = CellAt(page->GetStatsGrid(), 1, 0);
    ASSERT_NE(basicA, nullptr);
    EXPECT_EQ(ValueCells(basicA, 1).size(), 5u);

    // Events after a build change nothing.
    EXPECT_TRUE(page->OnEvent(String(), 0, 0, 0.01f));
    EXPECT_TRUE(page->OnEvent(String("refresh"), 0, 0, 0.01f));
    // The same item pointer shows that the view was not rebuilt, and the empty log that nothing
    // was collected; the handler still answers true to both events.
    EXPECT_EQ(CellAt(page->GetStatsGrid(), 1, 0), basicA);
    EXPECT_EQ(g_saves.calls, Calls{});

    page->OnItemActivated(Item(page->GetViewButton().Get()));
    EXPECT_TRUE(page->IsDetailsView());
    EXPECT_EQ(Text(page->GetViewButton().Get()), "UI_label_stats_basic");
    // Cell (3, 0) is filled in the details view and empty in the basic one, so it shows whether
    // the old view's items were really removed on the way back.
    EXPECT_NE(CellAt(page->GetStatsGrid(), 3, 0), nullptr);
    page->OnItemActivated(Item(page->GetViewButton().Get()));
    EXPECT_FALSE(page->IsDetailsView());
    EXPECT_EQ(Text(page->GetViewButton().Get()), "UI_label_stats_details");
    EXPECT_EQ(ValueCells(CellAt(page->GetStatsGrid(), 1, 0), 1).size(), 5u);
    EXPECT_EQ(CellAt(page->GetStatsGrid(), 3, 0), nullptr);
    // One collect for each of the two switches; the one from opening was cleared by OpenStats.
    EXPECT_EQ(g_saves.calls, (Calls{"collect", "collect"}));
}

TEST_F(ProfilePagesTest, TheHeadLabelKeepsTheViewButtonsWidth) {
    CGameMenuProfile* page = OpenStats({"main", "profile"});
    ASSERT_NE(page, nullptr);
    Frame();
    const float narrow = page->GetViewButton()->size.x;
    // Guards the comparison below, which two widths of zero would also pass.
    EXPECT_GT(narrow, 0.0f);
    EXPECT_EQ(page->GetHeadLabel()->fixedWidth, narrow);
    // Whatever changed it, the next draw gives it the button's width again.
    page->GetHeadLabel()->fixedWidth = 1.0f;
    Frame();
    EXPECT_EQ(page->GetHeadLabel()->fixedWidth, narrow);
}

TEST_F(ProfilePagesTest, TheBasicViewsValues) {
    struct Case {
        std::initializer_list<std::pair<const char*, float>> stats;
        std::vector<std::string> a;
        // Damage has one decimal below 10000 and is shortened from there on: 9999.94 gives 9999.9,
        // 10000 gives 10.00K and 2500000 gives 2.50M. Zero keeps its decimal as 0.0.
        std::vector<std::string> b;
        const char* total;
    };
    // The time 3725.5 loses its fraction, and 3725 is 3600 + 2 * 60 + 5, hence 1:02:05. The
    // environment share is a percentage of the kills with the fraction cut: 2 of 7 is 28.57, shown
    // as 28%. With no kills the divisor acts as 1, so 3 gives 300% instead of a division by zero.
    // Statistics missing from the second case show as zero.
    const Case cases[] = {
        {{{"Time", 3725.5f},
          {"Deaths", 4},
          {"Secrets", 3},
          {"Achievements", 7},
          {"AchievementsPoints", 250},
          {"Kills", 0},
          {"KillsByEnv", 3},
          {"Destructions", 11},
          {"DmgApplied", 9999.94f},
          {"DmgReceived", 10000.0f},
          {"TotalPoints", 4321}},
         {"UI_label_stats_time=1:02:05", "UI_label_stats_deaths=4", "UI_label_stats_secrets=3 / 12",
          "UI_label_stats_achiev=7 / 30", "UI_label_stats_achiev_pts=250 / 900"},
         {"UI_label_stats_enemies=0", "UI_label_stats_enemies_env=300%", "UI_label_stats_destr=11",
          "UI_label_stats_dmg_done=9999.9", "UI_label_stats_dmg_received=10.00K"},
         "4321"},
        {{{"Kills", 7}, {"KillsByEnv", 2}, {"DmgApplied", 2500000.0f}, {"DmgReceived", 0.0f}},
         {"UI_label_stats_time=0:00:00", "UI_label_stats_deaths=0", "UI_label_stats_secrets=0 / 12",
          "UI_label_stats_achiev=0 / 30", "UI_label_stats_achiev_pts=0 / 900"},
         {"UI_label_stats_enemies=7", "UI_label_stats_enemies_env=28%", "UI_label_stats_destr=0",
          "UI_label_stats_dmg_done=2.50M", "UI_label_stats_dmg_received=0.0"},
         "0"},
    };
    for (const Case& c : cases) {
        SetStats(c.stats);
        CGameMenuProfile* page = OpenStats({"main", "profile"});
        ASSERT_NE(page, nullptr);
        const Ptr<CUIContainerGrid> grid = page->GetStatsGrid();
        EXPECT_EQ(ValueCells(CellAt(grid, 1, 0), 1), c.a);
        EXPECT_EQ(ValueCells(CellAt(grid, 1, 1), 1), c.b);
        CUIItem* total = CellAt(grid, 2, 0);
        ASSERT_NE(total, nullptr);
        // The total stands below both value columns and spans them.
        EXPECT_EQ(CellInfo(grid.Get(), total)->columnSpan, 2);
        EXPECT_EQ(ValueCells(total, 1), (Calls{std::string("UI_label_stats_total_points=") + c.total}));
        auto* points = dynamic_cast<CUIControlLabel*>(CellAt(total, 1, 1));
        ASSERT_NE(points, nullptr);
        EXPECT_STREQ(points->GetFontName().c_str(), page->skin->labelFontName.c_str());
        EXPECT_TRUE(dynamic_cast<CUIContainerGrid*>(total)->useSkinLabelFont);
        page->Close();
    }
}

TEST_F(ProfilePagesTest, TheBasicViewsIcons) {
    CGameMenuProfile* page = OpenStats({"main", "profile"});
    ASSERT_NE(page, nullptr);
    // Icons are twice the line height of the window skin's font, so they grow with the font.
    const float size = 2.0f * GetDraw2D().GetFontLineHeight(GetGameMenuManager().GetWindowSkin()->fontName);
    EXPECT_GT(size, 0.0f);
    std::vector<std::string> icons;
    // Goes down the left sub-grid and then the right one, so the first five expected names belong
    // to the left.
    for (int32_t column = 0; column < 2; ++column) {
        for (int32_t row = 0; row < 5; ++row) {
            auto* icon = dynamic_cast<CUIControlLabel*>(CellAt(CellAt(page->GetStatsGrid(), 1, column), row, 0));
            ASSERT_NE(icon, nullptr);
            icons.push_back(icon->imageName.c_str());
            EXPECT_EQ(icon->maxImageSize.x, size);
        }
    }
    EXPECT_EQ(icons,
              (Calls{"gui_icon_time", "gui_icon_deaths", "gui_icon_secrets", "gui_icon_ach", "gui_icon_ach_points",
                     "gui_icon_kills", "gui_icon_kills_by_env", "gui_icon_destr", "gui_icon_dmg1", "gui_icon_dmg2"}));
}

TEST_F(ProfilePagesTest, TheDetailsViewsCampaignsAndSurvivalMaps) {
    // Four different values, so a map shown in the wrong place is noticed. They alternate between
    // the columns: 0 and 2 go to the left, 1 and 3 to the right.
    SetStats({{"SurvivalPoints0", 10}, {"SurvivalPoints1", 11}, {"SurvivalPoints2", 12}, {"SurvivalPoints3", 13}});
    struct Case {
        int32_t levels;
        std::vector<std::string> c1;
        std::vector<std::string> c2;
    };
    std::vector<std::string> firstSeven;
    for (int32_t i = 0; i < 7; ++i) {
        // Level i scores 100 + i, and levels of the first campaign are shown against 1000, those
        // of the second against 800.
        firstSeven.push_back("levelname_l" + std::to_string(i) + "=" + std::to_string(100 + i) + " / 1000");
    }
    // The first campaign takes seven levels. Seven leave the second without values; with nine, l7
    // and l8 move over, still counted from the start of the whole list, hence 107 and 108.
    const Case cases[] = {
        {7, firstSeven, {}},
        {9, firstSeven, {"levelname_l7=107 / 800", "levelname_l8=108 / 800"}},
    };
    for (const Case& c : cases) {
        std::string levels = "::q_levels <- [";
        for (int32_t i = 0; i < c.levels; ++i) levels += "\"l" + std::to_string(i) + "\",";
        // The level list has to be in the script before the details view is built from it, so it
        // is replaced ahead of opening the page for each case.
        ASSERT_TRUE(Run(levels + "]"));
        CGameMenuProfile* page = OpenStats({"main", "profile"});
        ASSERT_NE(page, nullptr);
        page->OnItemActivated(Item(page->GetViewButton().Get()));
        const Ptr<CUIContainerGrid> grid = page->GetStatsGrid();
        CUIItem* c1 = CellAt(grid, 1, 0);
        CUIItem* c2 = CellAt(grid, 1, 1);
        EXPECT_EQ(ValueCells(c1, 0), c.c1) << c.levels;
        EXPECT_EQ(ValueCells(c2, 0), c.c2) << c.levels;
        // Levels start at row 2 of each campaign.
        EXPECT_EQ(CellInfo(c1, CellAt(c1, 2, 0))->name, String("levelname_l0"));
        if (c.levels == 9) {
            EXPECT_EQ(CellInfo(c2, CellAt(c2, 2, 0))->name, String("levelname_l7"));
        }

        EXPECT_EQ(ValueCells(CellAt(grid, 4, 0), 0), (Calls{"dlc0_map_hall=10", "dlc1_survival_map1=12"}));
        EXPECT_EQ(ValueCells(CellAt(grid, 4, 1), 0), (Calls{"dlc0_map_pad=11", "dlc1_survival_map2=13"}));

        // Header icons at 0.8 of the basic size; the survival header's icon in the skin's primary colour.
        const float size = 1.6f * GetDraw2D().GetFontLineHeight(GetGameMenuManager().GetWindowSkin()->fontName);
        auto* campaignIcon = dynamic_cast<CUIControlLabel*>(CellAt(CellAt(c1, 1, 0), 0, 0));
        ASSERT_NE(campaignIcon, nullptr);
        EXPECT_EQ(campaignIcon->imageName, String("gui_icon_total_points"));
        EXPECT_FLOAT_EQ(campaignIcon->maxImageSize.x, size);
        auto* survivalIcon = dynamic_cast<CUIControlLabel*>(CellAt(CellAt(grid, 3, 0), 0, 0));
        ASSERT_NE(survivalIcon, nullptr);
        EXPECT_EQ(survivalIcon->imageName, String("dlc0_enemy"));
        EXPECT_EQ(survivalIcon->imageColour, page->GetSkinValue(g_strSkinPrimary));
        EXPECT_FLOAT_EQ(survivalIcon->maxImageSize.x, size);
        EXPECT_EQ(Text(CellAt(CellAt(grid, 3, 0), 0, 1)), "UI_label_survival");
        page->Close();
    }
}

// The comparison answers true when the first row belongs after the second, the reverse of a usual
// less-than, and false for equal rows. BOB and bob tie when case is ignored, so the shown texts
// decide and Bob2 goes after Bob. Sorting therefore yields Amy, Bob, Bob2 from any starting order.
TEST(ProfileRowOrder, ComparesWithoutCaseThenByText) {
    const TUIListRow bob(String("bob"), String("Bob")), bobUpper(String("BOB"), String("Bob2")),
        amy(String("amy"), String("Amy"));
    EXPECT_TRUE(CompareStringPairs(bob, amy));
    EXPECT_FALSE(CompareStringPairs(amy, bob));
    EXPECT_TRUE(CompareStringPairs(bobUpper, bob));
    EXPECT_FALSE(CompareStringPairs(bob, bob));
    TUIListRows rows;
    rows.Add(bobUpper);
    rows.Add(amy);
    rows.Add(bob);
    SortStringPairRows(rows);
    EXPECT_STREQ(rows[0].key.c_str(), "amy");
    EXPECT_STREQ(rows[1].value.c_str(), "Bob");
    EXPECT_STREQ(rows[2].value.c_str(), "Bob2");
}

}  // namespace
