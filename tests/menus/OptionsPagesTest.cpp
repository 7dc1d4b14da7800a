// The game and audio options pages: their rows in the front end and in a game, the difficulty question, and
// the sound restart after forcing stereo output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuOptionsAudio.h"
#include "menus/GameMenuOptionsGame.h"
#include "sound/SoundEngine.h"
#include "ui/controls/UIControlLabel.h"

namespace OptionsPagesTestLocal {

// A level whose game runs at ::difficulty; SetDifficulty is logged and taken.
const char* const kGame = R"(
    difficulty <- 2
    q_World.GetDifficulty <- function() { return ::difficulty }
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]); ::difficulty = d }
    q_World.qm_Area <- {
        GetObjectByTags = function(tag) { return null }
    }
)";

// The survival controller of a survival level.
const char* const kSurvival = R"(
    q_World.qm_Area.GetObjectByTags <- function(tag) {
        return { qm_Template = { InfoObject = {
            IsValid = function() { return true }
            GetCurrentWave = function() { return 1 }
            GetPoints = function() { return 0.0 }
        } } }
    }
)";

}  // namespace OptionsPagesTestLocal

namespace {

using Calls = std::vector<std::string>;

// Opens the options pages over a scripted game and undoes the global state they touch. The script
// world starts at difficulty 2 and logs SetDifficulty, so a test can tell a change of the variable
// from a change of the game. Setting ::area in a test puts the page in a running game; without it
// the page is in the front end. The difficulty's descriptor and the sound engine pointer are saved
// in SetUp and restored in TearDown.
class OptionsPagesTest : public OptionsTestSupport::OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        ASSERT_TRUE(Run(OptionsPagesTestLocal::kGame));
        // Has to be saved before the descriptor is replaced below, as TearDown puts this copy
        // back.
        m_savedDifficultyDesc = g_difficulty.desc;
        // The start-up turns the difficulty into an enumeration of the four difficulties.
        g_difficulty.SetDescriptor(CVarDesc::CreateEnum(
            "", TCVarEntry(String("0"), String("UI_difficulty_0")), TCVarEntry(String("1"), String("UI_difficulty_1")),
            TCVarEntry(String("2"), String("UI_difficulty_2")), TCVarEntry(String("3"), String("UI_difficulty_3"))));
        m_savedSoundEngine = g_soundEngine;
        // The tests run with no sound engine; a restart is seen as a line in the trace instead.
        g_soundEngine = nullptr;
    }
    void TearDown() override {
        g_soundEngine = m_savedSoundEngine;
        CGameMenuManager& menus = GetGameMenuManager();
        // Exists just in tests that created it. Its content is cleared before the manager lets it
        // go.
        if (const Ptr<CUIWindow> hud = menus.GetSurvivalHud()) {
            hud->ClearContent();
            menus.DropSurvivalHud();
        }
        // Must come before the variables are reset. With the callback still in place, setting the
        // difficulty back to its default could ask a question or change the scripted game.
        g_difficulty.RemoveChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged);
        g_difficulty.SetDescriptor(m_savedDifficultyDesc);
        for (CVar* var : {&g_difficulty, &g_enable_hints, &g_enable_blood, &g_disable_sprint_effects, &s_skip_logo,
                          &s_sound_volume, &s_sound_musicvolume, &s_sound_cutscenevolume, &s_sound_forcestereo}) {
            var->Set(var->GetDefault());
        }
        OptionsFixture::TearDown();
    }

    // The page the factory builds for the id, as the current menu window.
    template <class Page>
    Page* Open(const char* menuId) {
        SetStack({"options", menuId});
        EXPECT_TRUE(StartAndShow(menuId));
        // Calls and trace lines from opening the page are thrown away, so later counts start at
        // zero.
        TakeCalls();
        TakeTrace();
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    static std::vector<std::string> RowNames(const CGameMenuOptionsBase& page) {
        std::vector<std::string> names;
        for (const CListRow& row : ListRows(page)) names.push_back(row.name);
        return names;
    }
    static bool Disabled(const CGameMenuOptionsBase& page, const CVar& variable) {
        return ControlOf(page, variable)->readOnly;
    }
    int CountTrace(const char* line) {
        // Taking the trace empties it, so each call counts the lines since the last one. Lines
        // other than the one asked for are lost.
        const std::vector<std::string> taken = TakeTrace();
        return int(std::count(taken.begin(), taken.end(), line));
    }

    CVarDesc m_savedDifficultyDesc;
    CSoundEngine* m_savedSoundEngine = nullptr;
};

// --- Game page

TEST_F(OptionsPagesTest, TheGamePageInTheFrontEnd) {
    // Set before the page is opened, as the suffix becomes part of the window's animatix name:
    // "hud\menu_window_3x2_big" plus "_wide".
    GetGameMenuManager().SetMenuAnimatixSuffix(String("_wide"));
    ShipFrame("hud\\menu_window_3x2_big_wide");
    auto* page = Open<CGameMenuOptionsGame>("options/game");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_game");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big_wide");
    EXPECT_EQ(RowNames(*page), (Calls{"UI_option_game_hints", "UI_option_game_blood",
                                      "UI_option_disable_sprint_effects", "UI_option_skip_logo"}));
    EXPECT_FALSE(Disabled(*page, g_enable_blood));
    EXPECT_EQ(Footer(*page), (Calls{"-UI_label_ok", "UI_label_cancel"}));
    // Another difficulty chosen elsewhere asks nothing without a game.
    g_difficulty.SetInt(3);
    EXPECT_TRUE(Questions().empty());
    // A row applies at once; OK writes it.
    ControlOf(*page, g_enable_blood)->SetBool(false);
    // The variable has changed before OK is clicked; OK adds the write to the configuration
    // checked below.
    EXPECT_EQ(g_enable_blood.GetInt(), 0);
    Click(*page, page->GetOkButton());
    EXPECT_NE(ReadConfig().find("g_enable_blood \"0\""), std::string::npos) << ReadConfig();
    ExpectClosed(*page, "options/game");
}

TEST_F(OptionsPagesTest, TheDifficultyRowIsOfferedInACampaignBelowFour) {
    // The limit is strict: 3.9 still offers the row and 4 does not. A null difficulty offers it
    // too, while a survival game hides it even at 2. The survival case has to stay last, because
    // its script function and HUD are not undone within the loop.
    struct Case {
        const char* difficulty;
        bool survival;
        bool offered;
    } cases[] = {
        {"2", false, true}, {"3.9", false, true}, {"null", false, true}, {"4", false, false}, {"2", true, false},
    };
    ASSERT_TRUE(Run("::area = {}"));
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(std::string("::difficulty = ") + c.difficulty));
        if (c.survival) {
            ASSERT_TRUE(Run(OptionsPagesTestLocal::kSurvival));
            GetGameMenuManager().CreateSurvivalHud();
            ASSERT_TRUE(GetGameMenuManager().GetSurvivalHud());
        }
        auto* page = Open<CGameMenuOptionsGame>("options/game");
        ASSERT_NE(page, nullptr);
        const std::vector<std::string> names = RowNames(*page);
        // Four rows are there in any case, and the difficulty comes first as a fifth when it is
        // offered.
        EXPECT_EQ(names.size(), c.offered ? 5u : 4u) << c.difficulty;
        EXPECT_EQ(!names.empty() && names[0] == "UI_option_game_diff", c.offered) << c.difficulty;
        // In a game the blood row is read-only.
        EXPECT_TRUE(Disabled(*page, g_enable_blood));
        // Only a page with the row listens to the variable, and closing it stops that.
        EXPECT_EQ(g_difficulty.RemoveChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged), c.offered);
        // The check above used removal as a probe, since it returns whether the callback was
        // registered. It is added again here, also for pages without the row, so the check after
        // closing shows that ClearContent removes it in both cases.
        g_difficulty.AddChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged);
        page->ClearContent();
        EXPECT_FALSE(g_difficulty.RemoveChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged));
        Frame();
    }
}

TEST_F(OptionsPagesTest, ADifficultyChangeInACampaignAsksFirst) {
    ASSERT_TRUE(Run("::area = {}"));
    // Brought in line with the scripted game's difficulty before the page opens and starts
    // listening, so this step asks nothing.
    g_difficulty.SetInt(2);
    auto* page = Open<CGameMenuOptionsGame>("options/game");
    ASSERT_NE(page, nullptr);
    const Ptr<CUIControl> row = ControlOf(*page, g_difficulty);
    ASSERT_TRUE(row);

    // Cancel: the row goes back to the running game's difficulty without a second question.
    row->SetValueFromString(String("0"));
    Ptr<CUIDialogQuestion> question = OnlyQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->m_nTag, 100);
    // The text names the running difficulty first and the chosen one second: 2 is Hard and 0 is
    // Easy.
    EXPECT_EQ(QuestionText(question), "From Hard to Easy");
    EXPECT_EQ(QuestionButtons(question), (Calls{"UI_label_ok", "UI_label_cancel"}));
    // The page observes the question, which is how a pressed button's answer reaches it.
    EXPECT_EQ(question->GetObserver(), static_cast<CUIDialogObserver*>(page));
    // Buttons are pressed by index in the order listed above, so 1 is Cancel and 0 is OK.
    question->PressButton(1);
    EXPECT_EQ(g_difficulty.GetInt(), 2);
    EXPECT_STREQ(row->GetValueText().c_str(), "2");
    // Putting the variable back to 2 is itself a change, and it must not bring up the question
    // again.
    EXPECT_TRUE(Questions().empty());
    // The scripted game was not touched by the cancelled choice.
    EXPECT_EQ(TakeCalls(), Calls{});

    // OK: the game takes it, and it counts as committed: Cancel on the page keeps it.
    row->SetValueFromString(String("0"));
    question = OnlyQuestion();
    ASSERT_TRUE(question);
    question->PressButton(0);
    EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty 0"});
    // The accepted value becomes the committed one, so the page's own Cancel has no difficulty
    // left to revert and the variable stays at 0.
    EXPECT_STREQ(page->FindVarInfo(&g_difficulty)->committedValue.c_str(), "0");
    Frame();
    Click(*page, page->GetCancelButton());
    EXPECT_EQ(g_difficulty.GetInt(), 0);
    EXPECT_TRUE(Questions().empty());
    ExpectClosed(*page, "options/game");
}

TEST_F(OptionsPagesTest, InSurvivalTheDifficultyChangesAtOnce) {
    ASSERT_TRUE(Run("::area = {}"));
    ASSERT_TRUE(Run(OptionsPagesTestLocal::kSurvival));
    GetGameMenuManager().CreateSurvivalHud();
    ASSERT_TRUE(GetGameMenuManager().GetSurvivalHud());
    g_difficulty.SetInt(2);
    // Registered by hand because no page is open here. The variable is set to 2 first, so that
    // step does not run the callback, and the log is emptied before the change that counts.
    g_difficulty.AddChangeCallback(&CGameMenuOptionsGame::OnDifficultyChanged);
    TakeCalls();
    g_difficulty.SetInt(1);
    EXPECT_EQ(TakeCalls(), Calls{"SetDifficulty 1"});
    EXPECT_TRUE(Questions().empty());
}

// --- Audio page

TEST_F(OptionsPagesTest, TheAudioPageRows) {
    auto* page = Open<CGameMenuOptionsAudio>("options/audio");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_audio");
    EXPECT_EQ(RowNames(*page), (Calls{"sound_speakermode", "UI_option_audio_volume_global", "    Music", "    ",
                                      "UI_option_audio_force_stereo"}));
    EXPECT_STREQ(page->GetSpeakerModeLabel()->GetValueText().c_str(), "sound_speakermode_unknown");
    for (CVar* volume : {&s_sound_volume, &s_sound_musicvolume, &s_sound_cutscenevolume}) {
        EXPECT_EQ(page->FindVarInfo(volume)->controlStyle, 1);
    }
    EXPECT_FALSE(Disabled(*page, s_sound_forcestereo));
    // Both are off: the values equal the defaults, and nothing has been edited. Moving one slider
    // below turns on both.
    EXPECT_EQ(Footer(*page), (Calls{"-UI_label_default", "-UI_label_ok", "UI_label_cancel"}));

    // A slider sets its variable at once; Cancel puts it back.
    ControlOf(*page, s_sound_musicvolume)->SetValueFromString(String("0.5"));
    EXPECT_FLOAT_EQ(s_sound_musicvolume.GetFloat(), 0.5f);
    EXPECT_EQ(Footer(*page), (Calls{"UI_label_default", "UI_label_ok", "UI_label_cancel"}));
    Click(*page, page->GetCancelButton());
    // 0.7 is the value from before the edit. Changing a volume does not restart the sound, as the
    // next check shows.
    EXPECT_FLOAT_EQ(s_sound_musicvolume.GetFloat(), 0.7f);
    EXPECT_EQ(CountTrace("RestartSound"), 0);
    ExpectClosed(*page, "options/audio");
}

TEST_F(OptionsPagesTest, ForcingStereoInTheFrontEndRestartsTheSoundBehindAMessage) {
    auto* page = Open<CGameMenuOptionsAudio>("options/audio");
    ASSERT_NE(page, nullptr);
    ControlOf(*page, s_sound_forcestereo)->SetBool(true);
    EXPECT_EQ(s_sound_forcestereo.GetInt(), 1);
    // The page takes no further edits until the pending restart has run.
    EXPECT_TRUE(page->readOnly);
    Ptr<CUIDialogQuestion> message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(QuestionText(message), "UI_info_changing");
    // With no buttons the player cannot dismiss the message; the page takes it away itself after
    // the restart.
    EXPECT_EQ(QuestionButtons(message), Calls{});
    // 0.2 s later on the real clock, not before.
    Frame(0.1f);
    EXPECT_EQ(CountTrace("RestartSound"), 0);
    EXPECT_TRUE(page->readOnly);
    int restarts = 0;
    // The wait depends on the real clock, so the number of frames is not fixed. The loop ends at
    // the first restart and gives up after 20 frames.
    for (int i = 0; i < 20 && restarts == 0; ++i) {
        Frame(0.1f);
        restarts += CountTrace("RestartSound");
    }
    // Exactly one: 0 would mean the loop ran out, and more would mean a repeated restart.
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(page->readOnly);
    EXPECT_FALSE(page->GetChangingMessage());
    Frame();
    EXPECT_TRUE(Questions().empty());
    Click(*page, page->GetOkButton());
    EXPECT_NE(ReadConfig().find("s_sound_forcestereo \"1\""), std::string::npos) << ReadConfig();
    ExpectClosed(*page, "options/audio");
}

TEST_F(OptionsPagesTest, ClosingTheAudioPageFirstCancelsTheRestart) {
    // Built directly and held by this pointer instead of through the menu manager, so the test
    // decides when the page is let go.
    Ptr<CGameMenuOptionsAudio> page(new CGameMenuOptionsAudio());
    ControlOf(*page, s_sound_forcestereo)->SetBool(true);
    ASSERT_TRUE(page->GetChangingMessage());
    page->Close();
    // Released while the 0.2 s delay is still pending, so the restart must not fire for a page
    // that is gone.
    page.Release();
    // Ten frames of 0.1 s make 1 s, well past the delay.
    for (int i = 0; i < 10; ++i) Frame(0.1f);
    EXPECT_EQ(CountTrace("RestartSound"), 0);
    // The page's message went with it.
    EXPECT_TRUE(Questions().empty());
}

TEST_F(OptionsPagesTest, InAGameForcingStereoOnlyTellsThatARestartIsNeeded) {
    ASSERT_TRUE(Run("::area = {}"));
    // Set before the page opens, so that 1 is the value Cancel returns to and Default has
    // something to change.
    s_sound_forcestereo.SetInt(1);
    auto* page = Open<CGameMenuOptionsAudio>("options/audio");
    ASSERT_NE(page, nullptr);
    // In a game the row is locked, unlike in the front end.
    EXPECT_TRUE(Disabled(*page, s_sound_forcestereo));
    // Default reaches the read-only row too.
    Click(*page, page->GetDefaultButton());
    EXPECT_EQ(s_sound_forcestereo.GetInt(), 0);
    EXPECT_TRUE(Disabled(*page, s_sound_forcestereo));
    Ptr<CUIDialogQuestion> notice = OnlyQuestion();
    ASSERT_TRUE(notice);
    // This notice has its own tag, apart from the difficulty question's 100.
    EXPECT_EQ(notice->m_nTag, 50);
    EXPECT_EQ(QuestionText(notice), "UI_info_changes_requires_restart");
    EXPECT_EQ(QuestionButtons(notice), Calls{"UI_label_ok"});
    notice->PressButton(0);
    Frame();
    // Unlike the front end's message, this notice does not leave the page locked once it is
    // answered.
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(TakeCalls(), Calls{});
    // Undoing the page is silent.
    Click(*page, page->GetCancelButton());
    // Cancel restores the 1 from before the page was opened, though this changes the same variable
    // that brought up the notice.
    EXPECT_EQ(s_sound_forcestereo.GetInt(), 1);
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(CountTrace("RestartSound"), 0);
    ExpectClosed(*page, "options/audio");
}

}  // namespace
