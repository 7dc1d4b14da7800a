// The menu manager: construction and Init, ShowMenu's rules, the script handshake and the stack queries.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "menus/GameMenu.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuOptionsGame.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace {

using Calls = std::vector<std::string>;

// Drives the menu manager against scripts whose calls are recorded as text, and checks both the
// calls and the window state they lead to. A test sets script globals such as ::hidden and ::area
// with Run, fills the stack with SetStack, makes a request and compares the record through
// TakeCalls. TakeCalls empties the record as it reads it, so a bare call drops what the set-up
// produced. ShowMenu asks the scripts for a push or a hide; the window comes later, from StartMenu
// followed by CreateMenuWindow, which StartAndShow stands for. When a visible page must go first,
// the request is deferred until HideAnimReady.
class GameMenuManagerTest : public MenuTestSupport::MenuFixture {};

TEST_F(GameMenuManagerTest, KeyPlaceholdersAndTheWindowSkin) {
    CGameMenuManager& menus = GetGameMenuManager();
    const struct {
        const char* placeholder;
        const char* command;
    } rows[] = {{"$KEY_JUMP$", "+jump"},
                {"$KEY_MOVE_BACKWARD$", "+move_back"},
                {"$KEY_ATTACK_SECONDARY$", "+attack2"},
                {"$KEY_WEAPON_1$", "select_weapon 1"},
                {"$KEY_WEAPON_MODE_5$", "weapon_mode 5"},
                {"$KEY_PDA$", "menu_pda"},
                {"$STICKS$", ""}};
    for (const auto& row : rows) {
        const String* command = menus.FindKeyPlaceholderCommand(String(row.placeholder));
        // The lookup answers with a pointer, so a missing row has to stop the test here, before
        // the next line dereferences it.
        ASSERT_NE(command, nullptr) << row.placeholder;
        EXPECT_STREQ(command->c_str(), row.command) << row.placeholder;
    }
    // The rows above are samples; the total makes a placeholder added to or dropped from the table
    // show up as well.
    EXPECT_EQ(menus.GetKeyPlaceholders().Count(), 18u);
    // An unknown placeholder gives null, which callers have to tell apart from a command that was
    // found.
    EXPECT_EQ(menus.FindKeyPlaceholderCommand(String("$KEY_ARROW_TOGGLE$")), nullptr);

    // The skin exists from Init on. Before that the getter answers an empty pointer, so code that
    // builds pages has to run after Init.
    EXPECT_FALSE(menus.GetWindowSkin());
    InitMenus();
    const Ptr<CUIWindowSkin> skin = menus.GetWindowSkin();
    ASSERT_TRUE(skin);
    // Font names are the value of ui_font plus a size suffix. Building the expected names from the
    // variable keeps the test independent of its setting: with "arial" the first would be
    // "arial_32".
    const std::string font = ui_font.GetValue().c_str();
    EXPECT_EQ(std::string(skin->fontName.c_str()), font + "_32");
    EXPECT_EQ(std::string(skin->labelFontName.c_str()), font + "_36");
    EXPECT_EQ(std::string(skin->captionFontName.c_str()), font + "_34");
    EXPECT_EQ(std::string(skin->fontName4.c_str()), font + "_34");
    EXPECT_EQ(std::string(skin->fontName5.c_str()), font + "_30");
    EXPECT_EQ(std::string(skin->fontName6.c_str()), font + "_28");
    EXPECT_FALSE(skin->buttonBackground);
    EXPECT_EQ(skin->topGapFactor, 0.0f);
    EXPECT_TRUE(skin->drawBorder);
    EXPECT_EQ(skin->titleAlignment, 2);
    EXPECT_TRUE(skin->shadow);
    EXPECT_EQ(skin->shadowOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(skin->shadowAlpha, 0.18f);
    // Compared with a default-constructed skin rather than a number: the manager leaves the
    // spacing at its default, whatever that is.
    EXPECT_EQ(skin->spacing, CUIWindowSkin().spacing);
    EXPECT_STREQ(skin->frameAnimatixName.c_str(), "hud\\menu_window_3x1_medium");
    const struct {
        const String* key;
        uint32_t colour;
    } colours[] = {{&g_strSkinPrimary, 0xFF7ECCC1u},   {&g_strSkinPrimaryFocus, 0xFF7ECCC1u},
                   {&g_strSkinPrimaryRO, 0xFF2E7268u}, {&g_strSkinWindowBorder, 0xFF7ECCC1u},
                   {&g_strSkinWindowTop, 0u},          {&g_strSkinWindowInside, 0u},
                   {&g_strSkinFocus, 0x007ECCC1u},     {&g_strSkinComboBackground, 0xFF204141u},
                   {&g_strSkinCursor, 0xFF508181u}};
    // The keys are held by address because they are shared global strings; their text is printed
    // to name the colour that failed.
    for (const auto& c : colours) {
        EXPECT_EQ(skin->GetValue(*c.key), c.colour) << c.key->c_str();
    }
    ASSERT_NE(skin->sounds.FindValue(g_strSndButtonClicked), nullptr);
    EXPECT_STREQ(skin->sounds.FindValue(g_strSndButtonClicked)->c_str(), "gui/gui/sfx/selected-load");
    EXPECT_STREQ(skin->sounds.FindValue(g_strSndFocusNext)->c_str(), "gui/gui/sfx/select");
    EXPECT_STREQ(skin->sounds.FindValue(g_strSndWindowDestroyed)->c_str(), "gui/gui/misc/menu_fade_out");
}

// Two gates are passed in order: before Init requests are queued, and after Init they stay queued
// until ReplayQueuedMenus runs.
TEST_F(GameMenuManagerTest, RequestsBeforeInitWaitForTheFirstFrame) {
    CGameMenuManager& menus = GetGameMenuManager();
    // With no menu visible the replay can push straight away; otherwise the requests would first
    // have to wait for a hide.
    Run("::hidden = true");
    EXPECT_TRUE(menus.ShowMenu(String("main"), 5));
    EXPECT_TRUE(menus.ShowMenu(String("options"), 7));
    EXPECT_TRUE(menus.StartMenu(0, String("resume_game")));  // before Init: true, nothing done
    // Two, not three: the StartMenu call above is answered but leaves nothing in the queue.
    EXPECT_EQ(menus.GetQueuedMenuIds().Count(), 2u);
    g_saveSystem.DeleteSave(String());  // forgets the cached save counts
    // -1 means the saves have not been counted. Without this precondition the 0 expected after
    // Init could be an old count and would prove nothing.
    ASSERT_EQ(g_saveSystem.GetNormalSaveCount(), -1);
    menus.Init();
    // Init runs on the init thread: it builds nothing and leaves the queue to the main thread. It reads the
    // save list there, so the first page does not.
    EXPECT_EQ(TakeCalls(), (Calls{"Init"}));
    // The change from -1 to 0 shows that Init itself read the list, and that it found no saves.
    EXPECT_EQ(g_saveSystem.GetNormalSaveCount(), 0);
    EXPECT_TRUE(menus.ShowMenu(String("extras"), 3));
    EXPECT_EQ(TakeCalls(), Calls{});
    // The replay pushes in the order of the requests, including the one made after Init. The
    // parameters 5, 7 and 3 are not kept in the queue: the three pushes carry 0.
    menus.ReplayQueuedMenus();
    EXPECT_EQ(TakeCalls(), (Calls{"Push main 0", "Push options 0", "Push extras 0"}));
    EXPECT_EQ(menus.GetQueuedMenuIds().Count(), 0u);
}

// Asking for "ingame" doubles as the request to go back, so its outcome depends on the stack,
// while other ids depend mainly on whether a menu is visible.
TEST_F(GameMenuManagerTest, ShowMenuRules) {
    // One request and its outcome. The stack is listed from bottom to top; playing, area and
    // hidden become script globals before the call. A true result with no calls means the request
    // was accepted but nothing had to be done, as over the statistics page.
    struct Case {
        const char* name;
        std::vector<std::string> stack;
        bool playing;
        bool area;
        bool hidden;
        const char* id;
        int32_t parameter;
        bool result;
        Calls calls;
    };
    // The expected calls are exact, so an extra call fails too. For example {"main", "options"}
    // with "ingame" gives one Pop, which returns to main, while {"main"} alone has nothing to go
    // back to and pushes "exit". The pushes for "hints" and "pda" repeat the page already there,
    // and "hints" takes over the request's parameter 6. "exit" and "new_game" with a level are
    // pushed while main is still visible, without the hide that "new_game" 0 waits for.
    const Case cases[] = {
        {"ingame while playing", {}, true, true, true, "ingame", 0, false, {}},
        {"ingame, no area, no window", {}, false, false, true, "ingame", 0, false, {}},
        {"ingame alone on the stack switches normally",
         {"ingame"},
         false,
         true,
         false,
         "ingame",
         4,
         true,
         {"ClearQueuedEvents", "StartHideAnim true"}},
        {"over the statistics page", {"level_completed"}, false, true, true, "ingame", 0, true, {}},
        {"over the death screen", {"death", "options"}, false, true, true, "ingame", 0, true, {}},
        {"main alone asks to exit", {"main"}, false, true, false, "ingame", 0, true, {"Push exit 0"}},
        {"main and a page pops", {"main", "options"}, false, true, false, "ingame", 0, true, {"Pop"}},
        {"never under exit", {"main", "exit"}, false, true, false, "ingame", 0, true, {}},
        {"never under return_to_main", {"ingame", "return_to_main"}, false, true, false, "ingame", 0, true, {}},
        {"ingame below pops", {"ingame", "options"}, false, true, false, "ingame", 0, true, {"Pop"}},
        {"pda and more pops", {"pda", "hints"}, false, true, false, "ingame", 0, true, {"Pop"}},
        {"hints alone pushes hints", {"hints"}, false, true, false, "ingame", 6, true, {"Push hints 6"}},
        {"pda alone pushes pda", {"pda"}, false, true, false, "ingame", 0, true, {"Push pda 0"}},
        {"exit pushes at once", {"main"}, false, false, false, "exit", 0, true, {"Push exit 0"}},
        {"new_game with a level pushes at once",
         {"main"},
         false,
         false,
         false,
         "new_game",
         3,
         true,
         {"Push new_game 3"}},
        {"new_game 0 waits for the hide",
         {"main"},
         false,
         false,
         false,
         "new_game",
         0,
         true,
         {"ClearQueuedEvents", "StartHideAnim true"}},
        {"nothing shown pushes at once", {}, false, false, true, "options", 2, true, {"Push options 2"}},
    };
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    for (const Case& c : cases) {
        SetStack(c.stack);
        Run(std::string("::playing = ") + (c.playing ? "true" : "false"));
        // An area is represented by an empty table, and its absence by null.
        Run(std::string("::area = ") + (c.area ? "{}" : "null"));
        Run(std::string("::hidden = ") + (c.hidden ? "true" : "false"));
        // Drops anything recorded while the case was being set up, so that the comparison sees
        // ShowMenu's own calls.
        TakeCalls();
        EXPECT_EQ(menus.ShowMenu(String(c.id), c.parameter), c.result) << c.name;
        EXPECT_EQ(TakeCalls(), c.calls) << c.name;
        // Some cases end with a request still waiting for the hide. Resetting and initialising
        // again keeps it from reaching the next case.
        menus.ResetState();
        InitMenus();
    }
}

TEST_F(GameMenuManagerTest, RefusalsOfAnOpenDialogAndADisabledWindow) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    // With nothing visible, "options" would be pushed at once, so the refusal below can be put
    // down to the open dialog.
    Run("::hidden = true");
    // The counter is a static shared by all dialogs. Raising it by hand has the effect of an open
    // dialog, and it must come down again or the later requests would be refused for the wrong
    // reason.
    ++CUIDialog::s_nOpenDialogs;
    EXPECT_FALSE(menus.ShowMenu(String("options"), 0));
    --CUIDialog::s_nOpenDialogs;
    ASSERT_TRUE(StartAndShow("options"));
    // A read-only window is one that is already on its way out, so the manager takes no new
    // request while it is current.
    menus.GetCurrentMenuWindow()->SetReadOnly(true);
    TakeCalls();
    EXPECT_FALSE(menus.ShowMenu(String("extras"), 0));
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(GameMenuManagerTest, GoingBackUnderAShownPageTakesThePagesOwnWayOut) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    Run("::area = {}");
    ASSERT_TRUE(StartAndShow("options"));
    // The window and the stack are set up separately here: the window shown is the options page,
    // and the stack has to agree that it lies above main.
    SetStack({"main", "options"});
    const Ptr<IMenuWindow> page = menus.GetCurrentMenuWindow();
    // Another window holds the activation (a drop-down list, a click beside the page): the page hears Escape
    // as its own, leaves and pops; the stack never pops under it.
    page->SetActive(false, true);
    TakeCalls();
    EXPECT_TRUE(menus.ShowMenu(String("ingame"), 0));
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
    // The page marks itself read-only as it leaves, and this is what makes the second request
    // below fail.
    EXPECT_TRUE(page->readOnly);
    // The recorded Pop really shortened the stack from two entries to one, leaving main.
    EXPECT_EQ(menus.GetMenuStackSize(), 1);
    // Left already: a second request changes nothing.
    EXPECT_FALSE(menus.ShowMenu(String("ingame"), 0));
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(GameMenuManagerTest, ASwitchEndToEnd) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    // No menu is visible yet, so the request leads directly to a push and no hide animation comes
    // first.
    Run("::hidden = true");
    ASSERT_TRUE(menus.ShowMenu(String("main"), 0));
    // Does the scripts' part after a push: starts the menu and has its window created. The last
    // digit in the recorded StartShowAnim is the overlay flag.
    EXPECT_TRUE(StartAndShow("main"));
    EXPECT_EQ(TakeCalls(), (Calls{"Push main 0", "StartShowAnim main 0"}));
    // Holding a reference keeps the window alive, so its state can still be checked after the
    // manager has let go of it.
    const Ptr<IMenuWindow> main = menus.GetCurrentMenuWindow();
    ASSERT_TRUE(main);
    EXPECT_STREQ(main->GetClassName(), "CGameMenuMain");
    EXPECT_STREQ(menus.GetCurrentMenuName().c_str(), "main");

    // A visible menu: the request waits while the scripts hide the page.
    Run("::hidden = false");
    EXPECT_TRUE(menus.ShowMenu(String("options"), 2));
    EXPECT_EQ(TakeCalls(), (Calls{"ClearQueuedEvents", "StartHideAnim true"}));
    EXPECT_STREQ(menus.GetDeferredMenuId().c_str(), "options");
    // The manager drops the window as soon as the hide begins, not when it ends. The name survives
    // longer: it still reads "main" below until the next window is created.
    EXPECT_FALSE(menus.GetCurrentMenuWindow());
    EXPECT_TRUE(main->readOnly);
    // The pending name records the page being left, so that the page shown next can put the focus
    // on the entry leading to it.
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "main");
    EXPECT_STREQ(menus.GetCurrentMenuName().c_str(), "main");

    Run("::hidden = true");
    // The end of the hide animation releases the deferred request. Its parameter 2 is kept, unlike
    // those of requests queued before Init.
    EXPECT_TRUE(menus.HideAnimReady());
    EXPECT_EQ(TakeCalls(), (Calls{"Push options 2"}));
    // The 0 recorded next is the overlay flag for "options", not the parameter 2 passed here.
    EXPECT_TRUE(menus.StartMenu(2, String("options")));
    EXPECT_EQ(TakeCalls(), (Calls{"StartShowAnim options 0"}));
    EXPECT_TRUE(menus.CreateMenuWindow());
    EXPECT_STREQ(menus.GetCurrentMenuName().c_str(), "options");

    // Nothing deferred: the hide's end tells the scripts nothing plays.
    EXPECT_TRUE(menus.HideAnimReady());
    EXPECT_EQ(TakeCalls(), (Calls{"SetPlaying false"}));
}

// The digit at the end of StartShowAnim tells the scripts whether the page is an overlay: 0 for
// the ids of the first loop, 1 for those of the second.
TEST_F(GameMenuManagerTest, StartMenuOverlayFlags) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    for (const char* id : {"level_select", "new_game", "new_campaign", "new_survival", "new_game_plus", "ingame",
                           "options", "extras", "main", "profile_change"}) {
        EXPECT_TRUE(menus.StartMenu(0, String(id)));
        EXPECT_EQ(TakeCalls(), (Calls{std::string("StartShowAnim ") + id + " 0"})) << id;
    }
    // 1 is also the answer for an id the manager does not know. "options/video" gets 1 although
    // "options" gets 0, so the whole id is compared and not its beginning.
    for (const char* id : {"pda", "hints", "level_completed", "options/video", "unknown"}) {
        EXPECT_TRUE(menus.StartMenu(0, String(id)));
        EXPECT_EQ(TakeCalls(), (Calls{std::string("StartShowAnim ") + id + " 1"})) << id;
    }
    // The special ids are built at once; "resume_game" answers false.
    EXPECT_FALSE(menus.StartMenu(0, String("resume_game")));
    EXPECT_EQ(TakeCalls(), Calls{});
    // Like "resume_game" this starts no show animation, but it answers true.
    EXPECT_TRUE(menus.StartMenu(0, String("credits_video")));
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(GameMenuManagerTest, CloseAtOnceAndTheStackCalls) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    // Also without a window the scripts are told to hide.
    menus.CloseCurrentMenuWindow(true, true);
    EXPECT_EQ(TakeCalls(), (Calls{"ClearQueuedEvents", "StartHideAnim true"}));

    // The fade times and the reverse flag are stored in the manager and handed to windows created
    // afterwards, so they have to be set before StartAndShow.
    menus.SetMenuWindowFadeTimes(0.5f, 0.7f);
    menus.SetMenuWindowReverseOnDestroy(true);
    ASSERT_TRUE(StartAndShow("options"));
    const Ptr<IMenuWindow> page = menus.GetCurrentMenuWindow();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->openBlendTime, 0.5f);
    EXPECT_EQ(page->closeBlendTime, 0.7f);
    EXPECT_TRUE(page->animateClose);
    EXPECT_TRUE(page->playSounds);
    TakeCalls();
    menus.CloseCurrentMenuWindow(true, true);
    // Closing at once overrides the 0.7 and the reverse animation the page was given, and silences
    // it.
    EXPECT_EQ(page->closeBlendTime, 0.0f);
    EXPECT_FALSE(page->animateClose);
    EXPECT_FALSE(page->playSounds);
    EXPECT_TRUE(page->readOnly);
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "options");
    EXPECT_STREQ(menus.GetCurrentMenuName().c_str(), "options");
    EXPECT_FALSE(menus.GetCurrentMenuWindow());
    EXPECT_EQ(TakeCalls(), (Calls{"ClearQueuedEvents", "StartHideAnim true"}));

    // An options page undoes its changes when discarded and keeps them otherwise.
    ASSERT_TRUE(StartAndShow("options/audio"));
    ASSERT_TRUE(StartAndShow("options/game"));
    TakeCalls();
    for (const bool discard : {true, false}) {
        // Both rounds start from 0, so the value after closing shows whether the change was undone
        // or kept.
        s_skip_logo.SetInt(0);
        // The page is built directly and then made current under its name, which gives the test
        // typed access to its variable table.
        const Ptr<CGameMenuOptionsGame> options(new CGameMenuOptionsGame());
        menus.SetCurrentMenuWindow(String("options/game"), Ptr<CUIWindow>(options.Get()));
        const CGameMenuOptionsBase::CVarInfo* info = options->FindVarInfo(&s_skip_logo);
        ASSERT_TRUE(info && info->control);
        // The control writes to the console variable immediately, before the page closes.
        // Discarding therefore has to restore the old value rather than merely skip a save.
        info->control->SetBool(true);
        EXPECT_EQ(s_skip_logo.GetInt(), 1);
        menus.CloseCurrentMenuWindow(false, discard);
        EXPECT_EQ(s_skip_logo.GetInt(), discard ? 0 : 1) << discard;
        // The committed value must agree with the variable after either kind of close. The entry
        // can still be read because the local pointer keeps the page alive.
        EXPECT_STREQ(info->committedValue.c_str(), discard ? "0" : "1") << discard;
    }
    // Console variables are global; the second round leaves this one at 1.
    s_skip_logo.SetInt(0);

    menus.ClearMenuStack(true);
    menus.SetPendingMenuName(String("x"));
    // Popping records the current page as the one being left, so the "x" set just before is
    // overwritten with "options/game".
    menus.PopMenu();
    // The two pairs at the front come from the two closes in the loop above.
    EXPECT_EQ(TakeCalls(), (Calls{"ClearQueuedEvents", "StartHideAnim true", "ClearQueuedEvents", "StartHideAnim true",
                                  "Clear false true", "Pop"}));
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "options/game");
}

// The size accepts script numbers and the top id accepts strings; other types count as 0 and as an
// empty id.
TEST_F(GameMenuManagerTest, StackQueriesReadOnlyTheirTypes) {
    // The answers are script source text, so a script string needs its own quotes inside the C++
    // literal.
    struct Case {
        const char* size;
        int32_t expectedSize;
        const char* top;
        const char* expectedTop;
    };
    // Fractions are cut towards zero: 2.9 gives 2 and -1.5 gives -1. The string "4" is not
    // converted, and true does not count as 1.
    const Case cases[] = {{"3", 3, "\"pda\"", "pda"},
                          {"2.9", 2, "7", ""},
                          {"-1.5", -1, "null", ""},
                          {"\"4\"", 0, "[\"a\"]", ""},
                          {"true", 0, "1.0", ""}};
    CGameMenuManager& menus = GetGameMenuManager();
    EXPECT_EQ(menus.GetMenuStackSize(), 0);  // no stack object before Init
    InitMenus();
    for (const Case& c : cases) {
        Run(std::string("::sizeAnswer = ") + c.size);
        Run(std::string("::topAnswer = ") + c.top);
        EXPECT_EQ(menus.GetMenuStackSize(), c.expectedSize) << c.size;
        EXPECT_STREQ(menus.GetTopMenuId().c_str(), c.expectedTop) << c.top;
    }
    SetStack({"main", "options"});
    // With both overrides null the answers come from the real stack again, where the first entry
    // is the bottom and the last is the top.
    Run("::sizeAnswer = null; ::topAnswer = null");
    EXPECT_STREQ(menus.GetBottomMenuId().c_str(), "main");
    EXPECT_STREQ(menus.GetTopMenuId().c_str(), "options");
}

TEST_F(GameMenuManagerTest, EventsAndPositionReachOnlyALiveWindow) {
    CGameMenuManager& menus = GetGameMenuManager();
    InitMenus();
    // Without a window both calls have to return quietly.
    menus.PostEventToCurrentMenuWindow(String("r_stereo_enable"));
    menus.SetCurrentMenuWindowPosition(10.0f, 20.0f);  // no window: nothing
    // A live page gets the event: the focus restore of the main page reaches its Exit entry.
    ASSERT_TRUE(StartAndShow("main"));
    Frame();
    Frame();
    auto* main = dynamic_cast<CGameMenu*>(menus.GetCurrentMenuWindow().Get());
    ASSERT_NE(main, nullptr);
    // The focus restore looks for the entry that leads to the pending menu, so the name must be
    // set before the event is posted.
    menus.SetPendingMenuName(String("exit"));
    menus.PostEventToCurrentMenuWindow(g_strEventNameFocusPrevious);
    // The event is posted, not delivered on the spot; the page handles it during the next frame.
    Frame();
    EXPECT_TRUE(main->FindEntry(5)->control->focused);
    // Handling the event uses up the pending name, which also serves below as evidence that a page
    // handled it.
    EXPECT_TRUE(menus.GetPendingMenuName().IsEmpty());
    // The page's frame scene, whatever data folder the test runs beside.
    ShipFrame("hud\\menu_window_1x1_big");
    ShipFrame("hud\\menu_window_1x1_big_wide");
    ASSERT_TRUE(StartAndShow("extras"));
    const Ptr<IMenuWindow> page = menus.GetCurrentMenuWindow();
    // -1 means that no frame scene is playing, and there would be nothing to move.
    ASSERT_NE(page->animatixHandle, -1);
    // The position is given in pixels and stored relative to the screen: 200 / 800 and 100 / 400
    // both give 0.25. Since the sides differ, dividing by the wrong one would give 0.5 or 0.125.
    GetDraw2D().SetScreenSize(800, 400);
    menus.SetCurrentMenuWindowPosition(200.0f, 100.0f);
    const CAnimatixManager::CPlaying* frame = GetAnimatixManager().FindByHandle(page->animatixHandle);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->relativePosition.x, 0.25f);
    EXPECT_FLOAT_EQ(frame->relativePosition.y, 0.25f);
    // The screen size is shared state and must not stay at 800 by 400 for what follows.
    GetDraw2D().SetScreenSize(1024, 768);
    // A detached page no longer acts on events, so the pending name set next is still there after
    // the frame.
    page->Detach();
    menus.SetPendingMenuName(String("extras"));
    menus.PostEventToCurrentMenuWindow(g_strEventNameFocusPrevious);
    Frame();
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "extras");
}

}  // namespace
