// The survival HUD: its blocks, the clock and its sounds, the enemy modifiers, the points batches, the
// QMenu.Survival_PointsAdded row and the HUD ending itself when the controller does.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "HudTestSupport.h"
#include "menus/GameMenuSurvival.h"
#include "render/VideoPlayer.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace SurvivalHudTestLocal {

// A survival controller whose answers the test sets in ::sv; the area answers it for "survival_controller".
const char* const kController = R"(
    sv <- { valid = true, wave = false, bonus = 30, waveTime = 20, total = 12, remaining = 7, current = 3,
            res = 100.0, dmg = 100.0, points = 0.0 }
    controller <- {
        IsValid = function() { return ::sv.valid }
        IsWaveInProgress = function() { return ::sv.wave }
        GetTimeBouns = function() { return ::sv.bonus }
        GetWaveTime = function() { return ::sv.waveTime }
        GetWaveTotalEnemies = function() { return ::sv.total }
        GetWaveRemainingEnemies = function() { return ::sv.remaining }
        GetCurrentWave = function() { return ::sv.current }
        GetNPCResistanceMod = function() { return ::sv.res }
        GetNPCDamageMod = function() { return ::sv.dmg }
        GetPoints = function() { return ::sv.points }
    }
    q_World.qm_Area <- { GetObjectByTags = function(tag) {
        return tag == "survival_controller" ? { qm_Template = { InfoObject = ::controller } } : null } }
    area = {}
    texts.dlc0_enemies_left_format <- "%d / %d"
    texts.dlc0_enemies_bonus_hp <- "HP %d%%"
    texts.dlc0_enemies_bonus_dmg <- "DMG %d%%"
    texts.dlc0_kill <- "Kill"
    texts.dlc0_kill_multi <- "Kill x%d"
)";

}  // namespace SurvivalHudTestLocal

namespace {

using Sounds = std::vector<std::string>;

// Each test starts with a HUD made by the menu manager, on top of a script controller whose
// answers sit in the script table ::sv. A test changes ::sv through Set, runs one frame with Step,
// then reads the labels, the recorded draw calls or the sounds. The manager owns the window, so
// tests that drop the HUD must take their own reference first or stop using hud.
class SurvivalHudTest : public HudTestSupport::HudFixture {
protected:
    // The controller script runs before the HUD is created, so the area can already answer for
    // "survival_controller" when the window comes up. The fatal asserts end the setup early when
    // the script fails or the window has another type, since the tests use hud without checking
    // it.
    void SetUp() override {
        HudFixture::SetUp();
        ASSERT_TRUE(Run(SurvivalHudTestLocal::kController));
        GetGameMenuManager().CreateSurvivalHud();
        hud = dynamic_cast<CGameMenuSurvival*>(GetGameMenuManager().GetSurvivalHud().Get());
        ASSERT_NE(hud, nullptr);
    }
    // Some tests end with the HUD already dropped, so the window is asked for again here and
    // cleared only if the manager still has one. The video flag is a global and would otherwise
    // leave the next test's HUD standing still.
    void TearDown() override {
        g_videoPlayer.active = false;
        if (const Ptr<CUIWindow> window = GetGameMenuManager().GetSurvivalHud()) {
            window->ClearContent();
            GetGameMenuManager().DropSurvivalHud();
        }
        hud = nullptr;
        HudFixture::TearDown();
    }
    // One frame of the HUD on the engine clock.
    void Step(float dt = 0.05f) {
        // Both frame times and both clocks move by the same dt before the draw, so the HUD sees a
        // time that includes this frame. Clearing the recorder first means its calls afterwards
        // belong to this frame alone.
        s_realFrameTime = s_gameFrameTime = dt;
        s_realTime += dt;
        s_gameTime += dt;
        recorder.Clear();
        // Draw can make the manager let go of the HUD when the controller has ended. This second
        // reference keeps the window alive until the call has returned.
        Ptr<CUIWindow> keep(hud);
        hud->Draw(0.0f, 0.0f, hud->size.x, hud->size.y, nullptr);
    }
    // A failed assert here returns from Set only; the calling test is marked as failed but runs
    // on.
    static void Set(const std::string& assignments) { ASSERT_TRUE(Run(assignments)); }
    static std::string Text(const Ptr<CUIControlLabel>& label) { return label->GetValueText().c_str(); }
    Sounds TakeSounds() {
        Sounds taken;
        // The swap empties the shared list, so each call returns just the sounds played since the
        // one before.
        taken.swap(s_sounds);
        return taken;
    }
    // The cell of a label in its block.
    static const CUIContainerGrid::CChildExtraInfo* Cell(const Ptr<CUIContainerGrid>& grid,
                                                         const Ptr<CUIControlLabel>& label) {
        // The grid keys its cells by item pointer, so the label is cast up to its base and found
        // by identity, not by its text. A label that is not in the grid gives null, which the
        // caller checks.
        return grid->cells.FindValue(Ptr<CUIItem>(static_cast<CUIItem*>(label.Get())));
    }

    // A plain pointer that owns nothing; it is good only while the manager or a local Ptr holds
    // the window.
    CGameMenuSurvival* hud = nullptr;
};

TEST_F(SurvivalHudTest, TheWindowAndItsBlocks) {
    const float vw = float(recorder.GetScreenWidth());
    const float vh = float(recorder.GetScreenHeight());
    EXPECT_EQ(hud->styleFlags, 0x442u);
    ASSERT_TRUE(hud->skin);
    EXPECT_EQ(hud->skin->topGapFactor, 0.0f);
    EXPECT_EQ(hud->skin->paddingOverride.x, 0.0f);
    // The HUD has a skin object of its own, so its zero gap and padding do not change the skin the
    // manager hands out.
    EXPECT_NE(hud->skin.Get(), GetGameMenuManager().GetWindowSkin().Get());
    EXPECT_EQ(hud->normalColour, hud->GetSkinValue(g_strSkinPrimary));
    EXPECT_STREQ(hud->bigFont.c_str(), GetUIFontResized(hud->GetFontName(), 0, -10).c_str());
    EXPECT_EQ(hud->filler->fixedWidth, 0.31f * vw);
    EXPECT_TRUE(hud->filler->collapseWhenEmpty);
    EXPECT_EQ(hud->size.x, vw);
    EXPECT_EQ(hud->size.y, 0.3f * vh);
    EXPECT_EQ(hud->position.x, 0.0f);
    EXPECT_EQ(hud->position.y, 0.0f);
    EXPECT_TRUE(hud->visible);

    // Blocks side by side under the filler.
    for (int32_t column = 0; column < 3; ++column) {
        // Columns 0, 1 and 2 hold score, clock and enemies in that order, all in row 1.
        const Ptr<CUIContainerGrid> block = column == 0   ? hud->scoreBlock
                                            : column == 1 ? hud->clockBlock
                                                          : hud->enemiesBlock;
        const auto* cell = hud->frameGrid->cells.FindValue(Ptr<CUIItem>(block.Get()));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->row, 1);
        EXPECT_EQ(cell->column, column);
    }
    struct CellCase {
        Ptr<CUIContainerGrid> grid;
        Ptr<CUIControlLabel> label;
        int32_t row, column, rowSpan, columnSpan;
        UIAlign align;
    };
    // The numbers after each label are row, column, row span, column span and alignment. Only
    // enemiesLeft spans two columns, 5 and 6, which puts it below the damage arrow and the damage
    // bonus. The clock spacer shares column 3 with the time and the wave number, one row above
    // them.
    const CellCase cells[] = {
        {hud->scoreBlock, hud->pointsReason, 2, 2, 1, 1, 4},      {hud->scoreBlock, hud->totalPoints, 1, 3, 1, 1, 4},
        {hud->scoreBlock, hud->pointsAmount, 2, 3, 1, 1, 4},      {hud->clockBlock, hud->waveCaption, 2, 2, 1, 1, 4},
        {hud->clockBlock, hud->timeCaption, 1, 2, 1, 1, 4},       {hud->clockBlock, hud->clockSpacer, 0, 3, 1, 1, -1},
        {hud->clockBlock, hud->timeValue, 1, 3, 1, 1, 4},         {hud->clockBlock, hud->waveNumber, 2, 3, 1, 1, 4},
        {hud->enemiesBlock, hud->healthArrow, 1, 3, 1, 1, 0x804}, {hud->enemiesBlock, hud->healthBonus, 1, 4, 1, 1, 4},
        {hud->enemiesBlock, hud->damageArrow, 1, 5, 1, 1, 0x804}, {hud->enemiesBlock, hud->enemiesLeft, 2, 5, 1, 2, 4},
        {hud->enemiesBlock, hud->damageBonus, 1, 6, 1, 1, 4},
    };
    for (const CellCase& c : cells) {
        const auto* cell = Cell(c.grid, c.label);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->row, c.row);
        EXPECT_EQ(cell->column, c.column);
        EXPECT_EQ(cell->rowSpan, c.rowSpan);
        EXPECT_EQ(cell->columnSpan, c.columnSpan);
        // The table lists alignments as they are passed in, while the cell holds the normalised
        // form, so the expected value goes through the same conversion before the two are
        // compared.
        EXPECT_EQ(cell->align, NormaliseUIAlign(c.align));
    }
    // Nine cells in the enemies block, eight in the others; the named rows do not stretch.
    EXPECT_EQ(hud->scoreBlock->cells.Count(), 8u);
    EXPECT_EQ(hud->clockBlock->cells.Count(), 8u);
    EXPECT_EQ(hud->enemiesBlock->cells.Count(), 9u);
    for (int32_t row : {0, 3, 6}) EXPECT_FALSE(*hud->enemiesBlock->rowStretch.FindValue(row)) << row;
    for (int32_t row : {0, 2, 3}) EXPECT_FALSE(*hud->scoreBlock->rowStretch.FindValue(row)) << row;
    EXPECT_EQ(hud->totalPoints->textScale, 1.3f);
    EXPECT_TRUE(hud->totalPoints->minimumWidthIsPreferred);
    EXPECT_EQ(hud->clockSpacer->fixedWidth, 0.06f * vh);
    // No frame has run yet, so this is the picture the arrow gets at creation, before any modifier
    // is read.
    EXPECT_STREQ(hud->healthArrow->imageName.c_str(), "dlc0_arrow_none");
}

TEST_F(SurvivalHudTest, NothingMovesWhilePausedPlayingAVideoOrWithoutAnArea) {
    // A batch is queued beforehand so that the test can also see that the queue stands still. Its
    // duration of -1 marks a batch that has not been started.
    hud->AddPoints(30.0f, String("kill"));
    for (int gate = 0; gate < 3; ++gate) {
        // Every pass sets all three conditions again, so exactly one gate is closed at a time: the
        // pause flag in pass 0, the video in pass 1 and the null area in pass 2. A failure message
        // then names the gate that let something through.
        s_pauseFlags = gate == 0 ? 1u : 0u;
        g_videoPlayer.active = gate == 1;
        Set(gate == 2 ? "::area = null" : "::area = {}");
        Step();
        EXPECT_EQ(Text(hud->timeValue), "") << gate;
        EXPECT_EQ(hud->GetQueue()[0].duration, -1.0f) << gate;
        // A closed gate stops the drawing as well as the updates, so the recorder stays empty.
        EXPECT_TRUE(recorder.calls.empty()) << gate;
    }
}

TEST_F(SurvivalHudTest, AnEndedControllerDropsTheHudAfterItsDraw) {
    Step();
    EXPECT_EQ(Text(hud->waveNumber), "3");
    // The wave number changes in the same step as the controller ends. If the label still reads 3
    // afterwards, the HUD left the frame without reading the ended controller's values.
    Set("::sv.valid = false; ::sv.current = 4");
    Ptr<CUIWindow> watch(hud);
    // The count is taken after watch was made and includes it. The reference Step takes is gone
    // again when Step returns, so a difference of exactly one is the manager's.
    const uint32_t references = watch->refCount;
    Step();
    // Only the manager's reference went; the window outlived its own Draw.
    EXPECT_FALSE(GetGameMenuManager().IsSurvivalHudActive());
    EXPECT_EQ(Text(hud->waveNumber), "3");
    EXPECT_EQ(watch->refCount, references - 1);
    // The manager no longer has the window, so TearDown will skip its own clearing and the content
    // has to be cleared here.
    watch->ClearContent();
}

TEST_F(SurvivalHudTest, TheCountdownAndTheTimeBonus) {
    const float vh = float(recorder.GetScreenHeight());
    // Between waves: a sound as each of 5..0 first shows.
    std::vector<int> times = {7, 6, 5, 5, 4, 3, 2, 1, 1, 0};
    for (int t : times) {
        Set("::sv.waveTime = " + std::to_string(t));
        Step();
    }
    EXPECT_EQ(TakeSounds(), (Sounds{"survival/gui/survival/countdown", "survival/gui/survival/countdown",
                                    "survival/gui/survival/countdown", "survival/gui/survival/countdown",
                                    "survival/gui/survival/countdown", "survival/gui/survival/start"}));
    EXPECT_EQ(Text(hud->timeCaption), "dlc0_time_to_next_wave");
    EXPECT_EQ(Text(hud->waveCaption), "dlc0_next_wave");
    EXPECT_TRUE(hud->timeValue->blink);
    EXPECT_EQ(hud->timeValue->textColour, 0xFFFF0000u);
    EXPECT_EQ(hud->timeCaption->textColour, 0xFFFF0000u);

    // The wave: the bonus turns red and blinks at 0; "no-time-bonus" as it reaches 0.
    Set("::sv.wave = true; ::sv.bonus = 2");
    Step();
    EXPECT_EQ(Text(hud->timeCaption), "dlc0_time_bonus");
    EXPECT_EQ(Text(hud->waveCaption), "dlc0_current_wave");
    EXPECT_EQ(hud->clockSpacer->fixedWidth, 0.1f * vh);
    // The same width again leaves the layout alone.
    const uint32_t changes = hud->clockSpacer->changeCounter;
    Step();
    EXPECT_EQ(hud->clockSpacer->changeCounter, changes);
    EXPECT_FALSE(hud->timeValue->blink);
    EXPECT_EQ(hud->timeValue->textColour, hud->normalColour);
    Set("::sv.bonus = 0");
    // Step adds its 0.05 s before drawing, so a clock set to 40 makes the blink start at 40.05.
    // The second frame at 0 must keep that start; restarting it each frame would hold the blink at
    // its beginning.
    s_realTime = 40.0;
    Step();
    EXPECT_EQ(TakeSounds(), (Sounds{"survival/gui/survival/no-time-bonus"}));
    EXPECT_TRUE(hud->timeValue->blink);
    EXPECT_EQ(hud->timeValue->blinkPeriod, 0.1f);
    EXPECT_FLOAT_EQ(hud->timeValue->blinkStart, 40.05f);
    Step();
    EXPECT_FLOAT_EQ(hud->timeValue->blinkStart, 40.05f);
    // A negative bonus is shown as 0 and stays red, but the blinking ends. The label read 0
    // already, so the sound for reaching 0 is not played a second time.
    Set("::sv.bonus = -3");
    Step();
    EXPECT_EQ(Text(hud->timeValue), "0");
    EXPECT_FALSE(hud->timeValue->blink);
    EXPECT_EQ(hud->timeValue->textColour, 0xFFFF0000u);
    EXPECT_TRUE(TakeSounds().empty());

    // After the wave the first countdown value plays nothing: the label showed 0.
    Set("::sv.wave = false; ::sv.waveTime = 5");
    Step();
    // 9 is above the countdown range, so the red of the last seconds has to give way to the normal
    // colour.
    Set("::sv.waveTime = 9");
    Step();
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(hud->timeValue->textColour, hud->normalColour);
    EXPECT_EQ(hud->clockSpacer->fixedWidth, 0.06f * vh);
}

TEST_F(SurvivalHudTest, EnemiesAndTheirModifiers) {
    struct Case {
        float mod;
        uint32_t colour;  // 0: the normal colour
        const char* arrow;
        const char* text;
    };
    // The modifier is rounded first, and the rounded number picks both colour and arrow. 100.4 and
    // 99.6 both round to 100 and count as unchanged, 99.4 becomes 99 and is green with a down
    // arrow, and 100.5 becomes 101 and is red with an up arrow.
    const Case cases[] = {
        {100.4f, 0, "dlc0_arrow_none", "100"},         {99.6f, 0, "dlc0_arrow_none", "100"},
        {99.4f, 0xFF00FF00u, "dlc0_arrow_down", "99"}, {100.5f, 0xFFFF0000u, "dlc0_arrow_up", "101"},
        {150.0f, 0xFFFF0000u, "dlc0_arrow_up", "150"}, {20.0f, 0xFF00FF00u, "dlc0_arrow_down", "20"},
    };
    for (const Case& c : cases) {
        // std::to_string writes six decimals, so the script gets a float literal even for whole
        // values such as 150.
        Set("::sv.res = " + std::to_string(c.mod) + "; ::sv.dmg = " + std::to_string(c.mod));
        Step();
        const uint32_t colour = c.colour ? c.colour : hud->normalColour;
        EXPECT_EQ(Text(hud->healthBonus), std::string("HP ") + c.text + "%") << c.mod;
        EXPECT_EQ(Text(hud->damageBonus), std::string("DMG ") + c.text + "%") << c.mod;
        for (const Ptr<CUIControlLabel>& arrow : {hud->healthArrow, hud->damageArrow}) {
            EXPECT_STREQ(arrow->imageName.c_str(), c.arrow) << c.mod;
            EXPECT_EQ(arrow->imageColour, colour) << c.mod;
        }
        EXPECT_EQ(hud->healthBonus->textColour, colour) << c.mod;
        // The flag is expected in every case, the neutral ones included: there the normal colour
        // is set as a custom colour too.
        EXPECT_TRUE(hud->healthBonus->customTextColour);
    }
    EXPECT_EQ(Text(hud->enemiesLeft), "7 / 12");
    EXPECT_EQ(Text(hud->waveNumber), "3");
    // A format that does not fit its numbers is shown as it stands.
    SetText("dlc0_enemies_left_format", "%s left");
    Step();
    EXPECT_EQ(Text(hud->enemiesLeft), "%s left");
}

TEST_F(SurvivalHudTest, PointsBatchesMergeShowCountUpAndFade) {
    // With nothing queued, the total takes the controller's value at once, which gives the count
    // below its start of 1000.
    Set("::sv.points = 1000.0");
    Step();
    EXPECT_EQ(Text(hud->totalPoints), "1000");
    // Two notices before the batch shows merge; a third after it started is a batch of its own.
    ASSERT_TRUE(Run("QMenu.Survival_PointsAdded(20.0, \"kill\")\nQMenu.Survival_PointsAdded(10.0, \"kill\")"));
    ASSERT_EQ(hud->GetQueue().Count(), 1u);
    EXPECT_EQ(hud->GetQueue()[0].count, 2);
    EXPECT_EQ(hud->GetQueue()[0].points, 30.0f);
    // The controller's total already contains the batch, while the HUD lets its own number catch
    // up over the time the batch is shown.
    Set("::sv.points = 1030.0");
    Step();
    EXPECT_EQ(Text(hud->pointsReason), "Kill x2");
    EXPECT_EQ(Text(hud->pointsAmount), "30");
    EXPECT_FLOAT_EQ(hud->GetQueue()[0].duration, 0.9f);
    EXPECT_EQ(hud->pointsAmount->fadeEndAlpha, 1.0f);
    EXPECT_EQ(hud->pointsAmount->fadeDuration, 0.2f);
    // The 20 and 10 batch is on screen by now, so the same reason opens a new entry. The headshot
    // entry has another reason and cannot join it either, which makes three.
    hud->AddPoints(100.0f, String("kill"));
    hud->AddPoints(500.0f, String("headshot"));
    ASSERT_EQ(hud->GetQueue().Count(), 3u);
    EXPECT_EQ(hud->GetQueue()[1].count, 1);

    // 0.45 s in: the total has counted half of the batch; "counter" once, between waves.
    s_playing.clear();
    // Nine frames of 0.05 s make 0.45 s since the batch appeared. Half of its 30 points are in, so
    // the label reads 1000 + 15 although the controller already says 1030.
    for (int i = 0; i < 9; ++i) Step(0.05f);
    EXPECT_EQ(Text(hud->totalPoints), "1015");
    EXPECT_GE(CountSounds("survival/gui/survival/counter"), 1);
    // Marking the sound as still playing stands for a loop that has not run out; the HUD must not
    // start it on top of itself.
    s_playing.insert("survival/gui/survival/counter");
    s_sounds.clear();
    Step(0.05f);
    EXPECT_EQ(CountSounds("survival/gui/survival/counter"), 0);
    // 0.7 s: the batch is counted in and fades out; at 0.9 s it leaves the queue.
    for (int i = 0; i < 4; ++i) Step(0.05f);
    EXPECT_EQ(Text(hud->totalPoints), "1030");
    EXPECT_EQ(hud->pointsAmount->fadeEndAlpha, 0.0f);
    EXPECT_EQ(hud->pointsReason->fadeEndAlpha, 0.0f);
    // These four frames bring the batch from 0.7 s to its full 0.9 s. It leaves the queue in the
    // last one, and the next batch starts only with the Step after that.
    for (int i = 0; i < 4; ++i) Step(0.05f);
    ASSERT_EQ(hud->GetQueue().Count(), 2u);
    Step();
    // A batch with a count of one uses the plain text, without the "x" number.
    EXPECT_EQ(Text(hud->pointsReason), "Kill");
    EXPECT_FLOAT_EQ(hud->GetQueue()[0].duration, 1.4f);
    EXPECT_EQ(hud->GetQueue()[1].reason, String("headshot"));
    // The headshot entry is still waiting, so this notice joins it and the points become 500 +
    // 500.
    hud->AddPoints(500.0f, String("headshot"));
    EXPECT_EQ(hud->GetQueue()[1].points, 1000.0f);
    // During a wave no counter sound.
    Set("::sv.wave = true");
    s_playing.clear();
    s_sounds.clear();
    // Eight frames are 0.4 s, well inside the 1.4 s of the current batch, so points are on show
    // while the sound stays away.
    for (int i = 0; i < 8; ++i) Step(0.05f);
    EXPECT_EQ(CountSounds("survival/gui/survival/counter"), 0);
    // Durations: 500 points show 2.4 s.
    CGameMenuSurvival::CPointsEntry big;
    hud->AddPoints(500.0f, String("bonus"));
    while (hud->GetQueue().Count() > 1) Step(0.05f);
    Step();
    EXPECT_FLOAT_EQ(hud->GetQueue()[0].duration, 2.4f);
    // The reason "bonus" leads to the text key dlc0_bonus. The controller script adds no text
    // under that key, and the label shows the key itself.
    EXPECT_EQ(Text(hud->pointsReason), "dlc0_bonus");
    while (hud->GetQueue().Count() > 0) Step(0.05f);
    // Once the queue is empty the total follows the controller directly, even downwards from 1030
    // to 77, with no counting.
    Set("::sv.points = 77.0");
    Step();
    EXPECT_EQ(Text(hud->totalPoints), "77");
}

// A script may report points when no HUD exists. The call has to succeed, and it must not bring a
// HUD into being.
TEST_F(SurvivalHudTest, PointsWithoutAHudDoNothing) {
    hud->ClearContent();
    GetGameMenuManager().DropSurvivalHud();
    hud = nullptr;
    EXPECT_TRUE(Run("QMenu.Survival_PointsAdded(20.0, \"kill\")"));
    EXPECT_FALSE(GetGameMenuManager().IsSurvivalHudActive());
}

// Every picture the blocks show, the modifier arrows included, is a texture of the demo data.
TEST_F(SurvivalHudTest, ItsPicturesAreDemoTextures) {
    std::set<std::string> pictures;
    // Walks the direct cells of the three blocks and keeps the picture name of each label that has
    // one. The set drops repeats, so pictures used by several labels count once.
    auto collect = [&] {
        for (const Ptr<CUIContainerGrid>& block : {hud->scoreBlock, hud->clockBlock, hud->enemiesBlock}) {
            for (TMapIterator<Ptr<CUIItem>, CUIContainerGrid::CChildExtraInfo> it(block->cells); !it.IsEnd();
                 it.Advance()) {
                auto* label = dynamic_cast<CUIControlLabel*>(it->key.Get());
                if (label && !label->imageName.IsEmpty()) pictures.insert(label->imageName.c_str());
            }
        }
    };
    collect();
    // The first pass raises health and lowers damage, the second swaps them, so each arrow label
    // shows both its up and its down picture. The neutral arrow was collected before any frame
    // ran.
    for (const char* mods : {"::sv.res = 150.0; ::sv.dmg = 50.0", "::sv.res = 50.0; ::sv.dmg = 150.0"}) {
        Set(mods);
        Step();
        collect();
    }
    // Three of the eight are the arrow pictures. The exact number guards the loop below, which
    // would pass without checking anything if the set were empty.
    EXPECT_EQ(pictures.size(), 8u);
    const std::filesystem::path textures = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "textures";
    for (const std::string& name : pictures) {
        EXPECT_TRUE(std::filesystem::is_regular_file(textures / (name + ".png"))) << name;
    }
}

}  // namespace
