// The key bindings page: the action grid, catching a key, the overwrite question, the footer's states and
// committing the bindings, over the real input manager.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "app/InputManager.h"
#include "app/MenuShellInstall.h"
#include "menus/GameMenuOptionsControlsKeys.h"

namespace OptionsKeysTestLocal {

// Exercises the key bindings page against the global input manager. Each test opens the page with
// a prepared menu stack, clicks a slot so that the page becomes the key catcher, and hands key
// codes straight to OnKeyCaught. It then compares three views: the page's edited keys, the text on
// its buttons and the bindings the manager would write out. Edits stay in the page until OK
// commits them. The manager outlives each test, so its bindings and catcher are cleared before and
// after. The script texts below must be loaded before a prompt or a key name is read.
const char* const kKeyTexts = R"(
    ::texts.UI_question_bind_key <- "Press a key for %s"
    ::texts.UI_question_bind_key_overwrite <- "%s is used by %s, give it to %s?"
    ::texts.UI_keyname_mouse_left <- "Left click"
    ::texts.UI_option_controls_key_weapon1 <- "Weapon 1"
    ::texts.UI_option_controls_key_weapon2 <- "Weapon 2"
    q_StringTable.Has <- function(key) { return (key in ::texts) ? 1 : 0 }
)";

// The index of the action with that command.
int32_t ActionIndex(const CGameMenuOptionsControlsKeys& page, const char* command) {
    // Returns the first match, or -1 when no action has the command. Edited uses the result as an
    // index without a check, so callers there must pass a command that exists. An empty command
    // would find a heading.
    const TMenuBindActions& actions = page.GetActions();
    for (uint32_t i = 0; i < actions.Count(); ++i) {
        if (actions[i].command == String(command)) return int32_t(i);
    }
    return -1;
}

// Binding key text -> command, as the configuration would be written.
std::map<std::string, std::string> Bindings() {
    // Copied into a std::map of plain strings so that tests can compare whole snapshots and count
    // keys. The keys carry the manager's prefixes, such as "+z" for a press and "-z" for a
    // release.
    TKeyBindingMap map;
    GetInputManager().FormatKeyBindings(map);
    std::map<std::string, std::string> out;
    for (TTreeIterator<TKeyBindingMap> it(map); !it.IsEnd(); it.Advance()) {
        out[(*it).key.c_str()] = (*it).value.command.c_str();
    }
    return out;
}

}  // namespace OptionsKeysTestLocal

namespace {

using namespace OptionsKeysTestLocal;
using Texts = std::vector<std::string>;

class OptionsKeysTest : public OptionsTestSupport::OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        ASSERT_TRUE(Run(kKeyTexts));
        // Starts from the services already installed and fills in the input ones, so the base
        // fixture's other services stay in place.
        CMenuShellServices services = GetMenuShellServices();
        FillMenuInputServices(services);
        SetMenuShellServices(&services);
        CInputManager& input = GetInputManager();
        // The names stay registered in the global manager from one test to the next, so they are
        // added only when there are none.
        if (input.GetKeyNames().Count() == 0) input.RegisterKeyNames();
        input.ClearBindings();
        input.m_keyCatcher = nullptr;
    }
    void TearDown() override {
        // A test may end while a page is still catching. The pointer is dropped before the base
        // fixture takes the menus down.
        GetInputManager().m_keyCatcher = nullptr;
        GetInputManager().ClearBindings();
        OptionsFixture::TearDown();
    }
    CGameMenuOptionsControlsKeys* Open() {
        SetStack({"options", "options/controls", "options/controls/keys"});
        EXPECT_TRUE(StartAndShow("options/controls/keys"));
        // Discards the calls logged while opening, so that a test sees its own calls alone. The
        // cast below gives null when another kind of window is current, which is why each test
        // checks the result.
        TakeCalls();
        return dynamic_cast<CGameMenuOptionsControlsKeys*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // Clicks a binding button: the page starts catching.
    static void ClickSlot(CGameMenuOptionsControlsKeys& page, const char* command, int slot) {
        const CGameMenuOptionsControlsKeys::CBindButtons* buttons = page.FindButtons(ActionIndex(page, command));
        // A failed assertion here leaves this helper but not the calling test.
        ASSERT_NE(buttons, nullptr) << command;
        page.OnItemActivated(Item((slot == 0 ? buttons->first : buttons->second).Get()));
    }
    static std::string Shown(const CGameMenuOptionsControlsKeys& page, const char* command, int slot) {
        const CGameMenuOptionsControlsKeys::CBindButtons* buttons = page.FindButtons(ActionIndex(page, command));
        // Slot 0 is the first button and any other value the second. The command must belong to a
        // real action, as headings have no buttons.
        return (slot == 0 ? buttons->first : buttons->second)->GetValueText().c_str();
    }
    static std::string Edited(const CGameMenuOptionsControlsKeys& page, const char* command, int slot) {
        const CMenuBindAction& action = page.GetActions()[uint32_t(ActionIndex(page, command))];
        // This is the key's stored name, such as "q", where Shown gives the display form "Q".
        return (slot == 0 ? action.editedKey1 : action.editedKey2).c_str();
    }
    static bool Catching(const CGameMenuOptionsControlsKeys& page) {
        // The cast selects the page's ICatchKey base, so both sides compare as the same pointer
        // type.
        return GetInputManager().m_keyCatcher == static_cast<const ICatchKey*>(&page);
    }
};

TEST_F(OptionsKeysTest, TheGridHoldsThreeHeadingsAndTwentyEightActions) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_controls_keys");
    const TMenuBindActions& actions = page->GetActions();
    // 31 entries are 3 headings and 28 actions.
    ASSERT_EQ(actions.Count(), 31u);
    int headings = 0;
    int buttons = 0;
    for (uint32_t i = 0; i < actions.Count(); ++i) {
        // An empty command marks a heading, which takes part in the list but has no pair of
        // buttons.
        if (actions[i].command.IsEmpty()) {
            ++headings;
            EXPECT_EQ(page->FindButtons(int32_t(i)), nullptr);
            continue;
        }
        const CGameMenuOptionsControlsKeys::CBindButtons* pair = page->FindButtons(int32_t(i));
        ASSERT_NE(pair, nullptr);
        for (const Ptr<CUIControlButton>& button : {pair->first, pair->second}) {
            EXPECT_EQ(button->minimumWidth, 9);
            ++buttons;
        }
        EXPECT_STREQ(pair->first->GetValueText().c_str(),
                     CGameMenuOptionsControlsKeys::GetKeyDisplayName(actions[i].committedKey1).c_str());
    }
    EXPECT_EQ(headings, 3);
    // Two buttons for each of the 28 actions.
    EXPECT_EQ(buttons, 56);
    // A heading takes one cell and an action three: 3 + 84 = 87.
    EXPECT_EQ(page->GetGrid()->cells.Count(), 3u + 28u * 3u);
    // Escape shows like any other binding: the in-game menu's row.
    EXPECT_EQ(Shown(*page, "menu", 1), "");
    // Names: the table's text, else the name, upper-cased; nothing for no key.
    EXPECT_EQ(Shown(*page, "+attack", 0), "LEFT CLICK");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 0), "Q");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 1), "");
    // No edits: OK is off, and no Apply button on this page.
    const Texts footer = Footer(*page);
    EXPECT_EQ(footer.size(), 3u);
    // A leading dash marks a button that is switched off.
    EXPECT_EQ(footer[1], "-UI_label_ok");
    EXPECT_EQ(footer[2], "UI_label_cancel");
}

TEST_F(OptionsKeysTest, CatchingAKeyEscapeUnnamedAndFree) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    ClickSlot(*page, "select_weapon 1", 0);
    EXPECT_TRUE(Catching(*page));
    EXPECT_EQ(QuestionText(OnlyQuestion()), "Press a key for Weapon 1");

    // Escape ends the catch and changes nothing.
    EXPECT_TRUE(page->OnKeyCaught(27, 0));
    EXPECT_FALSE(Catching(*page));
    // The page lets go of its prompt at once, while the list of open questions is checked after a
    // frame has run.
    EXPECT_FALSE(page->GetPrompt());
    Frame();
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(Edited(*page, "select_weapon 1", 0), "q");

    // A key without a name is not taken; a free key is.
    ClickSlot(*page, "select_weapon 1", 0);
    // False means the key was not used: the page stays the catcher and the prompt stays open, so
    // the next key gets its chance.
    EXPECT_FALSE(page->OnKeyCaught(250, 0));
    EXPECT_TRUE(Catching(*page));
    EXPECT_TRUE(page->GetPrompt());
    EXPECT_TRUE(page->OnKeyCaught('k', 0));
    EXPECT_FALSE(Catching(*page));
    EXPECT_EQ(Edited(*page, "select_weapon 1", 0), "k");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 0), "K");
    // OK comes on because the edited "k" now differs from the committed "q".
    EXPECT_EQ(Footer(*page)[1], "UI_label_ok");
    Frame();
    EXPECT_TRUE(Questions().empty());
}

TEST_F(OptionsKeysTest, AKeyOfTheSameActionMovesAndAnotherActionsKeyAsks) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    // Its own first key given to the second slot moves without a question.
    ClickSlot(*page, "select_weapon 1", 1);
    EXPECT_TRUE(page->OnKeyCaught('q', 0));
    Frame();
    EXPECT_TRUE(Questions().empty());
    // The first slot is emptied when the second takes "q", so the action does not hold the same
    // key twice.
    EXPECT_EQ(Edited(*page, "select_weapon 1", 0), "");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 0), "");
    EXPECT_EQ(Edited(*page, "select_weapon 1", 1), "q");

    // Another action's key asks; Cancel keeps both.
    for (int answer : {1, 0}) {
        // The answer is the button's index: 1 is Cancel, 0 is OK. Cancel has to come first. It
        // leaves "e" with Weapon 2, so the second round asks again; after OK there would be no
        // conflict left to ask about.
        SCOPED_TRACE(answer);
        ClickSlot(*page, "select_weapon 1", 0);
        EXPECT_TRUE(page->OnKeyCaught('e', 0));
        EXPECT_FALSE(Catching(*page));
        Frame();
        const Ptr<CUIDialogQuestion> question = OnlyQuestion();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->m_nTag, 1001);
        // The three places are filled with the key, its present holder and the action that wants
        // it.
        EXPECT_EQ(QuestionText(question), "E is used by Weapon 2, give it to Weapon 1?");
        EXPECT_EQ(QuestionButtons(question), (Texts{"UI_label_ok", "UI_label_cancel"}));
        // The question is closed by hand and its answer passed to the page under the same tag,
        // without pressing a button.
        question->ClearContent();
        page->OnDialogClosed(1001, answer);
        Frame();
    }
    // After Cancel nothing moved; after OK the key left Weapon 2.
    EXPECT_EQ(Edited(*page, "select_weapon 1", 0), "e");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 0), "E");
    EXPECT_EQ(Edited(*page, "select_weapon 2", 0), "");
    EXPECT_EQ(Shown(*page, "select_weapon 2", 0), "");
}

TEST_F(OptionsKeysTest, OkRebindsFromTheEditedKeys) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    // Read from the page instead of written here, and required to be non-empty because the names
    // "+" and "-" plus this key are looked up below.
    const std::string statsKey = Edited(*page, "ingame_stats", 0);
    ASSERT_FALSE(statsKey.empty());
    ClickSlot(*page, "select_weapon 1", 0);
    page->OnKeyCaught('k', 0);
    ClickSlot(*page, "+sprint", 1);
    page->OnKeyCaught('z', 0);
    // The formatter is a global function pointer. It is set just for the click that commits and
    // writes the configuration, then put back for later tests.
    const KeyBindingFormatterFunc previousFormatter = KeyBindingFormatter;
    KeyBindingFormatter = &FormatKeyBinding;
    Click(*page, page->GetOkButton());
    KeyBindingFormatter = previousFormatter;
    std::map<std::string, std::string> bound = Bindings();
    EXPECT_EQ(bound["k"], "select_weapon 1");
    // Counted, because operator[] would insert an empty entry for a missing key. In the other
    // checks that empty entry simply fails the comparison.
    EXPECT_EQ(bound.count("q"), 0u);
    // A command starting with "+" is bound as a pair: the press runs "+sprint" and the release
    // "-sprint". The stats command below has the same text on both.
    EXPECT_EQ(bound["+z"], "+sprint");
    EXPECT_EQ(bound["-z"], "-sprint");
    EXPECT_EQ(bound["+" + statsKey], "ingame_stats");
    EXPECT_EQ(bound["-" + statsKey], "ingame_stats");
    // The configuration written after the commit carries the new bindings.
    std::ifstream file(m_profileFolder / "binds.cfg");
    std::stringstream binds;
    binds << file.rdbuf();
    EXPECT_NE(binds.str().find("select_weapon 1"), std::string::npos) << binds.str();
    ExpectClosed(*page, "options/controls/keys");
}

TEST_F(OptionsKeysTest, CancelDropsAndDefaultCopiesWithoutBinding) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    // A snapshot of the manager's bindings, compared after Default and again after Cancel to show
    // that neither reaches the manager.
    const std::map<std::string, std::string> before = Bindings();
    ClickSlot(*page, "select_weapon 1", 0);
    page->OnKeyCaught('k', 0);
    // Default is offered while the edits differ from the defaults, and copies them without binding.
    ASSERT_EQ(Footer(*page)[0], "UI_label_default");
    Click(*page, page->GetDefaultButton());
    EXPECT_EQ(Edited(*page, "select_weapon 1", 0), "q");
    EXPECT_EQ(Shown(*page, "select_weapon 1", 0), "Q");
    EXPECT_EQ(Bindings(), before);
    ClickSlot(*page, "select_weapon 1", 0);
    page->OnKeyCaught('k', 0);
    Click(*page, page->GetCancelButton());
    EXPECT_EQ(Bindings(), before);
    ExpectClosed(*page, "options/controls/keys");
}

TEST_F(OptionsKeysTest, ClosingWhileCatchingGivesTheCatcherBackAndClosesThePrompt) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    ClickSlot(*page, "select_weapon 1", 0);
    ASSERT_TRUE(Catching(*page));
    page->ClearContent();
    // Without this the manager would go on sending keys to a page that has been closed.
    EXPECT_EQ(GetInputManager().m_keyCatcher, nullptr);
    Frame();
    EXPECT_TRUE(Questions().empty());
}

}  // namespace
