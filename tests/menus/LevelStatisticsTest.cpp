// The level statistics page in its four forms (benchmark, in-game, level completed, survival death): grids,
// buttons, rows and their value formats, the counting on the engine clock and the clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HudTestSupport.h"
#include "menus/GameMenuLevelCompleted.h"
#include "menus/GameMenuSurvival.h"
#include "ui/UIContainerOrder.h"

namespace LevelStatisticsTestLocal {

// Script answers chosen so that the formatted rows hit their edge cases: 50 of 200 experience
// points gives 25%, 25000 passes the step to thousands while 9999 stays below it, and 3725.9 s is
// 1 h 2 m 5 s with the fraction dropped. The functions that log let a test see which of them a
// form called and with what flag.
const char* const kLevel = R"(
    stats <- { XP = 50.0, Secrets = 2, Destructions = 25000, Kills = 0, KillsByEnv = 3, DamageApplied = 12.0,
               DamageReceived = 9999, AchievementsUnlocked = [1, 2, 3] }
    q_World.qm_Area <- {
        RecalculateLevelStats = function(flag) { ::Log("RecalculateLevelStats", [flag]) }
        GetPlayerStatistics = function() { return ::stats }
        GetSecretsTotal = function() { return 5 }
        GetExpTotal = function() { return 200.0 }
    }
    q_World.qm_User.qm_Profile <- {
        GetPlaythroughtDeaths = function() { return 4 }
        GetPlaythroughtLevelTime = function(inGame) { ::Log("GetPlaythroughtLevelTime", [inGame]); return 3725.9 }
    }
    q_World.qm_User.GetLevelTotalPoints <- function() { ::Log("GetLevelTotalPoints", []); return 300.0 }
    q_World.qm_User.GetLevelTotalPointsMax <- function() { ::Log("GetLevelTotalPointsMax", []); return 1000.0 }
    q_World.SetDifficulty <- function(d) { ::Log("SetDifficulty", [d]) }
    texts.UI_time_format <- "%d:%02d:%02d"
)";

// A survival level: the area answers a controller at wave 4 with 4321.5 points.
const char* const kSurvival = R"(
    area = {}
    q_World.qm_Area.GetObjectByTags <- function(tag) {
        return { qm_Template = { InfoObject = {
            IsValid = function() { return true }
            GetCurrentWave = function() { return 4 }
            GetPoints = function() { return 4321.5 }
        } } }
    }
)";

}  // namespace LevelStatisticsTestLocal

namespace {

using Calls = std::vector<std::string>;
using Page = CGameMenuLevelCompleted;

// Runs the page on a hand-driven clock. SetUp puts the level's script answers into the HUD world
// and ties the event clock to s_realTime, Open builds the page for a form number, and Step moves
// time so that counting and releases happen. TearDown undoes the global state the tests change,
// because the menu manager and the console variables outlive a single test.
class LevelStatisticsTest : public HudTestSupport::HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        GetSystem().m_initState = 5;
        // Has to follow HudFixture::SetUp: kLevel adds slots to q_World.qm_User and texts, which
        // the HUD world script creates there.
        ASSERT_TRUE(Run(LevelStatisticsTestLocal::kLevel));
        // Page events now see time pass only when a test advances s_realTime, so the timing checks
        // do not depend on how fast the machine runs.
        g_eventManager->SetRealTimeSource([] { return float(s_realTime); });
        Run("::hidden = true");
    }
    void TearDown() override {
        // The application's clock goes back in (as the system installs it), for the tests that come after.
        g_eventManager->SetRealTimeSource([] { return float(GetSystem().m_runningTime); });
        // The benchmark test leaves a form to restore and the survival test changes the
        // difficulty; either would alter the next page opened.
        g_restore_statistics_form = 0;
        g_difficulty.SetInt(1);
        CGameMenuManager& menus = GetGameMenuManager();
        // Tests that created no survival HUD get null here and skip the block. The content is
        // cleared while the manager still has the window, then the manager lets go of it.
        if (const Ptr<CUIWindow> hud = menus.GetSurvivalHud()) {
            hud->ClearContent();
            menus.DropSurvivalHud();
        }
        menus.m_levelCompleted = false;
        GetSystem().m_initState = 0;
        HudFixture::TearDown();
    }
    // The form goes to the page as the menu's argument: -1 is the benchmark, -2 the in-game page,
    // and 5 and 8 serve as script object ids for the two end-of-level forms. The completed flag is
    // lowered first, so a raised flag afterwards comes from this opening. Returns null when the
    // shown window is of another class.
    Page* Open(int32_t form) {
        GetGameMenuManager().m_levelCompleted = false;
        SetStack({"level_completed"});
        EXPECT_TRUE(StartAndShow("level_completed", form));
        return dynamic_cast<Page*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // One frame on the engine clock: events, releases.
    void Step(float dt = 0.05f) {
        // Time moves before Update, so an event that falls due within this step fires in it. The
        // game clock and the HUD stay as they are, unlike in HudFrame.
        s_realTime += dt;
        s_realFrameTime = dt;
        g_eventManager->Update();
        CUIItem::FlushReleaseList();
    }
    static std::string Text(const Ptr<CUIControl>& control) { return control->GetValueText().c_str(); }
    static std::vector<std::string> Texts(const Page& page) {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < page.rows.Count(); ++i) texts.push_back(Text(page.rows[i].value));
        return texts;
    }
    // The controls of the button column, top first.
    static std::vector<CUIItem*> Column(const Page& page) {
        // The cell map is keyed by item pointer, so its iteration order says nothing about the
        // layout; sorting on the row number gives the order on screen.
        std::vector<std::pair<int32_t, CUIItem*>> cells;
        for (TMapIterator<Ptr<CUIItem>, CUIContainerGrid::CChildExtraInfo> it(page.buttonColumn->cells); !it.IsEnd();
             it.Advance()) {
            cells.push_back({it->value.row, it->key.Get()});
        }
        std::sort(cells.begin(), cells.end());
        std::vector<CUIItem*> items;
        for (const auto& cell : cells) items.push_back(cell.second);
        return items;
    }
    // Brings the different button pointers to the type Column returns, so that whole columns
    // compare as lists of pointers.
    static CUIItem* Item(const Ptr<CUIControlButton>& button) { return static_cast<CUIItem*>(button.Get()); }
    // The extra frames let the closing events run and the released items go before another page
    // opens or the fixture is torn down.
    void CloseAll(Page* page) {
        page->Close();
        GetGameMenuManager().ClearMenuStack(true);
        for (int i = 0; i < 3; ++i) Step();
    }
};

TEST_F(LevelStatisticsTest, ValueFormats) {
    SetText("UI_time_format", "%d h %d m %d s");
    struct Case {
        int32_t format;
        float value, maximum;
        const char* text;
    };
    // Format 1 is a percentage with guarded ends: a maximum of 0 gives 0% instead of a division by
    // zero, 0.01 of 1000 is raised to 1%, and 300 of 1 is capped at 100%. Formats 2 and 4 switch
    // to thousands for large values, so 12345 becomes 12.35K but 9999 stays whole. Format 5 cuts
    // fractions, 2.7 to 2. Formats 6 and -1 match no rule and hand back the given text.
    const Case cases[] = {
        {2, 25000.0f, 0.0f, "25.00K"},     {2, 9999.0f, 0.0f, "9999"},    {3, 123456.0f, 0.0f, "123456"},
        {4, 12.0f, 0.0f, "12.0"},          {4, 12345.0f, 0.0f, "12.35K"}, {1, 5.0f, 0.0f, "0%"},
        {1, 0.01f, 1000.0f, "1%"},         {1, 300.0f, 1.0f, "100%"},     {1, 50.0f, 200.0f, "25%"},
        {0, 3725.9f, 0.0f, "1 h 2 m 5 s"}, {5, 2.7f, 5.0f, "2 / 5"},      {6, 1.0f, 0.0f, "kept"},
        {-1, 1.0f, 0.0f, "kept"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Page::FormatValue(c.format, c.value, c.maximum, String("kept")).c_str(), c.text)
            << c.format << " " << c.value;
    }
    // A time pattern that does not take three numbers shows as it stands.
    SetText("UI_time_format", "%s");
    EXPECT_STREQ(Page::FormatValue(0, 60.0f, 0.0f, String()).c_str(), "%s");
}

TEST_F(LevelStatisticsTest, TheBenchmarkForm) {
    CGameMenuManager& menus = GetGameMenuManager();
    // The run flag and the results must be in place before the page opens; opening the page uses
    // the flag up, as the check after Open shows.
    menus.SetBenchmarkRun(true);
    menus.OnBenchmarkCompleted(20.0f, 95.5f, 61.25f);
    TakeCalls();
    Page* page = Open(-1);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(menus.IsBenchmarkRun());
    EXPECT_TRUE(menus.m_levelCompleted);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_benchmark_completed");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big");
    EXPECT_FALSE(page->pinLastEntry);
    EXPECT_FALSE(page->spacerStretches);
    EXPECT_FALSE(page->gridA);
    EXPECT_FALSE(page->gridB);
    ASSERT_TRUE(page->gridC);
    ASSERT_TRUE(page->gridD);
    EXPECT_TRUE(page->gridC->dottedLeaders && page->gridC->useSkinLabelFont);
    EXPECT_EQ(page->gridD->contentAlign, NormaliseUIAlign(-1));
    const auto* c = page->statsGrid->cells.FindValue(Ptr<CUIItem>(page->gridC.Get()));
    const auto* d = page->statsGrid->cells.FindValue(Ptr<CUIItem>(page->gridD.Get()));
    ASSERT_TRUE(c && d);
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(c->columnSpan, 2);
    EXPECT_EQ(d->row, 2);
    EXPECT_EQ(d->align, NormaliseUIAlign(0x2002));
    EXPECT_EQ(Column(*page),
              (std::vector<CUIItem*>{Item(page->restartButton), Item(page->videoButton), Item(page->returnButton)}));
    EXPECT_EQ(Text(Ptr<CUIControl>(page->restartButton.Get())), "  UI_label_restart_benchmark  ");
    EXPECT_EQ(page->restartButton->minimumWidth, 9);
    EXPECT_FALSE(page->restartButton->readOnly);
    EXPECT_FALSE(page->continueButton);
    // 61.25 lies exactly between two one-decimal values and has to round up to 61.3; a printf that
    // rounds ties to even would give 61.2.
    EXPECT_EQ(Texts(*page), (std::vector<std::string>{"20.0", "95.5", "61.3"}));
    const auto* fpsMin = page->gridC->cells.FindValue(Ptr<CUIItem>(page->rows[0].value.Get()));
    ASSERT_NE(fpsMin, nullptr);
    EXPECT_STREQ(fpsMin->name.c_str(), "UI_label_benchmark_fps_min");
    EXPECT_EQ(fpsMin->align, NormaliseUIAlign(0x804));

    // Video options and back: the page built on return is the benchmark page again.
    Run("::hidden = false");
    page->OnItemActivated(Ptr<CUIItem>(Item(page->videoButton)));
    // The page leaves its own form behind before it makes way for the video options, which is how
    // the next opening knows what to rebuild.
    EXPECT_EQ(g_restore_statistics_form, -1);
    EXPECT_STREQ(menus.GetDeferredMenuId().c_str(), "options/video");
    EXPECT_TRUE(page->readOnly);
    Run("::hidden = true");
    menus.HideAnimReady();
    CloseAll(page);
    // The 7 is deliberately a different form: the remembered -1 wins over it and is reset to 0, so
    // it works for one opening only.
    Page* again = Open(7);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->form, -1);
    EXPECT_EQ(g_restore_statistics_form, 0);
    // The form is -1 again but the title is not the benchmark's; the run flag was already down
    // when this page opened.
    EXPECT_STREQ(again->title.c_str(), "UI_menu_level_completed");
    EXPECT_TRUE(again->videoButton);

    // Restart: the benchmark flag, the restart and the cleared stack.
    TakeCalls();
    // Both logs are emptied so that the lines found below can only come from the restart click.
    TakeTrace();
    again->OnItemActivated(Ptr<CUIItem>(Item(again->restartButton)));
    EXPECT_TRUE(menus.IsBenchmarkRun());
    const Calls trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "CGameMenuManager::RestartLevel"), trace.end());
    const Calls calls = TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Clear false true"), calls.end());
    menus.SetBenchmarkRun(false);
    CloseAll(again);
}

TEST_F(LevelStatisticsTest, TheInGameForm) {
    TakeCalls();
    Page* page = Open(-2);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_ingame_stats");
    // Finished without a single Step: this form does no counting, so its rows must show their
    // final values at once.
    EXPECT_TRUE(page->IsFinished());
    EXPECT_TRUE(page->visible);
    EXPECT_FALSE(page->pinLastEntry);
    EXPECT_TRUE(GetGameMenuManager().m_levelCompleted);
    EXPECT_TRUE(page->buttonColumn->cells.Count() == 0);
    EXPECT_FALSE(page->returnButton || page->restartButton || page->continueButton);
    const Calls calls = TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RecalculateLevelStats true"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetPlaythroughtLevelTime true"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetLevelTotalPointsMax"), calls.end());
    // The in-game page does not ask for the points earned, so its total reads 0 / 1000 although
    // the script would answer 300.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "GetLevelTotalPoints"), calls.end());
    // Time, deaths, experience, secrets, achievements; kills, by the environment, destructions, damage; total.
    EXPECT_EQ(Texts(*page), (std::vector<std::string>{"1:02:05", "4", "25%", "2 / 5", "3", "0", "100%", "25.00K",
                                                      "12.0", "9999.0", "0 / 1000"}));
    for (uint32_t i = 0; i < page->rows.Count(); ++i) {
        EXPECT_TRUE(page->rows[i].value->itemVisible) << i;
        EXPECT_TRUE(page->rows[i].icon->itemVisible) << i;
    }
    // The grids: A and B side by side, D below with the total.
    const auto* a = page->statsGrid->cells.FindValue(Ptr<CUIItem>(page->gridA.Get()));
    const auto* b = page->statsGrid->cells.FindValue(Ptr<CUIItem>(page->gridB.Get()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->column, 0);
    EXPECT_EQ(b->column, 1);
    EXPECT_EQ(a->align, NormaliseUIAlign(2));
    EXPECT_EQ(page->statsGrid->cells.FindValue(Ptr<CUIItem>(page->gridD.Get()))->row, 1);
    // Row 10 is the eleventh and last, the total, and it sits in grid D rather than in A or B.
    const auto* total = page->gridD->cells.FindValue(Ptr<CUIItem>(page->rows[10].value.Get()));
    ASSERT_NE(total, nullptr);
    EXPECT_STREQ(total->name.c_str(), "UI_label_stats_mission_points");
    const auto* secretsIcon = page->gridA->cells.FindValue(Ptr<CUIItem>(page->rows[3].icon.Get()));
    ASSERT_NE(secretsIcon, nullptr);
    EXPECT_EQ(secretsIcon->row, 3);
    EXPECT_EQ(secretsIcon->column, 0);
    CloseAll(page);
}

TEST_F(LevelStatisticsTest, TheLevelCompletedFormCountsItsRowsThenTakesInput) {
    CGameMenuManager& menus = GetGameMenuManager();
    // HUD lines still typing hold the page back.
    menus.AddMessage(1, -1, String("a line"), String());
    // Without a busy message area the page could finish straight away, and the waiting checked
    // below would prove nothing.
    ASSERT_TRUE(menus.IsHudMessageAreaBusy(2));
    Page* page = Open(5);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_level_completed");
    EXPECT_TRUE(page->pinLastEntry);
    EXPECT_EQ(page->gridD->contentAlign, NormaliseUIAlign(1024));
    EXPECT_EQ(Column(*page),
              (std::vector<CUIItem*>{Item(page->restartButton), Item(page->returnButton), Item(page->continueButton)}));
    // The buttons exist from the start but take no input until the page has been up for a while.
    for (const auto& button : {page->restartButton, page->returnButton, page->continueButton}) {
        EXPECT_TRUE(button->readOnly);
    }
    EXPECT_EQ(Text(page->rows[10].value), "300 / 1000");
    // Five steps make 0.25 s of waiting; the single Step after ClearMessages is then enough to
    // finish the page, so it is the messages and not the time that held it.
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_FALSE(page->IsFinished());
    menus.ClearMessages(true);
    Step();
    ASSERT_TRUE(page->IsFinished());
    // The zero point for all the times below, taken in the step in which the page finished.
    const double shown = s_realTime;
    s_sounds.clear();
    // Nothing shows in the first half second; then row 0 counts in 0.75 s and holds 0.25 s. Never two
    // sounds in one update.
    const auto step = [this] {
        // Compares the log size around one 10 ms step, so two sounds started by the same update
        // are caught.
        const size_t before = s_sounds.size();
        Step(0.01f);
        EXPECT_LE(s_sounds.size(), before + 1);
    };
    while (s_realTime < shown + 0.45) step();
    EXPECT_FALSE(page->rows[0].value->itemVisible);
    while (!page->rows[0].value->itemVisible && s_realTime < shown + 1.0) step();
    // The loop above gives up at 1 s so that a row that fails to appear ends in a failed check and
    // not in a hang. The tolerance covers the page's tick and the 10 ms step.
    EXPECT_NEAR(s_realTime, shown + 0.5, 0.035);
    EXPECT_EQ(s_sounds, (std::vector<std::string>{"gui/gui/sfx/item-stats"}));
    EXPECT_TRUE(page->rows[0].icon->itemVisible);
    EXPECT_FALSE(page->rows[1].value->itemVisible);
    float widest = 0.0f;
    while (!page->rows[1].value->itemVisible && s_realTime < shown + 2.0) {
        auto* label = dynamic_cast<CUIControlLabel*>(page->rows[0].value.Get());
        // While the number counts up, the label may widen but not shrink.
        EXPECT_GE(label->fixedWidth, widest);
        widest = label->fixedWidth;
        step();
    }
    // 0.5 s of delay, 0.75 s of counting and 0.25 s of holding make 1.5 s.
    EXPECT_NEAR(s_realTime, shown + 1.5, 0.07);  // each row starts at the first tick after the last
    EXPECT_EQ(Text(page->rows[0].value), "1:02:05");
    // One sound for row 0 and one for row 1, which has just appeared; the select sound marks the
    // counting in between.
    EXPECT_EQ(CountSounds("gui/gui/sfx/item-stats"), 2);
    EXPECT_GE(CountSounds("gui/gui/sfx/select"), 3);

    // At 2 s the buttons come alive and continue has the focus.
    while (page->continueButton->readOnly && s_realTime < shown + 3.0) Step(0.01f);
    // At about a second a row, eleven rows would need some 11 s, so the buttons come alive long
    // before the counting is through.
    EXPECT_NEAR(s_realTime, shown + 2.0, 0.035);
    EXPECT_FALSE(page->restartButton->readOnly);
    EXPECT_FALSE(page->returnButton->readOnly);
    EXPECT_TRUE(page->continueButton->focused);

    // Continue: the script object hears of it and the stack pops.
    TakeCalls();
    page->OnItemActivated(Ptr<CUIItem>(Item(page->continueButton)));
    // The 5 is the form given to Open, used as the id of the script object to notify. The whole
    // list is compared, so the order counts: the event goes out before the stack pops.
    EXPECT_EQ(TakeCalls(), (Calls{"AgentEvent 5 23 OnLevelStatisticsClosed", "Pop"}));
    // A page that has acted on a click goes read-only, which keeps a second click from acting
    // again while it closes.
    EXPECT_TRUE(page->readOnly);
    CloseAll(page);
}

TEST_F(LevelStatisticsTest, ReturnToMainAsksTheManager) {
    Page* page = Open(5);
    ASSERT_NE(page, nullptr);
    TakeTrace();
    // The handler is called directly, so the click works here although no time has passed since
    // the page opened.
    page->OnItemActivated(Ptr<CUIItem>(Item(page->returnButton)));
    const Calls trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ShowMenu return_to_main 1"), trace.end());
    EXPECT_TRUE(page->readOnly);
    CloseAll(page);
}

TEST_F(LevelStatisticsTest, TheSurvivalDeathForm) {
    ASSERT_TRUE(Run(LevelStatisticsTestLocal::kSurvival));
    CGameMenuManager& menus = GetGameMenuManager();
    // The script controller has to exist first, since the HUD reads its wave and points from it.
    menus.CreateSurvivalHud();
    ASSERT_TRUE(menus.IsSurvivalHudActive());
    auto* hud = dynamic_cast<CGameMenuSurvival*>(menus.GetSurvivalHud().Get());
    // Wave 4 is still being played at death, so 3 waves count as completed.
    EXPECT_EQ(hud->GetCompletedWaves(), 3);
    EXPECT_EQ(hud->GetPoints(), 4321.5f);
    // Set before the page opens, because the difficulty list takes its starting choice from this
    // variable.
    g_difficulty.SetInt(2);
    TakeTrace();
    Page* page = Open(8);
    ASSERT_NE(page, nullptr);
    const Calls trace = TakeTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ScriptSaveProfile"), trace.end());
    EXPECT_STREQ(page->title.c_str(), "UI_menu_survival_death");
    EXPECT_FALSE(page->continueButton);
    ASSERT_TRUE(page->difficultyCombo);
    EXPECT_EQ(Column(*page),
              (std::vector<CUIItem*>{Item(page->restartButton), static_cast<CUIItem*>(page->difficultyCombo.Get()),
                                     Item(page->returnButton)}));
    // Stops the test here if the count is off, as the loop indexes the four rows directly.
    ASSERT_EQ(page->difficultyCombo->rows.Count(), 4u);
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(page->difficultyCombo->rows[d].key, CStringBuffer::FromInt(d));
        EXPECT_EQ(page->difficultyCombo->rows[d].value, menus.GetDifficultyName(d));
    }
    EXPECT_EQ(page->difficultyCombo->GetValueAsInt(), 2);
    EXPECT_TRUE(page->difficultyCombo->readOnly);
    // Time, waves, achievements, destructions; kills, by the environment, damage; the score.
    EXPECT_EQ(Texts(*page),
              (std::vector<std::string>{"1:02:05", "3", "3", "25.00K", "0", "100%", "12.0", "9999.0", "4321"}));
    const auto* destructions = page->gridA->cells.FindValue(Ptr<CUIItem>(page->rows[3].value.Get()));
    ASSERT_NE(destructions, nullptr);
    EXPECT_EQ(destructions->row, 3);

    // Restart at the chosen difficulty.
    ASSERT_TRUE(page->difficultyCombo->SetString(String("0")));
    TakeCalls();
    page->OnItemActivated(Ptr<CUIItem>(Item(page->restartButton)));
    const Calls calls = TakeCalls();
    // The chosen key, the text 0, reaches both the script world and the console variable as a
    // number.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetDifficulty 0"), calls.end());
    EXPECT_EQ(g_difficulty.GetInt(), 0);
    EXPECT_TRUE(page->readOnly);
    CloseAll(page);
}

// Every row icon of the four forms is a texture of the demo data.
TEST_F(LevelStatisticsTest, RowIconsAreDemoTextures) {
    CGameMenuManager& menus = GetGameMenuManager();
    // Forms share icons, so the set holds each name once: the 11 in-game rows and the 9 survival
    // rows alone outnumber the 12 names expected.
    std::set<std::string> icons;
    // A failed ASSERT inside the lambda leaves only the lambda; the remaining forms are still
    // collected.
    auto collect = [&](int32_t form) {
        Page* page = Open(form);
        ASSERT_NE(page, nullptr) << form;
        for (uint32_t i = 0; i < page->rows.Count(); ++i) {
            auto* icon = dynamic_cast<CUIControlLabel*>(page->rows[i].icon.Get());
            if (icon) icons.insert(icon->imageName.c_str());
        }
        Run("::hidden = true");
        menus.HideAnimReady();
        CloseAll(page);
    };
    menus.SetBenchmarkRun(true);
    menus.OnBenchmarkCompleted(20.0f, 95.5f, 61.25f);
    collect(-1);
    collect(-2);
    collect(5);
    // The survival HUD is created last, so the three pages before it open without one.
    ASSERT_TRUE(Run(LevelStatisticsTestLocal::kSurvival));
    menus.CreateSurvivalHud();
    collect(8);
    EXPECT_EQ(icons.size(), 12u);
    // Climbs from the test data directory to the demo's textures; the icon names carry no
    // extension, hence the added .png.
    const std::filesystem::path textures = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "textures";
    for (const std::string& name : icons) {
        EXPECT_TRUE(std::filesystem::is_regular_file(textures / (name + ".png"))) << name;
    }
}

}  // namespace
