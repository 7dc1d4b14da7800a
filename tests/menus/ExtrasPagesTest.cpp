// The extras page and what it leads to: the video list, play, the credits page in both modes (markup, reveal,
// roll, skip, music), the level select page and the leaderboard page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sound/NullSoundScope.h"
#include "MenuTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuCredits.h"
#include "menus/GameMenuExtras.h"
#include "menus/GameMenuLeaderboard.h"
#include "menus/GameMenuLevelSelect.h"
#include "render/VideoPlayer.h"
#include "render/scene/Draw2D.h"
#include "sound/SoundInstance.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UITextures.h"

namespace ExtrasPagesTestLocal {

// A small string table in place of the game's. Get answers a missing key with the key itself, so
// captions without a text here show up in the tests as "UI_menu_credits" and the like, while Has
// still reports them missing. AgentEvent keeps its arguments as one string, such as "42 23
// KeyPressed", for AgentEvents() to read back.
const char* const kTexts = R"(
    ::texts <- {
        video_title_logo_qzv = "QZV logo"
        video_title_logo_kv = "KV logo"
        video_title_five = "5#Five"
        video_title_two = "2#Two"
        video_title_none = "#None"
        video_title_empty = "3#"
        video_title_nohash = "Plain"
        video_title_again = "2#Again"
        UI_label_leaderboard_top = "Top %d"
        levelname_a = "Alpha"
        levelname_b = "Beta"
        levelname_c = "Gamma"
        levelname_d = "Delta"
        levelname_e = "Epsilon"
    }
    q_StringTable <- {
        Get = function(key) { return key in ::texts ? ::texts[key] : key }
        Has = function(key) { return key in ::texts }
    }
    ::agentEvents <- []
    ::AgentEvent <- function(id, code, name) { ::agentEvents.append(id + " " + code + " " + name) }
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]) }
)";

// The global project only declares the "music" category, which the events of the music project
// below refer to. It has to be loaded first, by the sound scope.
const char* const kGlobalProject = R"(<soundproject format="1" name="global">
<category name="music"/>
</soundproject>)";
// An event is addressed by project, group and name, so the first one here is
// "music/music/credits". Both events play the same short file, so a test tells them apart by event
// name.
const char* const kMusicProject = R"(<soundproject format="1" name="music">
<group name="music"><event name="credits" category="music"><sound file="click.wav"/></event><event name="credits_endgame" category="music"><sound file="click.wav"/></event></group>
</soundproject>)";

// These two live outside the fixture because the service lambdas in SetUp capture nothing. SetUp
// resets them, so no test sees the values of the one before.
bool g_creditsInputBlocked = false;
int g_creditsInputCleared = 0;

}  // namespace ExtrasPagesTestLocal

namespace {

using Calls = std::vector<std::string>;

class ExtrasPagesTest : public MenuTestSupport::MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        GetSystem().m_initState = 5;
        ASSERT_TRUE(Run(ExtrasPagesTestLocal::kTexts));
        ExtrasPagesTestLocal::g_creditsInputBlocked = false;
        ExtrasPagesTestLocal::g_creditsInputCleared = 0;
        // The services are copied from those the base fixture installed, so the ones not replaced
        // here keep working. Input blocking becomes a plain flag and a counter that the credits
        // tests can read, and the frame time comes from the system object instead of a clock.
        CMenuShellServices services = GetMenuShellServices();
        services.setInputBlocked = [](bool blocked) { ExtrasPagesTestLocal::g_creditsInputBlocked = blocked; };
        services.isInputBlocked = [] { return ExtrasPagesTestLocal::g_creditsInputBlocked; };
        services.clearInputEvents = [] { ++ExtrasPagesTestLocal::g_creditsInputCleared; };
        services.getRealFrameTime = [] { return GetSystem().m_realFrameTime; };
        SetMenuShellServices(&services);
        InitMenus();
        Run("::hidden = true");
    }
    // The video player, the cvars and the init state are shared by all tests in the process, so
    // what a test changed goes back to fixed values. Fonts and textures are released after the
    // base teardown, when the menus that used them have been taken down.
    void TearDown() override {
        g_videoPlayer.active = false;
        g_difficulty.SetInt(1);
        g_enable_arrow.SetInt(1);
        GetSystem().m_initState = 0;
        MenuFixture::TearDown();
        ReleaseFontsAndTextures();
    }

    // Shows the last name of the stack as the current page, with the others beneath it. The
    // parameter goes to the page; for the credits it is the agent's id, and a value other than 0
    // selects the end-game mode. Calls recorded while opening are dropped, so TakeCalls() later
    // holds only what the test caused. Returns null when the page is not of type Page.
    template <class Page>
    Page* Open(const std::vector<std::string>& stack, int32_t parameter = 0) {
        SetStack(stack);
        EXPECT_TRUE(StartAndShow(stack.back().c_str(), parameter));
        TakeCalls();
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    static Ptr<CUIItem> Item(CUIItem* item) { return Ptr<CUIItem>(item); }
    // Flattens the rows to "key=value" strings, so a whole list can be compared, order included,
    // and a mismatch prints readably.
    static std::vector<std::string> Rows(const TUIListRows& rows) {
        std::vector<std::string> out;
        for (const TUIListRow& row : rows) out.push_back(std::string(row.key.c_str()) + "=" + row.value.c_str());
        return out;
    }
    static std::string Caption(CGameMenu& page, int32_t index) {
        const CGameMenu::CItem* entry = page.FindEntry(index);
        auto* control = entry ? dynamic_cast<CUIControl*>(entry->control.Get()) : nullptr;
        return control ? control->GetValueText().c_str() : "<none>";
    }
    static void ClickEntry(CGameMenu& page, int32_t index) { page.OnItemActivated(page.FindEntry(index)->control); }
    // The text is pasted into a script string literal, so a line break is written "\\n" in C++,
    // reaches the script as \n and becomes a real break there. A quote in the text would end the
    // literal. Call it before Open, as the page has its lines ready once it is shown.
    void SetCredits(const std::string& text) { ASSERT_TRUE(Run("::texts.credits <- \"" + text + "\"")); }
    // Reading empties the script's list, so each call returns just the events since the previous
    // one.
    std::vector<std::string> AgentEvents() {
        std::vector<std::string> out;
        ScriptObject events = Root().GetValueByName("agentEvents");
        for (int32_t i = 0; i < events.Len(); ++i) out.push_back(sc_objtostring(events.GetValueAt(i)));
        Run("::agentEvents.clear()");
        return out;
    }
    // Frames of dt until the predicate holds; false when it does not within the limit.
    template <class Predicate>
    bool FramesUntil(Predicate done, float dt = 0.05f, int limit = 20000) {
        // The predicate is asked before each frame, so one that already holds lets no time pass.
        // With the defaults the search gives up after 20000 * 0.05 s = 1000 s of menu time.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame(dt);
        }
        // The last frame may be the one that fulfils the predicate, so it is asked once more.
        return done();
    }
};

// --- Extras

TEST_F(ExtrasPagesTest, TheVideoListHoldsTheLogosThenTheUnlockedVideosByTheirOrder) {
    // In the third case "cs\\\\five.bik" loses one level of escaping in C++ and one in the script,
    // and arrives as cs\five.bik. The row drops the folder and keeps "five.bik", the title is
    // looked up as "video_title_five", and "5#Five" gives order 5 and the text "Five". The 7 is no
    // string and makes no row.
    struct Case {
        const char* videos;  // the script's answer
        Calls rows;
    } cases[] = {
        {"null", {"intro_qzv.bik=QZV logo", "intro_kv.bik=KV logo"}},
        {"[]", {"intro_qzv.bik=QZV logo", "intro_kv.bik=KV logo"}},
        // Orders 5 and 2 come out 2, 5; no digits is order 0; nothing after "#", no "#" or no key: left out.
        {"[\"cs\\\\five.bik\", \"two\", \"none.bik\", \"empty\", \"nohash\", \"unknown\", 7]",
         {"intro_qzv.bik=QZV logo", "intro_kv.bik=KV logo", "none.bik=None", "two.bik=Two", "five.bik=Five"}},
        // A later video of the same order takes its place.
        {"[\"two\", \"again\"]", {"intro_qzv.bik=QZV logo", "intro_kv.bik=KV logo", "again.bik=Again"}},
    };
    for (const Case& c : cases) {
        // Each pass replaces the whole profile with one whose GetVideos returns the case's script
        // literal, so nothing carries over between cases.
        ASSERT_TRUE(
            Run(std::string("q_World.qm_User.qm_Profile <- { GetVideos = function() { return ") + c.videos + " } }"));
        TUIListRows rows;
        CGameMenuExtras::BuildVideoRows(rows);
        EXPECT_EQ(Rows(rows), c.rows) << c.videos;
    }
    // Without a profile only the logos are listed.
    ASSERT_TRUE(Run("delete q_World.qm_User.qm_Profile"));
    TUIListRows rows;
    CGameMenuExtras::BuildVideoRows(rows);
    EXPECT_EQ(rows.Count(), 2u);
}

TEST_F(ExtrasPagesTest, ThePageLaysOutItsEntriesAndPlaysTheChosenRowOverItself) {
    ASSERT_TRUE(Run("q_World.qm_User.qm_Profile <- { GetVideos = function() { return [\"two\"] } }"));
    ShipFrame("hud\\menu_window_1x1_big");
    auto* page = Open<CGameMenuExtras>({"main", "extras"});
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_extras");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_1x1_big");
    EXPECT_EQ(Rows(page->GetVideoList()->rows),
              (Calls{"intro_qzv.bik=QZV logo", "intro_kv.bik=KV logo", "two.bik=Two"}));
    ASSERT_EQ(page->GetEntryCount(), 5u);
    // Both sides are brought to CUIItem pointers before they are compared, as the entry holds the
    // base type.
    EXPECT_EQ(page->FindEntry(0)->control.Get(), static_cast<CUIItem*>(page->GetVideoList().Get()));
    EXPECT_EQ(page->FindEntry(1)->control.Get(), static_cast<CUIItem*>(page->GetPlayButton().Get()));
    EXPECT_EQ(Caption(*page, 2), "UI_menu_credits");
    EXPECT_STREQ(page->FindEntry(2)->target.c_str(), "credits");
    EXPECT_EQ(Caption(*page, 3), "UI_menu_benchmark");
    EXPECT_STREQ(page->FindEntry(3)->command.c_str(), "benchmark");
    EXPECT_STREQ(page->FindEntry(4)->target.c_str(), "__back");

    // The first row shows chosen from the start, so Play is usable at once; another row chosen stays so.
    EXPECT_EQ(page->GetVideoList()->GetValueText(), String("intro_qzv.bik"));
    EXPECT_FALSE(page->GetPlayButton()->readOnly);
    // Storing the key only selects the row. The page learns of it through OnItemActivated, which
    // is what a click would call.
    page->GetVideoList()->StoreBoundString(String("two.bik"));
    page->OnItemActivated(Item(page->GetVideoList().Get()));
    EXPECT_FALSE(page->GetPlayButton()->readOnly);
    page->OnItemActivated(Item(page->GetPlayButton().Get()));
    // Without a renderer the video cannot start; the page stays open underneath either way.
    EXPECT_EQ(GetGameMenuManager().GetCurrentMenuWindow().Get(), static_cast<IMenuWindow*>(page));
    EXPECT_FALSE(page->closing);
}

// --- Credits

TEST_F(ExtrasPagesTest, CreditsMarkupMakesHeadingsColumnsPicturesAndPlainLines) {
    const Ptr<CUIWindowSkin> skin = GetGameMenuManager().GetWindowSkin();
    ASSERT_TRUE(skin);
    // The two skin fonts get different names and the primary colour differs from white, so each
    // expected line shows which font and colour its markup picked. This has to come before Open,
    // since the lines take their look from the skin as they are made.
    skin->fontName = CStringBuffer::Concat(ui_font.GetValue(), "_30", 3);
    skin->labelFontName = CStringBuffer::Concat(ui_font.GetValue(), "_24", 3);
    skin->values.Set(g_strSkinPrimary, 0xFF112233u);
    SetCredits("[h1]Sound\\n[h2]Sound\\n[x]Sound\\n[Sound\\nRole # Name\\n[h1]Role#Name\\n[img]pic # x\\n[IMG]y\\n");
    auto* page = Open<CGameMenuCredits>({"main", "extras", "credits"});
    ASSERT_NE(page, nullptr);
    const std::string second = skin->labelFontName.c_str();
    const std::string first = skin->fontName.c_str();
    const std::string smaller = GetUIFontResized(skin->labelFontName, 0, 4).c_str();
    // An empty name would also match a column that got no font at all, so it is ruled out first.
    ASSERT_NE(smaller, "");
    // "kind text font colour [| second text font colour]"
    auto describe = [](const CGameMenuCredits::CLine& line) {
        std::string out = CGameMenuCredits::IsPictureLine(line)
                              ? "picture " + std::string(line.labels[0]->imageName.c_str())
                              : "text " + std::string(line.labels[0]->GetValueText().c_str()) + " " +
                                    line.labels[0]->fontName.c_str();
        char colour[16];
        // The buffer holds a space, eight hex digits and the terminator, ten of its sixteen
        // characters.
        std::snprintf(colour, sizeof colour, " %08X", uint32_t(line.colour));
        out += colour;
        if (line.labels[1]) {
            std::snprintf(colour, sizeof colour, " %08X", uint32_t(line.secondColour));
            out += " | " + std::string(line.labels[1]->GetValueText().c_str()) + " " +
                   line.labels[1]->fontName.c_str() + colour;
        }
        return out;
    };
    // The eight breaks make nine pieces, the last one empty. "[h1]" turns the text to capitals,
    // "[h2]" takes the other font, an unknown tag is dropped and an unclosed "[" leaves an empty
    // line. A "#" splits a line into two columns: label 0 is the right one, label 1 the left. In
    // "[h1]Role#Name" the heading colour reaches the right column, while the left keeps the tag as
    // text. After "[img]" the rest is the picture's name, "#" included, and "[IMG]" is no picture
    // tag, as case counts.
    const Calls expected = {
        "text SOUND " + second + " FF112233",
        "text Sound " + first + " FF112233",
        "text Sound " + second + " FFFFFFFF",
        "text  " + second + " FFFFFFFF",
        "text Name " + second + " FFFFFFFF | Role " + smaller + " FF112233",
        "text Name " + second + " FF112233 | [h1]Role " + smaller + " FF112233",
        "picture pic # x FFFFFFFF",
        "text y " + second + " FFFFFFFF",
        "text  " + second + " FFFFFFFF",
    };
    Calls lines;
    for (const CGameMenuCredits::CLine& line : page->GetLines()) lines.push_back(describe(line));
    EXPECT_EQ(lines, expected);
    // The picture fits into a quarter of the screen height; the left column sits at the bottom of its cell.
    const float quarter = 0.25f * float(GetDraw2D().GetScreenHeight());
    EXPECT_FLOAT_EQ(page->GetLines()[6].labels[0]->maxImageSize.x, quarter);
    EXPECT_FLOAT_EQ(page->GetLines()[6].labels[0]->maxImageSize.y, quarter);
    auto* columns = dynamic_cast<CUIContainerOrder*>(page->GetLines()[4].row.Get());
    ASSERT_NE(columns, nullptr);
    const auto* left = columns->cells.FindValue(Item(page->GetLines()[4].labels[1].Get()));
    static_assert(sizeof(left) > 0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->align, NormaliseUIAlign(0x1000));
    // Nothing shows before its line is revealed; scroll time counts the pieces of the text.
    for (const CGameMenuCredits::CLine& line : page->GetLines()) {
        EXPECT_EQ(uint32_t(line.labels[0]->textColour), 0u);
    }
    // The empty piece after the last break counts too: 0.75 * 9 = 6.75 s.
    EXPECT_FLOAT_EQ(page->GetScrollTime(), 0.75f * 9.0f);
}

TEST_F(ExtrasPagesTest, CreditsInMenuModeRevealOneLinePerSecondAndNeverScrollWhenAllFits) {
    SetCredits("One\\nTwo\\n\\nThree");
    auto* page = Open<CGameMenuCredits>({"main", "extras", "credits"});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->FindEntry(1) ? std::string(page->FindEntry(1)->target.c_str()) : "", "__back");
    EXPECT_FALSE(page->IsEndGame());
    // "start" a second after opening.
    Frame(0.5f);
    // Half of the one-second delay has passed, so the page must still be waiting.
    EXPECT_FALSE(page->IsStarted());
    ASSERT_TRUE(FramesUntil([&] { return page->IsStarted(); }));
    // Line 0 fades in over 0.5 s and holds 0.5 s.
    Frame(0.25f);
    EXPECT_EQ(page->GetCurrent(), 0);
    // The top byte of the colour is the alpha. A quarter of a second into the half-second fade it
    // lies somewhere between the ends; the exact value depends on how far the last frame ran past
    // the start, so only the bounds are checked.
    EXPECT_GT(uint32_t(page->GetLines()[0].labels[0]->textColour) >> 24, 0u);
    EXPECT_LT(uint32_t(page->GetLines()[0].labels[0]->textColour) >> 24, 0xFFu);
    ASSERT_TRUE(FramesUntil([&] { return page->GetCurrent() == 1; }));
    // The empty line is passed at once after "Two".
    ASSERT_TRUE(FramesUntil([&] { return page->GetCurrent() == 2; }));
    Frame(0.05f);
    EXPECT_EQ(page->GetCurrent(), 3);
    ASSERT_TRUE(FramesUntil([&] { return page->GetCurrent() == -1; }));
    EXPECT_EQ(uint32_t(page->GetLines()[3].labels[0]->textColour), 0xFFFFFFFFu);
    // Everything fits: no scroll and no restart, however long it runs.
    for (int i = 0; i < 400; ++i) Frame(0.05f);
    // The 400 frames make 20 s. A scroll of four lines would take 0.75 * 4 = 3 s and its restart
    // another 7.5 s, so either would have shown by now.
    EXPECT_FALSE(page->IsScrolling());
    EXPECT_EQ(page->GetCurrent(), -1);
    EXPECT_FLOAT_EQ(page->GetContent()->scrollFraction.y, 0.0f);
}

TEST_F(ExtrasPagesTest, CreditsThatDoNotFitScrollToTheEndFadeAndStartOver) {
    std::string text;
    // Each line ends in a break, so the 120 lines make 121 pieces and a scroll time of 0.75 * 121
    // = 90.75 s.
    for (int i = 0; i < 120; ++i) text += "Line " + std::to_string(i) + "\\n";
    SetCredits(text);
    auto* page = Open<CGameMenuCredits>({"main", "extras", "credits"});
    ASSERT_NE(page, nullptr);
    // The frame scene keeps the window inside the screen; here the height is set as it would.
    page->SetFixedHeight(400.0f);
    for (int i = 0; i < 5; ++i) Frame(0.05f);
    ASSERT_TRUE(FramesUntil([&] { return page->IsScrolling(); }));
    // Scrolling begins when the reveal reaches a line outside the window. The index of that line
    // must be above 0, as the lines before it were revealed in place.
    const int32_t firstHidden = page->GetCurrent();
    EXPECT_GT(firstHidden, 0);
    const float t = page->GetScrollTime();
    EXPECT_FLOAT_EQ(t, 0.75f * 121.0f);
    Frame(0.05f);
    // The scroll is linear in time: 9.075 s into 90.75 s the fraction is 0.1. Once the elapsed
    // time passes the scroll time, the fraction stays at 1 until the restart.
    EXPECT_NEAR(page->GetContent()->scrollFraction.y, page->GetElapsed() / t, 1e-4f);
    ASSERT_TRUE(FramesUntil([&] { return page->GetElapsed() > t; }));
    EXPECT_FLOAT_EQ(page->GetContent()->scrollFraction.y, 1.0f);
    // The restart comes 7.5 s after the end of the scroll: top, first line, nothing shown.
    ASSERT_TRUE(FramesUntil([&] { return !page->IsScrolling(); }));
    EXPECT_EQ(page->GetCurrent(), 0);
    EXPECT_FLOAT_EQ(page->GetContent()->scrollFraction.y, 0.0f);
    // Index 120 is the empty piece after the last break, so the reset is checked at the very end
    // of the list.
    EXPECT_EQ(uint32_t(page->GetLines()[120].labels[0]->textColour), 0u);
}

TEST_F(ExtrasPagesTest, CreditsMusicPlaysInMenuModeAndClosingEitherModeStopsIt) {
    CNullSoundScope sound(ExtrasPagesTestLocal::kGlobalProject);
    ASSERT_TRUE(sound.started);
    const std::string music = ExtrasPagesTestLocal::kMusicProject;
    ASSERT_TRUE(g_fileSystem->RegisterMemoryFile(String("data/sound/music.fev"), music.data(), int(music.size())));
    ASSERT_TRUE(sound.engine->LoadSoundBank(true, String("data/sound/music.fev")));
    // A volume other than the 0.70 restored at the end shows that the music takes it from the
    // cvar.
    s_sound_musicvolume.SetString("0.25");
    SetCredits("One");
    // Agent 0 opens the menu mode, which starts its own music. Agent 7 opens the end-game mode,
    // which starts none. Both pause the game's music on opening and resume it on closing.
    for (int32_t agent : {0, 7}) {
        TakeTrace();
        sound.ClearStarted();
        auto* page = Open<CGameMenuCredits>({"main", "credits"}, agent);
        ASSERT_NE(page, nullptr);
        const Calls trace = TakeTrace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), "SetMusicPaused true false"), trace.end()) << agent;
        // Stays null in the end-game pass, so the checks on the instance after closing apply to
        // the menu mode alone. The engine's list can have empty slots, which are skipped.
        CSoundInstance* playing = nullptr;
        for (CSoundInstance* instance : sound.engine->m_instances) {
            if (instance && instance->eventName == "music/music/credits") playing = instance;
        }
        if (agent == 0) {
            EXPECT_EQ(sound.Started(), (Calls{"music/music/credits:music"}));
            ASSERT_NE(playing, nullptr);
            EXPECT_FLOAT_EQ(playing->GetVolume(), 0.25f);
        } else {
            EXPECT_TRUE(sound.Started().empty());
        }
        page->ClearContent();
        const Calls closing = TakeTrace();
        EXPECT_NE(std::find(closing.begin(), closing.end(), "SetMusicPaused false false"), closing.end()) << agent;
        if (playing) {
            EXPECT_FALSE(playing->IsPlaying(false));
        }
        // The second pass needs a manager without the first page, so the menus are reset and set
        // up again just as SetUp does it.
        GetGameMenuManager().ResetState();
        InitMenus();
        Run("::hidden = true");
    }
    // TearDown does not touch this cvar, so the test puts it back itself.
    s_sound_musicvolume.SetString("0.70");
}

TEST_F(ExtrasPagesTest, EndGameCreditsBlockInputThenReportEveryReleaseToTheAgent) {
    SetCredits("One\\nTwo");
    // The size has to be set before Open, which lays the band out from it. At 800 high the band
    // covers the middle half of the screen, 400 high from 200 down, and the padding is taken off
    // inside.
    GetDraw2D().SetScreenSize(1000, 800);
    auto* page = Open<CGameMenuCredits>({"credits"}, 42);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsEndGame());
    const float p = CUIWindowSkin::GetPadding(page->skin);
    EXPECT_FLOAT_EQ(page->size.x, 1000.0f - 2.0f * p);
    EXPECT_FLOAT_EQ(page->size.y, 400.0f - 2.0f * p);
    EXPECT_FLOAT_EQ(page->position.x, 2.0f * p);
    EXPECT_FLOAT_EQ(page->position.y, 200.0f + p);
    EXPECT_EQ(page->styleFlags & 0x28u, 0u);
    EXPECT_TRUE(page->animatixName.IsEmpty());
    // The spacer first, half the screen high and invisible; the text lines start transparent.
    ASSERT_EQ(page->GetLines().Count(), 3u);
    EXPECT_FLOAT_EQ(page->GetLines()[0].labels[0]->minImageSize.y, 400.0f);
    EXPECT_EQ(uint32_t(page->GetLines()[0].labels[0]->imageColour), 0u);
    EXPECT_EQ(uint32_t(page->GetLines()[1].labels[0]->textColour), 0u);
    EXPECT_EQ(page->GetEntryCount(), 1u);
    EXPECT_TRUE(ExtrasPagesTestLocal::g_creditsInputBlocked);

    // Before "any_key" keys and characters are taken and nothing is reported.
    EXPECT_TRUE(page->OnKey(32, false));
    EXPECT_TRUE(page->OnChar('a'));
    EXPECT_TRUE(AgentEvents().empty());
    ASSERT_TRUE(FramesUntil([&] { return page->IsStarted(); }));
    // The count is taken between the start and "any_key", so the later comparison shows that input
    // was cleared again when skipping opened. A key hit while input was blocked therefore does not
    // count as a skip.
    const int cleared = ExtrasPagesTestLocal::g_creditsInputCleared;
    ASSERT_TRUE(FramesUntil([&] { return page->IsSkipAllowed(); }));
    EXPECT_GE(GetSystem().m_runningTime, 6.9);
    EXPECT_FALSE(ExtrasPagesTestLocal::g_creditsInputBlocked);
    EXPECT_GT(ExtrasPagesTestLocal::g_creditsInputCleared, cleared);

    // Presses do nothing; each release (keys and the mouse) reports "KeyPressed".
    EXPECT_TRUE(page->OnKey(32, true));
    EXPECT_TRUE(AgentEvents().empty());
    EXPECT_TRUE(page->OnKey(32, false));
    // The flag of OnMouseButton is true for a press, as with OnKey, so of these two calls only the
    // first reports. Together with the key release that makes two events, each starting with the
    // page's parameter 42 as the agent's id.
    EXPECT_TRUE(page->OnMouseButton(Vec2{1.0f, 1.0f}, false));
    EXPECT_TRUE(page->OnMouseButton(Vec2{1.0f, 1.0f}, true));
    EXPECT_EQ(AgentEvents(), (Calls{"42 23 KeyPressed", "42 23 KeyPressed"}));
    EXPECT_EQ(page->GetOverlay(), -1);
    EXPECT_TRUE(page->OnChar('a'));
    page->ClearContent();
    // The screen size belongs to the shared draw object, so it is set back for the tests that
    // follow.
    GetDraw2D().SetScreenSize(1024, 768);
}

TEST_F(ExtrasPagesTest, EndGameCreditsRollInFromBelowTheBand) {
    // The spacer's picture, as the demo data has it.
    SetUITextureSource(
        [](const String& name) {
            return name == String("hud_solid")
                       ? CUITextureRef{reinterpret_cast<CTextureRes*>(uintptr_t(0x2000)), {4.0f, 4.0f}}
                       : CUITextureRef{};
        },
        [](CTextureRes*) {});
    SetCredits("One\\nTwo\\nThree");
    auto* page = Open<CGameMenuCredits>({"credits"}, 3);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return page->IsStarted(); }));
    // The spacer fills the band at first: the first frame lets no text line in and shows none.
    Frame(0.05f);
    // Index 0 is the spacer, so 1 means that the first text line is next but has not come in yet.
    EXPECT_EQ(page->GetCurrent(), 1);
    for (uint32_t i = 1; i < page->GetLines().Count(); ++i) {
        EXPECT_EQ(uint32_t(page->GetLines()[i].labels[0]->textColour), 0u) << i;
    }
    // The first line comes in at the lower half of the band.
    ASSERT_TRUE(FramesUntil([&] { return page->GetCurrent() > 1; }));
    const CUIControlLabel& first = *page->GetLines()[1].labels[0];
    // The band spans a quarter to three quarters of the screen height, so its lower half begins at
    // the middle of the screen.
    EXPECT_GT(first.drawY, 0.5f * float(GetDraw2D().GetScreenHeight()));
    EXPECT_GT(page->GetElapsed(), 0.1f * page->GetScrollTime());
    // The content goes first, while the made-up texture source and its empty release function are
    // still installed.
    page->ClearContent();
    SetUITextureSource(nullptr, nullptr);
}

TEST_F(ExtrasPagesTest, EndGameCreditsRollThroughTheBandAndStartOver) {
    SetCredits("One\\nTwo\\nThree");
    auto* page = Open<CGameMenuCredits>({"credits"}, 3);
    ASSERT_NE(page, nullptr);
    const float t = page->GetScrollTime();
    ASSERT_TRUE(FramesUntil([&] { return page->IsStarted(); }));
    // Lines come up to full opacity as they rise into the band.
    ASSERT_TRUE(FramesUntil([&] { return uint32_t(page->GetLines()[1].labels[0]->textColour) == 0xFFFFFFFFu; }));
    ASSERT_TRUE(FramesUntil([&] { return page->GetElapsed() >= t; }));
    EXPECT_FLOAT_EQ(page->GetContent()->scrollFraction.y, 1.0f);
    // 5.5 s after the end the roll starts over from the bottom.
    ASSERT_TRUE(FramesUntil([&] { return page->GetElapsed() < 1.0f; }));
    // After the restart the roll stands at the spacer or, if that was passed within the same
    // frame, at the first text line.
    EXPECT_EQ(page->GetCurrent() <= 1, true);
    EXPECT_EQ(uint32_t(page->GetLines()[3].labels[0]->textColour), 0u);
    page->ClearContent();
}

// --- Level select

TEST_F(ExtrasPagesTest, LevelSelectStartsTheChosenLevelAtTheChosenDifficultyAndLeaves) {
    ASSERT_TRUE(Run("::q_levels <- [\"a\", \"b\", \"c\", \"d\", \"e\"]"));
    auto* page = Open<CGameMenuLevelSelect>({"main", "level_select"});
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "Select level");
    // The row key is the zero-based index in q_levels, and the text is the "levelname_" key of the
    // entry: "a" gives "0=Alpha".
    EXPECT_EQ(Rows(page->GetLevelList()->rows), (Calls{"0=Alpha", "1=Beta", "2=Gamma", "3=Delta", "4=Epsilon"}));
    Calls difficulties;
    for (int d = 0; d <= 3; ++d) {
        difficulties.push_back(std::to_string(d) + "=" + GetGameMenuManager().GetDifficultyName(d).c_str());
    }
    EXPECT_EQ(Rows(page->GetDifficultyBox()->rows), difficulties);
    EXPECT_STREQ(page->GetLevelList()->GetValueText().c_str(), "0");
    EXPECT_STREQ(page->GetDifficultyBox()->GetValueText().c_str(), "1");
    EXPECT_STREQ(page->FindEntry(1)->name.c_str(), "Difficulty");
    EXPECT_EQ(Caption(*page, 2), "Start game");
    EXPECT_EQ(Caption(*page, 3), "Back");

    // The third level at difficulty 1: "start_level 2 1" sets the difficulty and opens new_game for level 2.
    g_difficulty.SetInt(3);
    page->GetLevelList()->StoreBoundString(String("2"));
    page->OnItemActivated(Item(page->GetStartButton().Get()));
    EXPECT_EQ(g_difficulty.GetInt(), 1);
    const Calls calls = TakeCalls();
    // The menu parameter counts levels from 1, so the row with key 2 is pushed as 3. The page then
    // takes itself off the stack.
    EXPECT_EQ(calls, (Calls{"Push new_game 3", "Pop"}));
    EXPECT_TRUE(page->readOnly);
}

TEST_F(ExtrasPagesTest, LevelSelectLeavesEvenWhenTheCommandFailsAndShowsTheIndexOfANonString) {
    // Commands do not run before the game has started: the page still leaves.
    ASSERT_TRUE(Run("::q_levels <- [\"a\", 5]"));
    auto* page = Open<CGameMenuLevelSelect>({"main", "level_select"});
    ASSERT_NE(page, nullptr);
    // The second entry is a number and has no level name, so its row shows the index 1 as text,
    // not the 5.
    EXPECT_EQ(Rows(page->GetLevelList()->rows), (Calls{"0=Alpha", "1=1"}));
    // Lowered only after Open, so the page comes up normally and just the start command is
    // refused. No "Push" is recorded, only the page's own "Pop".
    GetSystem().m_initState = 0;
    page->OnItemActivated(Item(page->GetStartButton().Get()));
    EXPECT_EQ(TakeCalls(), (Calls{"Pop"}));
}

TEST_F(ExtrasPagesTest, LevelSelectWithoutLevelsHasNothingToStart) {
    ASSERT_TRUE(Run("::q_levels <- []"));
    auto* page = Open<CGameMenuLevelSelect>({"main", "level_select"});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetLevelList()->rows.Count(), 0u);
    // With no row to choose, the start button is locked, so an activation cannot ask for a level
    // that is not there.
    EXPECT_TRUE(page->GetStartButton()->readOnly);
}

// --- Leaderboard

TEST_F(ExtrasPagesTest, TheLeaderboardOffersBoardsAndViewsOverAnEmptyGridAndStaysUsable) {
    ShipFrame("hud\\menu_window_3x2_big");
    auto* page = Open<CGameMenuLeaderboard>({"main", "leaderboard"});
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_leaderboard");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big");
    // "Top 50" comes from the "Top %d" text of the script table. The other two views have no text
    // there and show their keys.
    EXPECT_EQ(Rows(page->GetViewCombo()->rows),
              (Calls{"0=Top 50", "1=UI_label_leaderboard_around", "2=UI_label_leaderboard_friends"}));
    // Boards are keyed by name and not by number, so the chosen value is the board's name itself.
    EXPECT_EQ(Rows(page->GetBoardCombo()->rows),
              (Calls{"Total Score=UI_leaderboard_total_score", "Survival: Arrival hall=UI_leaderboard_survival_hall",
                     "Survival: Landing pad=UI_leaderboard_survival_pad"}));
    EXPECT_STREQ(page->GetViewCombo()->GetValueText().c_str(), "0");
    EXPECT_STREQ(page->GetBoardCombo()->GetValueText().c_str(), "Total Score");
    EXPECT_EQ(page->GetResultsGrid()->cells.Count(), 1u);
    EXPECT_FALSE(page->GetResultsGrid()->vScrollAllowed);
    // The boxes are as wide as their longest item, not cut to 16 characters.
    for (const Ptr<CUIControlComboBox>& combo : {page->GetViewCombo(), page->GetBoardCombo()}) {
        EXPECT_EQ(combo->measureChars, 999);
        // The three sizes are worked out by the layout, so it has to run before they are compared.
        // With minimum and maximum both equal to the preferred width, the box can neither shrink
        // nor grow.
        combo->UpdateLayout();
        EXPECT_FLOAT_EQ(combo->maximumSize.x, combo->preferredSize.x);
        EXPECT_FLOAT_EQ(combo->minimumSize.x, combo->preferredSize.x);
    }
    ASSERT_EQ(page->GetEntryCount(), 3u);
    EXPECT_STREQ(page->FindEntry(2)->target.c_str(), "__back");
    EXPECT_FALSE(page->spacerStretches);

    // Changing the view or the board leaves the page usable: another menu can still be shown.
    page->OnItemActivated(Item(page->GetViewCombo().Get()));
    page->OnItemActivated(Item(page->GetBoardCombo().Get()));
    EXPECT_FALSE(page->readOnly);
    EXPECT_TRUE(page->OnEvent(String("anything"), 0, 0, 0.0f));
    // A dialog closed to the page leaves it.
    page->OnDialogClosed(0, 0);
    // No calls were taken since Open, so the single "Pop" also shows that changing the view and
    // the board pushed or closed nothing.
    EXPECT_EQ(TakeCalls(), (Calls{"Pop"}));
}

}  // namespace
