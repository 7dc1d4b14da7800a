// The options pages' fixture: the menu fixture with a few translations, the real frame time and a sound restart
// that the shell trace records, a profile folder that the pages write their configuration into, and helpers
// that read the pages' rows and footer.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/Configuration.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/UIContainerOrder.h"

namespace OptionsTestSupport {

// Prepares a menu environment for testing options pages and reads the results back. Script texts
// and menus come first, then two shell services are replaced and the profile folder query is
// pointed at a temporary folder of this process, so configuration files land there. The static
// helpers turn a page's rows, footer and questions into plain vectors and strings that tests can
// compare. Tearing down undoes the query and the folder before the menu fixture goes. In the
// texts, a key without an entry comes back as itself, while an entry that is empty comes back
// empty.
inline const char* const kTexts = R"(
    ::texts <- {
        UI_question_keep_changes_time = "Keep? %d"
        UI_question_change_diff = "From %s to %s"
        UI_difficulty_0 = "Easy"
        UI_difficulty_2 = "Hard"
        UI_option_quality_custom = "Custom"
        UI_option_audio_volume_music = "Music"
        UI_option_audio_volume_cutscene = ""
    }
    q_StringTable <- { Get = function(key) { return key in ::texts ? ::texts[key] : key } }
)";

class OptionsFixture : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        ASSERT_TRUE(Run(kTexts));
        InitMenus();
        // Starts from the services already installed, so the ones not named here stay as the menu
        // fixture set them.
        CMenuShellServices services = GetMenuShellServices();
        services.getRealFrameTime = [] { return GetSystem().m_realFrameTime; };
        services.restartSound = [] { ShellTrace("RestartSound"); };
        SetMenuShellServices(&services);
        // The process id keeps test processes that run side by side out of each other's folder.
        m_profileFolder = std::filesystem::temp_directory_path() / ("iq_options_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_profileFolder);
        s_profileFolder = m_profileFolder.string();
        m_previousProfileQuery = ProfileFolderQuery;
        // The lambda captures nothing, so the folder reaches it through the static string filled
        // just above.
        ProfileFolderQuery = [] { return String(s_profileFolder.c_str()); };
        SetStack({"options", "options/test"});
    }
    void TearDown() override {
        // Questions still open are emptied first; the Frame() further down then runs before the
        // menu fixture is torn down.
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
        ProfileFolderQuery = m_previousProfileQuery;
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_profileFolder, ignored);
        Frame();
        ReleaseFontsAndTextures();
        MenuFixture::TearDown();
    }

    // The profile's config.cfg as written last; empty when none was written.
    std::string ReadConfig() const {
        // A missing file leaves the stream closed: nothing is copied and str() gives an empty
        // string.
        std::ifstream in(m_profileFolder / "config.cfg");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Lets a test tell a fresh write from an earlier one: after this, ReadConfig() gives text only
    // if the page writes again. A file that is already gone is no error.
    void DeleteConfig() const {
        std::error_code ignored;
        std::filesystem::remove(m_profileFolder / "config.cfg", ignored);
    }

    // The option list's items in row order, with their item names.
    struct CListRow {
        std::string name;
        // A plain pointer that keeps nothing alive; use it only while the page holds the item.
        CUIItem* item;
    };
    // The cells are keyed by item, not by place, so the rows are collected with their row numbers
    // and sorted afterwards. Content that is not an ordered container gives an empty list.
    static std::vector<CListRow> ListRows(const CGameMenuOptionsBase& page) {
        std::vector<std::pair<int32_t, CListRow>> found;
        auto* list = dynamic_cast<CUIContainerOrder*>(page.GetContent().Get());
        if (!list) return {};
        for (TTreeIterator<CUIContainerGrid::TCellMap> it(list->cells); !it.IsEnd(); it.Advance()) {
            found.push_back({(*it).value.row, {(*it).value.name.c_str(), (*it).key.Get()}});
        }
        // Compares row numbers only, since CListRow has no ordering; items sharing a row come out
        // in no set order.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<CListRow> rows;
        for (const auto& entry : found) rows.push_back(entry.second);
        return rows;
    }
    // The footer's button captions in order, with a "-" before a disabled one.
    static std::vector<std::string> Footer(const CGameMenuOptionsBase& page) {
        std::vector<std::pair<int32_t, std::string>> found;
        const Ptr<CUIContainerOrder> footer = page.GetFooterRow();
        if (!footer) return {};
        for (TTreeIterator<CUIContainerGrid::TCellMap> it(footer->cells); !it.IsEnd(); it.Advance()) {
            auto* button = dynamic_cast<CUIControlButton*>((*it).key.Get());
            // A cell that holds something other than a button still shows up, as "?", so it cannot
            // go unnoticed in a comparison.
            std::string text = button ? button->GetValueText().c_str() : "?";
            if (button && button->readOnly) text = "-" + text;
            found.push_back({(*it).value.column, text});
        }
        // Sorts by column, and by caption where columns are equal.
        std::sort(found.begin(), found.end());
        std::vector<std::string> captions;
        for (const auto& entry : found) captions.push_back(entry.second);
        return captions;
    }
    static std::string QuestionText(const Ptr<CUIDialogQuestion>& question) {
        return question && question->m_pLabel ? question->m_pLabel->GetValueText().c_str() : "";
    }
    // Needs a question that is not null, unlike QuestionText(). Empty button slots are skipped, so
    // an index here need not match one in m_pButtons.
    static std::vector<std::string> QuestionButtons(const Ptr<CUIDialogQuestion>& question) {
        std::vector<std::string> buttons;
        for (const Ptr<CUIControlButton>& button : question->m_pButtons) {
            if (button) buttons.push_back(button->GetValueText().c_str());
        }
        return buttons;
    }
    // The only open question; null (and a failure) when there is not exactly one.
    Ptr<CUIDialogQuestion> OnlyQuestion() {
        const std::vector<Ptr<CUIDialogQuestion>> open = Questions();
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(open.size(), 1u);
        return open.size() == 1 ? open[0] : Ptr<CUIDialogQuestion>();
    }
    static Ptr<CUIItem> Item(CUIItem* item) { return Ptr<CUIItem>(item); }
    // Null when the page has no row for the variable.
    static Ptr<CUIControl> ControlOf(const CGameMenuOptionsBase& page, const CVar& variable) {
        const CGameMenuOptionsBase::CVarInfo* info = page.FindVarInfo(&variable);
        return info ? info->control : Ptr<CUIControl>();
    }
    // Calls the page's handler directly, without mouse input or a check that the button is
    // enabled. A null button fails the test and returns from this helper only; the caller goes on.
    static void Click(CGameMenuOptionsBase& page, const Ptr<CUIControlButton>& button) {
        ASSERT_TRUE(button);
        page.OnItemActivated(Item(button.Get()));
    }
    // The page left: disabled, the menu stack popped, the pending name its own id.
    void ExpectClosed(const CGameMenuOptionsBase& page, const char* menuId) {
        EXPECT_TRUE(page.readOnly);
        const std::vector<std::string> calls = TakeCalls();
        // Other recorded calls are allowed, but a second Pop would mean the page closed twice.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Pop"), 1);
        EXPECT_STREQ(GetGameMenuManager().GetPendingMenuName().c_str(), menuId);
    }

    static inline std::string s_profileFolder;
    std::filesystem::path m_profileFolder;
    ProfileFolderQueryFunc m_previousProfileQuery = nullptr;
};

}  // namespace OptionsTestSupport
