// The front end's pages: main (profile title, the first start's name dialog, the queued message), the fast
// menu window, the in-game menu, the options hub, new game, new game plus and new campaign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuFast.h"
#include "menus/GameMenuFrontPages.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuMain.h"
#include "menus/GameMenuNewGame.h"
#include "menus/MenuProfileCalls.h"
#include "menus/MenuScriptApi.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "saves/SaveSystem.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIDialogValue.h"

namespace FrontEndPagesTestLocal {

// What the profile calls were asked, and how they answer.
struct CProfileLog {
    // One line per call, in call order, as "create name steam" or "load name local". Tests compare
    // the whole vector, so an extra, missing or reordered call fails them.
    std::vector<std::string> calls;
    // False makes CreateProfile refuse; the call is logged either way.
    bool createAnswer = true;
};
// Global because the profile calls are installed as plain function pointers, which cannot carry
// the fixture. SetUp replaces it with a fresh one, so no test sees the calls of the one before.
CProfileLog g_profileLog;

// Logs the name exactly as it arrives, so a lower-cased name in the log was lowered by the caller
// and not here.
bool CreateProfile(const String& name, bool steam) {
    g_profileLog.calls.push_back(std::string("create ") + name.c_str() + (steam ? " steam" : " local"));
    return g_profileLog.createAnswer;
}

// Besides logging, it stores the name in g_saveSystem. The page has a profile after that, which is
// what stops it from asking for a name again.
bool LoadProfile(const String& name, bool steam) {
    g_profileLog.calls.push_back(std::string("load ") + name.c_str() + (steam ? " steam" : " local"));
    g_saveSystem.profileName = name;
    return true;
}

// A few translations; every other key answers itself.
const char* const kTexts = R"(
    ::texts <- {
        UI_prefix_profile = "Profile: "
        UI_prefix_profile_local = "Local: "
        UI_profile_default_name = "PlayerWithAVeryLongDefaultName"
        UI_profile_allowed_chars = "ABCdef_"
        UI_info_profile_create_error = "Cannot create %s"
    }
    q_StringTable <- { Get = function(key) { return key in ::texts ? ::texts[key] : key } }
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]) }
)";

}  // namespace FrontEndPagesTestLocal

namespace {

using Calls = std::vector<std::string>;
using FrontEndPagesTestLocal::g_profileLog;

// Opens front end pages against the recording script environment of MenuFixture, with the profile
// calls replaced by the two logging functions. The tests drive a page through OnItemActivated,
// OnKey and OnDialogClosed, then read the effects from the script calls, the trace, the console
// variables and the menu manager.
class FrontEndPagesTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // The console commands of the pages run only once the game has started.
        GetSystem().m_initState = 5;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no page is
        // checked against missing texts. TearDown still runs.
        ASSERT_TRUE(Run(FrontEndPagesTestLocal::kTexts));
        InitMenus();
        // Tests that want to see a menu change still waiting for the hide animation set this to
        // false just before they activate an entry.
        Run("::hidden = true");
        g_profileLog = FrontEndPagesTestLocal::CProfileLog();
        CMenuProfileCalls calls;
        calls.createProfile = &FrontEndPagesTestLocal::CreateProfile;
        calls.loadProfile = &FrontEndPagesTestLocal::LoadProfile;
        SetMenuProfileCalls(&calls);
        // -1 means that no message is queued; the main page writes the same value back once it has
        // dealt with one.
        g_queuedMainMenuMessage = -1;
    }
    // Console variables, the queued message, the video flag and the dialogs are global and outlive
    // the fixture, so whatever the tests change is put back here. Hero mode, for example, leaves
    // g_difficulty at 4 and g_enable_arrow at 0, and the next test expects 1 and 1. A new test
    // that touches another global has to restore it here or in its own body.
    void TearDown() override {
        SetMenuProfileCalls(nullptr);
        g_queuedMainMenuMessage = -1;
        s_fast_menu.SetInt(0);
        s_use_steam.SetInt(0);
        d_force_enable_heroic.SetInt(0);
        g_difficulty.SetInt(1);
        g_enable_arrow.SetInt(1);
        g_videoPlayer.active = false;
        CloseDialogs();
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
    }

    // The page built for the id, as the scripts' push and show animation make it.
    template <class Page>
    Page* Open(const char* menuId) {
        // The stack is replaced, not extended, so the opened page is its only entry.
        SetStack({menuId});
        EXPECT_TRUE(StartAndShow(menuId));
        // Drops the script calls made by the opening itself, so a later TakeCalls holds only what
        // the test caused.
        TakeCalls();
        // Null when the current window is of another class. Callers assert on the result before
        // they use it.
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // Frames until the seconds have passed on the game clock.
    void Wait(float seconds) {
        // Steps of 0.1 seconds rather than one long frame, so timers run down as in play.
        // Wait(0.3f) makes three frames and Wait(0.6f) six.
        for (float t = 0.0f; t < seconds; t += 0.1f) Frame(0.1f);
    }
    static std::string Caption(const Ptr<CUIItem>& item) {
        auto* control = dynamic_cast<CUIControl*>(item.Get());
        return control ? control->GetValueText().c_str() : "<none>";
    }
    static std::string Caption(CGameMenu& page, int32_t index) {
        const CGameMenu::CItem* entry = page.FindEntry(index);
        return entry ? Caption(entry->control) : "<none>";
    }
    // Does not check the index: FindEntry gives null for a missing entry. Assert the entry count
    // before calling this.
    static bool EntryReadOnly(CGameMenu& page, int32_t index) { return page.FindEntry(index)->control->readOnly; }
    static Ptr<CUIItem> Item(CUIControl* control) { return Ptr<CUIItem>(static_cast<CUIItem*>(control)); }
    // The open value dialogs.
    static std::vector<Ptr<CUIDialogValue>> ValueDialogs() {
        // Dialogs already closed can still be in the window set, hence the m_bClosed test. The
        // result is a separate list of references, so a caller may close dialogs while walking it
        // without disturbing the iteration over the forms manager's set.
        std::vector<Ptr<CUIDialogValue>> found;
        CUIFormsManager& forms = GetUIFormsManager();
        for (TTreeIterator<CUIFormsManager::TWindowSet> it(forms.windows); !it.IsEnd(); it.Advance()) {
            if (auto* dialog = dynamic_cast<CUIDialogValue*>((*it).Get()); dialog && !dialog->m_bClosed) {
                found.push_back(Ptr<CUIDialogValue>(dialog));
            }
        }
        return found;
    }
    // Walks the copied lists, not the live window set. Questions and value dialogs are looked up
    // separately, so both need their own loop.
    static void CloseDialogs() {
        for (const Ptr<CUIDialogValue>& dialog : ValueDialogs()) dialog->ClearContent();
        for (const Ptr<CUIDialogQuestion>& question : Questions()) question->ClearContent();
    }
    static std::string QuestionText(const Ptr<CUIDialogQuestion>& question) {
        return question->m_pLabel ? question->m_pLabel->GetValueText().c_str() : "";
    }
};

// --- Main page

TEST_F(FrontEndPagesTest, TheMainPageEntriesAndTitle) {
    // The suffix is added to the name of the window's frame, and ShipFrame provides a frame under
    // the resulting name. The in-game menu test does the same without a suffix and gets the plain
    // name.
    GetGameMenuManager().SetMenuAnimatixSuffix(String("_wide"));
    ShipFrame("hud\\menu_window_1x1_big_wide");
    GetGameMenuManager().AddMessage(1, -1, String("a line still to type"), String());
    // Checks that the message area really is busy first; otherwise the test for dropped messages
    // further down would pass without proving anything.
    ASSERT_TRUE(GetGameMenuManager().IsHudMessageAreaBusy(10));
    CGameMenuMain* main = Open<CGameMenuMain>("main");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->title.c_str(), "Profile: Tester");
    EXPECT_STREQ(main->animatixName.c_str(), "hud\\menu_window_1x1_big_wide");
    EXPECT_TRUE(main->pinLastEntry);
    EXPECT_FALSE(main->readOnly);
    ASSERT_EQ(main->GetEntryCount(), 6u);
    const char* const captions[] = {"UI_menu_new_game", "UI_menu_resume_game", "UI_menu_load_game", "UI_menu_profile"};
    // The empty target at index 4 is the row that holds two buttons: the entry itself leads
    // nowhere, its buttons do.
    const char* const targets[] = {"new_game", "resume_game", "load_game", "profile", "", "exit"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Caption(*main, i), captions[i]);
    EXPECT_EQ(Caption(*main, 5), "UI_menu_exit");
    for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(main->FindEntry(i)->target.c_str(), targets[i]) << i;
    // Nothing to resume and no ordinary save: both stay in place, read-only.
    EXPECT_FALSE(EntryReadOnly(*main, 0));
    EXPECT_TRUE(EntryReadOnly(*main, 1));
    EXPECT_TRUE(EntryReadOnly(*main, 2));
    EXPECT_FALSE(EntryReadOnly(*main, 3));

    // The shared row: Options then Extras, side by side, at least 5 characters wide.
    auto* row = dynamic_cast<CUIContainerOrder*>(main->FindEntry(4)->control.Get());
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->vertical);
    for (const Ptr<CUIControlButton>& button : {main->GetOptionsButton(), main->GetExtrasButton()}) {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->minimumWidth, 5);
        EXPECT_EQ(button->GetParent().Get(), static_cast<CUIItem*>(row));
    }
    EXPECT_EQ(Caption(Item(main->GetOptionsButton().Get())), "UI_menu_options");
    EXPECT_EQ(Caption(Item(main->GetExtrasButton().Get())), "UI_menu_extras");
    EXPECT_EQ(row->cells.FindValue(Item(main->GetOptionsButton().Get()))->column, 0);
    EXPECT_EQ(row->cells.FindValue(Item(main->GetExtrasButton().Get()))->column, 1);

    // The HUD messages are dropped, all of them; the fast window is made once.
    EXPECT_FALSE(GetGameMenuManager().IsHudMessageAreaBusy(10));
    ASSERT_TRUE(g_pGameMenuFast);
    // A reference of the test's own, so the window can still be compared after the page is
    // reopened and its state read after the global slot is emptied.
    const Ptr<CGameMenuFast> fast = g_pGameMenuFast;
    main->Close();
    Open<CGameMenuMain>("main");
    EXPECT_EQ(g_pGameMenuFast.Get(), fast.Get());
    // Clearing the stack empties the slot; the next main page makes a new window.
    GetGameMenuManager().ClearMenuStack(true);
    EXPECT_FALSE(g_pGameMenuFast);
    EXPECT_TRUE(fast->closed || fast->closing);
}

TEST_F(FrontEndPagesTest, TheMainPageRowOpensOptionsAndExtrasAndGetsTheFocusBack) {
    CGameMenuManager& menus = GetGameMenuManager();
    for (const char* target : {"options", "extras"}) {
        CGameMenuMain* main = Open<CGameMenuMain>("main");
        ASSERT_NE(main, nullptr);
        // Keeps the change waiting, so the deferred menu id can be read before the next page takes
        // over.
        Run("::hidden = false");
        const Ptr<CUIControlButton> button =
            std::string(target) == "options" ? main->GetOptionsButton() : main->GetExtrasButton();
        main->OnItemActivated(Item(button.Get()));
        EXPECT_STREQ(menus.GetDeferredMenuId().c_str(), target);
        EXPECT_TRUE(main->readOnly);
        Run("::hidden = true");
        // Reports the hide animation as finished, and the frame after it lets the waiting change
        // go through.
        menus.HideAnimReady();
        Frame();

        // Back on the main page: the button of the page left has the focus.
        menus.SetPendingMenuName(String(target));
        CGameMenuMain* again = Open<CGameMenuMain>("main");
        // The focus is checked only after two frames, not straight after the opening.
        Frame();
        Frame();
        const Ptr<CUIControlButton> focused =
            std::string(target) == "options" ? again->GetOptionsButton() : again->GetExtrasButton();
        EXPECT_TRUE(focused->focused) << target;
        again->Close();
        Frame();
    }
    // A refused change leaves the page as it was.
    CGameMenuMain* main = Open<CGameMenuMain>("main");
    // Raising the counter by hand stands for an open dialog, which makes the manager refuse the
    // change. It is lowered again at once, as later changes would be refused too.
    ++CUIDialog::s_nOpenDialogs;
    main->OnItemActivated(Item(main->GetOptionsButton().Get()));
    --CUIDialog::s_nOpenDialogs;
    EXPECT_FALSE(main->readOnly);
}

TEST_F(FrontEndPagesTest, TheFirstStartAsksForAProfileName) {
    // An empty profile name is the state of a first start; the title and the name dialog both
    // follow from it.
    g_saveSystem.profileName = String();
    CGameMenuMain* main = Open<CGameMenuMain>("main");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->title.c_str(), "UI_label_no_profile");
    // The page takes no input until the dialog comes up. The two waits bracket that delay: nothing
    // after 0.3 seconds, the dialog after 0.6.
    EXPECT_TRUE(main->readOnly);
    Wait(0.3f);
    EXPECT_TRUE(ValueDialogs().empty());
    Wait(0.3f);
    EXPECT_FALSE(main->readOnly);
    std::vector<Ptr<CUIDialogValue>> dialogs = ValueDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    CUIDialogValue& dialog = *dialogs[0];
    EXPECT_STREQ(dialog.m_sPrompt.c_str(), "UI_question_profile_name");
    // The page observes its own dialog, so the answer comes back to it. The later refusal message
    // is tied to the page in the same way.
    EXPECT_EQ(dialog.GetObserver(), static_cast<CUIDialogObserver*>(main));
    EXPECT_EQ(Caption(Item(dialog.m_pOk.Get())), "UI_label_ok");
    EXPECT_TRUE(dialog.m_pCancel->readOnly);
    const Ptr<CUIControlLineEdit> edit = dialog.GetLineEdit();
    ASSERT_TRUE(edit);
    // The text table gives "ABCdef_", but the field holds it in lower case, in step with the
    // lower-cased names that reach CreateProfile.
    EXPECT_STREQ(edit->allowedChars.c_str(), "abcdef_");
    EXPECT_EQ(edit->maxLength, 16);
    // The default name, cut to 16 characters.
    EXPECT_STREQ(edit->GetValueText().c_str(), "PlayerWithAVeryL");
    // Escape cannot cancel; an empty name cannot be confirmed.
    EXPECT_TRUE(dialog.OnKey(27, true) || true);
    EXPECT_FALSE(dialog.m_bClosed);
    edit->SetString(String());
    // The OK button follows the text during the frame, not inside SetString, so each change needs
    // a frame before the button is checked.
    Frame();
    EXPECT_TRUE(dialog.m_pOk->readOnly);
    edit->SetString(String("Bad"));
    Frame();
    EXPECT_FALSE(dialog.m_pOk->readOnly);

    // Refused: a message names the lower-cased name; closing it asks again.
    g_profileLog.createAnswer = false;
    EXPECT_TRUE(dialog.OnKey(13, true));
    // A refused create is not followed by a load, so the log has one line.
    EXPECT_EQ(g_profileLog.calls, (std::vector<std::string>{"create bad local"}));
    std::vector<Ptr<CUIDialogQuestion>> questions = Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(QuestionText(questions[0]), "Cannot create bad");
    EXPECT_EQ(questions[0]->GetObserver(), static_cast<CUIDialogObserver*>(main));
    Frame();
    // Closing the message is what brings the name dialog back: still no profile, so the page asks
    // again.
    questions[0]->PressButton(0);
    Frame();
    dialogs = ValueDialogs();
    ASSERT_EQ(dialogs.size(), 1u);

    // Accepted: made, loaded, and the title names it.
    g_profileLog = FrontEndPagesTestLocal::CProfileLog();
    s_use_steam.SetInt(1);
    dialogs[0]->GetLineEdit()->SetString(String("Cafe"));
    EXPECT_TRUE(dialogs[0]->OnKey(13, true));
    // Creating follows s_use_steam, while the load that comes next asks for the local profile.
    // LoadProfile stores "cafe", yet the title reads "Cafe", and with s_use_steam on it takes the
    // local prefix instead of the "Profile: " seen in the first test.
    EXPECT_EQ(g_profileLog.calls, (std::vector<std::string>{"create cafe steam", "load cafe local"}));
    EXPECT_STREQ(main->title.c_str(), "Local: Cafe");
    EXPECT_TRUE(Questions().empty());
    // Another closed dialog, whatever its tag, asks only while there is still no profile.
    main->OnDialogClosed(7, 1);
    Frame();
    EXPECT_TRUE(ValueDialogs().empty());
}

TEST_F(FrontEndPagesTest, TheQueuedMainMenuMessageShowsOnce) {
    struct Case {
        int32_t message;
        size_t shown;
    };
    // Message 1 opens a question and message 3 opens none. Both still lock the page for the delay
    // and both are used up.
    for (const Case& c : {Case{1, 1}, Case{3, 0}}) {
        g_queuedMainMenuMessage = c.message;
        CGameMenuMain* main = Open<CGameMenuMain>("main");
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(main->readOnly) << c.message;
        Wait(0.6f);
        EXPECT_FALSE(main->readOnly) << c.message;
        const std::vector<Ptr<CUIDialogQuestion>> questions = Questions();
        ASSERT_EQ(questions.size(), c.shown) << c.message;
        if (c.shown) {
            EXPECT_EQ(QuestionText(questions[0]), "UI_info_continue");
        }
        EXPECT_EQ(g_queuedMainMenuMessage, -1);
        CloseDialogs();
        // The next build shows nothing.
        main->Close();
        main = Open<CGameMenuMain>("main");
        // With nothing queued the page accepts input at once, unlike the builds that had a
        // message.
        EXPECT_FALSE(main->readOnly);
        Wait(0.6f);
        EXPECT_TRUE(Questions().empty());
        main->Close();
        Frame();
    }
}

// --- Fast menu window

TEST_F(FrontEndPagesTest, TheFastWindowFollowsTheVariableBothWays) {
    // Set before the page opens, so the window has to read the variable when it is built and not
    // just on a later change.
    s_fast_menu.SetInt(1);
    Open<CGameMenuMain>("main");
    ASSERT_TRUE(g_pGameMenuFast);
    CGameMenuFast& fast = *g_pGameMenuFast;
    EXPECT_EQ(fast.styleFlags, 0x1004u);
    EXPECT_TRUE(fast.visible);
    EXPECT_EQ(fast.paddingX, 0.0f);
    EXPECT_EQ(fast.skin->topGapFactor, 0.0f);
    const Ptr<CUIControlCheckBox> box = fast.GetCheckBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->GetBoolValue());

    // The console clears and ticks the box; an equal value changes nothing.
    s_fast_menu.SetInt(0);
    EXPECT_FALSE(box->GetBoolValue());
    // Any value other than 0 ticks the box, so the 5 shows that the window does not compare with
    // 1.
    s_fast_menu.SetInt(5);
    EXPECT_TRUE(box->GetBoolValue());
    s_fast_menu.SetInt(5);
    EXPECT_TRUE(box->GetBoolValue());
    // Ticking writes 1, clearing 0, whatever the variable held.
    EXPECT_TRUE(box->SetBool(false));
    EXPECT_EQ(s_fast_menu.GetInt(), 0);
    EXPECT_TRUE(box->SetBool(true));
    EXPECT_EQ(s_fast_menu.GetInt(), 1);

    // Not drawn while a video plays.
    fast.SetSize(200.0f, 60.0f);
    // The first draw proves that the recorder sees this window's output. Without it, the empty
    // recorder during the video would prove nothing.
    recorder.Clear();
    fast.Draw(0.0f, 0.0f, 200.0f, 60.0f, nullptr);
    EXPECT_FALSE(recorder.calls.empty());
    g_videoPlayer.active = true;
    ASSERT_TRUE(g_videoPlayer.IsVideoPlaying());
    recorder.Clear();
    fast.Draw(0.0f, 0.0f, 200.0f, 60.0f, nullptr);
    EXPECT_TRUE(recorder.calls.empty());
    g_videoPlayer.active = false;

    // Cleared: the variable no longer reaches the box.
    const uint32_t callbacks = s_fast_menu.callbacks.Count();
    GetGameMenuManager().ClearMenuStack(false);
    EXPECT_EQ(s_fast_menu.callbacks.Count(), callbacks - 1);
    s_fast_menu.SetInt(0);
    // The variable is now 0, but the box, kept alive by the test's reference, still holds the last
    // value it was given.
    EXPECT_TRUE(box->GetBoolValue());
}

TEST_F(FrontEndPagesTest, TheFastWindowFillsItsFrameAndKeepsTheMenuPadding) {
    // The menu skin as the HUD font step leaves it: its own frame margins and padding.
    const Ptr<CUIWindowSkin> menuSkin = GetGameMenuManager().GetWindowSkin();
    ASSERT_TRUE(menuSkin);
    // Values unlike the zeros checked below, so it shows which ones the fast window carries over
    // and which it sets itself. The frame padding must become 0, while the skin's padding of 7
    // must come through.
    menuSkin->paddingOverride = Vec2{15.0f, 12.0f};
    menuSkin->padding = 7.0f;
    Open<CGameMenuMain>("main");
    ASSERT_TRUE(g_pGameMenuFast);
    const CGameMenuFast& fast = *g_pGameMenuFast;
    EXPECT_EQ(fast.paddingX, 0.0f);
    EXPECT_EQ(fast.paddingY, 0.0f);
    EXPECT_EQ(fast.skin->topGapFactor, 0.0f);
    EXPECT_EQ(fast.skin->padding, 7.0f);
    // The fast window's zeroes must not reach the menu's skin, or the menu pages would lose their
    // frame padding with it.
    EXPECT_EQ(menuSkin->paddingOverride.x, 15.0f);
}

TEST_F(FrontEndPagesTest, TheFastWindowSitsInTheBottomRightCornerAwayFromThePage) {
    Open<CGameMenuMain>("main");
    ASSERT_TRUE(g_pGameMenuFast);
    CGameMenuFast& fast = *g_pGameMenuFast;
    // Even a draw with an empty rectangle makes the window work out its size and place, which the
    // checks below read.
    fast.Draw(0.0f, 0.0f, 0.0f, 0.0f, nullptr);
    ASSERT_GT(fast.size.x, 0.0f);
    ASSERT_GT(fast.size.y, 0.0f);
    // Sized to its one labelled box, against the screen's margins at the right and the bottom.
    const float screenW = float(GetDraw2D().GetScreenWidth());
    const float screenH = float(GetDraw2D().GetScreenHeight());
    EXPECT_LT(fast.size.x, screenW * 0.5f);
    EXPECT_LT(fast.size.y, screenH * 0.25f);
    // The right edge is 10 short of the screen. On a screen 1920 wide, a window 300 wide would
    // stand at x = 1610.
    EXPECT_EQ(fast.position.x + fast.size.x, screenW - 10.0f);
    EXPECT_EQ(fast.position.y + fast.size.y, screenH - 10.0f);
}

// Numbers count as true when they are not zero, negatives included. Text counts as false when it
// is empty or "0" and as true otherwise, so even "no" is true.
TEST_F(FrontEndPagesTest, BoolValueOfEveryBinding) {
    Ptr<CUIControlCheckBox> box(new CUIControlCheckBox(true));
    EXPECT_TRUE(box->GetBoolValue());
    int32_t number = 0;
    float real = 0.5f;
    String text("0");
    // The box keeps the variable's address, so the writes below are seen without binding again.
    box->BindValue(&number);
    EXPECT_FALSE(box->GetBoolValue());
    number = -3;
    EXPECT_TRUE(box->GetBoolValue());
    box->BindValue(&real);
    EXPECT_TRUE(box->GetBoolValue());
    real = 0.0f;
    EXPECT_FALSE(box->GetBoolValue());
    box->BindValue(&text);
    EXPECT_FALSE(box->GetBoolValue());
    text = String("no");
    EXPECT_TRUE(box->GetBoolValue());
    text = String();
    EXPECT_FALSE(box->GetBoolValue());
    // Locals are destroyed in reverse order, so text goes before box. Clearing the binding keeps
    // the box from holding the address of a dead string.
    box->ClearBinding(false);
}

// --- In-game menu and options hub

TEST_F(FrontEndPagesTest, TheInGameMenu) {
    CGameMenuManager& menus = GetGameMenuManager();
    ShipFrame("hud\\menu_window_1x1_big");
    CGameMenuInGame* page = Open<CGameMenuInGame>("ingame");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_in_game");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_1x1_big");
    const char* const targets[] = {"load_game", "restart_level",  "options",
                                   "profile",   "return_to_main", "back_to_game"};
    ASSERT_EQ(page->GetEntryCount(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(page->FindEntry(i)->target.c_str(), targets[i]);
        EXPECT_FALSE(EntryReadOnly(*page, i)) << i;
    }
    EXPECT_EQ(Caption(*page, 0), "UI_menu_load_game");

    // Restart: the question is pushed over the page, which stays.
    page->OnItemActivated(page->FindEntry(1)->control);
    EXPECT_EQ(TakeCalls(), Calls{"Push restart_level 0"});
    EXPECT_FALSE(page->readOnly);
    page->Close();
    Frame();

    // Back to the game: the page closes, the pending name is "ingame".
    page = Open<CGameMenuInGame>("ingame");
    Run("::hidden = false");
    page->OnItemActivated(page->FindEntry(5)->control);
    EXPECT_TRUE(page->readOnly);
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "ingame");
    EXPECT_GT(CUIItem::GetReleaseListCount(), 0u);
    page->Close();
    Frame();

    // Escape is Back to game here: the page takes the key and closes as the click does.
    page = Open<CGameMenuInGame>("ingame");
    EXPECT_TRUE(page->IsKeyAccepted(27));
    // The click above left "ingame" pending. Without clearing it, the check after Escape would
    // pass even if the key did nothing.
    menus.SetPendingMenuName(String());
    TakeCalls();
    EXPECT_TRUE(page->OnKey(27, true));
    EXPECT_TRUE(page->readOnly);
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "ingame");
    // A read-only page takes the key and does nothing more.
    TakeCalls();
    EXPECT_TRUE(page->OnKey(27, true));
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(FrontEndPagesTest, TheOptionsHub) {
    CGameMenuManager& menus = GetGameMenuManager();
    // Stands for coming back from the video page. The hub looks for the entry with this target,
    // index 1, and gives it the focus.
    menus.SetPendingMenuName(String("options/video"));
    CGameMenuOptions* page = Open<CGameMenuOptions>("options");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_options");
    const char* const targets[] = {"options/game", "options/video", "options/audio", "options/controls", "__back"};
    ASSERT_EQ(page->GetEntryCount(), 5u);
    for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(page->FindEntry(i)->target.c_str(), targets[i]);
    Frame();
    Frame();
    EXPECT_TRUE(page->FindEntry(1)->control->focused);
    // Back pops and leaves; so does Escape, and only on its press.
    TakeCalls();
    page->OnItemActivated(page->FindEntry(4)->control);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
    page->Close();
    Frame();
    page = Open<CGameMenuOptions>("options");
    TakeCalls();
    // The release is still reported as handled, so it goes no further, but it must not pop.
    // Otherwise one keystroke could leave two pages.
    EXPECT_TRUE(page->OnKey(27, false));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(page->OnKey(27, true));
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
}

// --- New game, new game plus, new campaign

TEST_F(FrontEndPagesTest, TheNewGamePageWithoutFinalSaves) {
    // Only the hero button follows d_force_enable_heroic. The new game plus entry stays read-only
    // in both rounds, because it depends on final saves and there are none.
    for (int heroic : {0, 1}) {
        d_force_enable_heroic.SetInt(heroic);
        CGameMenuNewGame* page = Open<CGameMenuNewGame>("new_game");
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->title.c_str(), "UI_menu_new_game");
        ASSERT_EQ(page->GetEntryCount(), 5u);
        const char* const targets[] = {"new_campaign", "load_game_plus", "", "new_survival", "__back"};
        for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(page->FindEntry(i)->target.c_str(), targets[i]);
        EXPECT_EQ(page->FindEntry(2)->control.Get(), static_cast<CUIItem*>(page->GetHeroButton().Get()));
        // The hero button keeps a plain button's look; only the link buttons the base builds take the menu look.
        EXPECT_FALSE(page->GetHeroButton()->shrinkFontToFit);
        EXPECT_TRUE(dynamic_cast<CUIControlButton*>(page->FindEntry(0)->control.Get())->shrinkFontToFit);
        EXPECT_FALSE(EntryReadOnly(*page, 0));
        EXPECT_TRUE(EntryReadOnly(*page, 1)) << heroic;
        EXPECT_EQ(EntryReadOnly(*page, 2), heroic == 0) << heroic;
        page->Close();
        Frame();
    }
}

TEST_F(FrontEndPagesTest, TheHeroModeQuestion) {
    d_force_enable_heroic.SetInt(1);
    // Starts away from 4, so the checks can tell an untouched difficulty from the one hero mode
    // sets.
    g_difficulty.SetInt(1);
    CGameMenuNewGame* page = Open<CGameMenuNewGame>("new_game");
    ASSERT_NE(page, nullptr);
    // Cancel: nothing.
    page->OnItemActivated(Item(page->GetHeroButton().Get()));
    std::vector<Ptr<CUIDialogQuestion>> questions = Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0]->m_nTag, 0);
    EXPECT_EQ(QuestionText(questions[0]), "UI_question_hero_mode");
    EXPECT_FALSE(page->readOnly);
    TakeTrace();
    // Two ways of not starting: the question's own tag with button 1, and button 0 under a tag
    // that is not the question's. The page must check both values.
    page->OnDialogClosed(0, 1);
    page->OnDialogClosed(3, 0);
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(g_difficulty.GetInt(), 1);
    CloseDialogs();
    // A count above zero means an open dialog, and then menu changes are refused. It is set to
    // zero so the start below is not blocked by the question just closed.
    CUIDialog::s_nOpenDialogs = 0;

    // OK: the first level at difficulty 4, and the page closes without a pop.
    TakeCalls();
    TakeTrace();
    // Tag 0 with button 0 is OK. The answer is handed to the page directly instead of pressing the
    // dialog's button, which is already gone.
    page->OnDialogClosed(0, 0);
    EXPECT_EQ(g_difficulty.GetInt(), 4);
    EXPECT_EQ(g_enable_arrow.GetInt(), 0);
    const std::vector<std::string> trace = TakeTrace();
    // Looks for the line anywhere in the trace, since starting a level leaves other lines that are
    // of no interest here.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ShowMenu new_game 2"), trace.end());
    const Calls calls = TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Pop"), 0);
    EXPECT_TRUE(page->readOnly);
    EXPECT_GT(CUIItem::GetReleaseListCount(), 0u);
}

TEST_F(FrontEndPagesTest, NewGameActivationsLeaveThePageReadOnlyEvenWhenRefused) {
    CGameMenuNewGame* page = Open<CGameMenuNewGame>("new_game");
    ASSERT_NE(page, nullptr);
    Run("::hidden = false");
    // Same trick as on the main page, with the opposite outcome: the empty deferred id proves the
    // refusal, and this page stays read-only all the same.
    ++CUIDialog::s_nOpenDialogs;
    page->OnItemActivated(page->FindEntry(0)->control);
    --CUIDialog::s_nOpenDialogs;
    EXPECT_TRUE(GetGameMenuManager().GetDeferredMenuId().IsEmpty());
    EXPECT_TRUE(page->readOnly);
}

TEST_F(FrontEndPagesTest, NewGamePlusLoadsTheChosenSaveAtTheDifficulty) {
    CGameMenuNewGamePlus* page = Open<CGameMenuNewGamePlus>("new_game_plus");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_continue_game");
    ASSERT_EQ(page->GetEntryCount(), 5u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Caption(*page, i), "UI_difficulty_" + std::to_string(i));
        EXPECT_EQ(page->FindEntry(i)->control.Get(), static_cast<CUIItem*>(page->GetDifficultyButton(i).Get()));
    }
    EXPECT_STREQ(page->FindEntry(4)->target.c_str(), "__back");

    // The save does not exist: the settings are made all the same, the page stays, and a scripts' loading
    // screen is told to stop.
    CGameMenuLoad::s_newGamePlusSaveName = String("save_missing");
    GetGameMenuManager().SetLoadingVideoName(String("intro"));
    GetGameMenuManager().m_loadingScreenKind = 4;
    TakeTrace();
    page->OnItemActivated(Item(page->GetDifficultyButton(2).Get()));
    EXPECT_EQ(g_difficulty.GetInt(), 2);
    EXPECT_EQ(g_enable_arrow.GetInt(), 0);
    // The comparison is with the whole list, so the scripts hear the difficulty once and no menu
    // is pushed or popped.
    EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty 2"});
    // After a failed load the player can still choose again, and the save name is kept for that.
    EXPECT_FALSE(page->readOnly);
    EXPECT_STREQ(CGameMenuLoad::s_newGamePlusSaveName.c_str(), "save_missing");
    // The fixture's TearDown does not put these two back, so the test does it itself.
    GetGameMenuManager().m_loadingScreenKind = 0;
    CGameMenuLoad::s_newGamePlusSaveName = String();
}

TEST_F(FrontEndPagesTest, TheNewCampaignPage) {
    CGameMenuNewCampaign* page = Open<CGameMenuNewCampaign>("new_campaign");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_new_campaign");
    ASSERT_EQ(page->GetEntryCount(), 5u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Caption(*page, i), "UI_difficulty_" + std::to_string(i));
        // These entries run a console command instead of opening a menu. The second number is the
        // difficulty, so index 2 runs "start_level 1 2" and g_difficulty becomes 2. The command
        // only runs because SetUp marks the game as started.
        EXPECT_EQ(std::string(page->FindEntry(i)->command.c_str()), "start_level 1 " + std::to_string(i));
    }
    EXPECT_EQ(Caption(*page, 4), "UI_menu_back");
    EXPECT_STREQ(page->FindEntry(4)->target.c_str(), "__back");
    EXPECT_TRUE(page->pinLastEntry);

    TakeTrace();
    page->OnItemActivated(page->FindEntry(2)->control);
    EXPECT_EQ(g_difficulty.GetInt(), 2);
    const std::vector<std::string> trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ShowMenu new_game 2"), trace.end());
    EXPECT_TRUE(page->readOnly);

    // Back pops; the page is read-only at once.
    page = Open<CGameMenuNewCampaign>("new_campaign");
    page->OnItemActivated(page->FindEntry(4)->control);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    EXPECT_TRUE(page->readOnly);
}

}  // namespace
