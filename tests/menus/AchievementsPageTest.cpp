// The achievements page: its label column, the shown achievement (hidden, unlocked, locked with details), the
// points text, delayed shows and fade-outs from the scripts, and the arrow keys that drive its scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InfoPagesTestSupport.h"
#include "menus/GameMenuAchievements.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"

namespace AchievementsPageTestLocal {

// The player object answers from tables keyed by achievement id and logs each question.
const char* const kPlayer = R"(
    points <- { a1 = "15", a2 = "10,20" }
    tiers <- { a1 = "tier_gold" }
    progress <- { a1 = "3/10", a2 = 7 }
    function Answer(table, id, missing) { return (id in table) ? table[id] : missing }
    q_World.qm_User.GetAchievementPoints <- function(id) { ::Log("Points", [id]); return ::Answer(::points, id, null) }
    q_World.qm_User.GetAchievementTier <- function(id) { ::Log("Tier", [id]); return ::Answer(::tiers, id, "") }
    q_World.qm_User.GetAchievementProgress <- function(id) { ::Log("Progress", [id]); return ::Answer(::progress, id, "") }
    q_menuManager.AnimatixEvent <- function(object, event) { ::Log("AnimatixEvent", [object, event]) }
    a1 <- { qm_Id = "a1", qm_Name = "ach_a1", qm_Description = "ach_a1_desc" }
    a2 <- { qm_Id = "a2", qm_Name = "ach_a2", qm_Description = "ach_a2_desc", qm_ShowUnlockedDetails = true }
    texts.ach_points <- "%d points"
    texts.ach_points_range <- "%d to %d points"
    texts.ach_special <- "special"
    texts.tier_gold <- "Gold"
    texts.tier_empty <- ""
    texts.UI_prefix_progress <- "Progress: "
)";

}  // namespace AchievementsPageTestLocal

namespace {

using Calls = std::vector<std::string>;
using AchievementsPage = CGameMenuAchievements;

class AchievementsPageTest : public InfoPagesTestSupport::InfoPageFixture {
protected:
    void SetUp() override {
        InfoPageFixture::SetUp();
        ASSERT_TRUE(Run(AchievementsPageTestLocal::kPlayer));
    }
    void TearDown() override {
        for (CVar* var : {&g_color_objective_title, &g_color_objective_description,
                          &g_color_objective_completed_description, &g_color_objective_failed_description}) {
            var->Set(var->GetDefault());
        }
        InfoPageFixture::TearDown();
    }
    // The page after its "start" event.
    AchievementsPage* OpenStarted() {
        AchievementsPage* page = Open<AchievementsPage>("achievements");
        if (page) {
            Step(0.06f);
            TakeCalls();
        }
        return page;
    }
    static std::vector<std::string> Texts(const AchievementsPage& page) {
        return {page.titleLabel->GetValueText().c_str(), page.descriptionLabel->GetValueText().c_str(),
                page.pointsLabel->GetValueText().c_str(), page.progressLabel->GetValueText().c_str()};
    }
    static std::vector<CUIControlLabel*> Labels(const AchievementsPage& page) {
        return {page.titleLabel.Get(), page.descriptionLabel.Get(), page.pointsLabel.Get(), page.progressLabel.Get()};
    }
};

TEST_F(AchievementsPageTest, TheColumnTheColoursAndTheStart) {
    g_color_objective_title.Set("0xFF010203");
    ShipFrame("hud\\menu_window_3x2_big_achievements");
    AchievementsPage* page = Open<AchievementsPage>("achievements");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_achievements");
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big_achievements");
    EXPECT_FALSE(page->pinLastEntry);
    EXPECT_TRUE(page->spacerStretches);
    ASSERT_EQ(page->GetEntryCount(), 2u);
    auto* column = As<CUIContainerOrder>(page->FindEntry(0)->control.Get());
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(page->FindEntry(0)->stretch);
    EXPECT_FALSE(column->hScrollAllowed);
    EXPECT_FALSE(column->vScrollAllowed);
    const std::vector<CUIControlLabel*> labels = Labels(*page);
    EXPECT_EQ(Cells(*column), (std::vector<CUIItem*>(labels.begin(), labels.end())));
    for (CUIControlLabel* label : labels) {
        EXPECT_EQ(label->fixedWidth, 0.7f * 768.0f);
        EXPECT_EQ(label->alignment, 2);
        EXPECT_EQ(Cell(*column, label).align, NormaliseUIAlign(2));
        EXPECT_TRUE(label->GetValueText().IsEmpty());
        EXPECT_EQ(label->fadeEndAlpha, 1.0f);
    }
    const Ptr<CUIWindowSkin> skin = page->skin;
    ASSERT_TRUE(skin);
    EXPECT_EQ(page->titleLabel->fontName, skin->labelFontName);
    EXPECT_TRUE(page->descriptionLabel->fontName.IsEmpty());
    EXPECT_EQ(page->pointsLabel->fontName, skin->fontName5);
    EXPECT_EQ(page->progressLabel->fontName, skin->fontName5);
    EXPECT_FALSE(page->titleLabel->collapseWhenEmpty);
    EXPECT_TRUE(page->descriptionLabel->collapseWhenEmpty && page->pointsLabel->collapseWhenEmpty &&
                page->progressLabel->collapseWhenEmpty);
    // The colours are copied once.
    g_color_objective_title.Set("0xFF0000FF");
    EXPECT_EQ(uint32_t(page->titleLabel->textColour), 0xFF010203u);
    EXPECT_EQ(uint32_t(page->descriptionLabel->textColour), 0xFF539D92u);
    EXPECT_EQ(uint32_t(page->pointsLabel->textColour), 0xFF599061u);
    EXPECT_EQ(uint32_t(page->progressLabel->textColour), 0xFFAE2A2Du);
    const CGameMenu::CItem* back = page->FindEntry(1);
    EXPECT_STREQ(back->target.c_str(), "__back");
    EXPECT_EQ(back->widthChars, 8);
    EXPECT_EQ(back->alignment, UIAlign(4));

    // "start" 0.05 s later: the scene is activated and the null achievement shows as hidden.
    Step(0.04f);
    EXPECT_EQ(TakeCalls(), Calls{});
    Step(0.02f);
    EXPECT_EQ(TakeCalls(), Calls{"AnimatixEvent # activate"});
    EXPECT_EQ(Texts(*page), (std::vector<std::string>{"", "", "", "UI_label_achiev_hidden"}));
}

TEST_F(AchievementsPageTest, WithASceneSuffixTheStartWaitsHalfASecond) {
    GetGameMenuManager().SetMenuAnimatixSuffix(String("_wide"));
    ShipFrame("hud\\menu_window_3x2_big_achievements_wide");
    AchievementsPage* page = Open<AchievementsPage>("achievements");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->animatixName.c_str(), "hud\\menu_window_3x2_big_achievements_wide");
    for (int i = 0; i < 9; ++i) Step(0.05f);
    EXPECT_EQ(TakeCalls(), Calls{});
    Step(0.06f);
    EXPECT_EQ(TakeCalls(), Calls{"AnimatixEvent # activate"});
}

TEST_F(AchievementsPageTest, PointsTexts) {
    struct Case {
        const char* points;
        const char* tier;
        const char* text;
    };
    const Case cases[] = {
        {"10,20", "", "10 to 20 points"},
        {"5,x", "", "5 to 0 points"},
        {"15", "", "15 points"},
        {"0", "", "special"},
        {"", "", "special"},
        {"x", "", "special"},
        {"15", "tier_gold", "15 points\nGold"},
        {"0", "tier_empty", "special\n"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(AchievementsPage::FormatPoints(String(c.points), String(c.tier)).c_str(), c.text)
            << c.points << c.tier;
    }
    // Texts from the string table are checked before they are used as formats.
    SetText("ach_points", "%s points");
    SetText("ach_points_range", "%d points");
    EXPECT_STREQ(AchievementsPage::FormatPoints(String("15"), String()).c_str(), "%s points");
    EXPECT_STREQ(AchievementsPage::FormatPoints(String("1,2"), String()).c_str(), "%d points");
}

TEST_F(AchievementsPageTest, ScriptsShowAnAchievementAtOnce) {
    AchievementsPage* page = OpenStarted();
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* call;
        std::vector<std::string> texts;
        Calls asked;
    };
    const Case cases[] = {
        // Locked without details: the hidden text only, nothing asked.
        {"QMenu.SetCurrentAchievement(false, ::a1, 0.0)", {"ach_a1", "", "", "UI_label_achiev_hidden"}, {}},
        // Unlocked: no progress line, though the player reports progress.
        {"QMenu.SetCurrentAchievement(true, ::a1, 0.0)",
         {"ach_a1", "ach_a1_desc", "15 points\nGold", ""},
         {"Points a1", "Tier a1"}},
        // Locked with details: everything; a progress that is no string counts as none.
        {"QMenu.SetCurrentAchievement(false, ::a2, 0.0)",
         {"ach_a2", "ach_a2_desc", "10 to 20 points", ""},
         {"Points a2", "Tier a2", "Progress a2"}},
        {"::progress.a2 = \"1/2\"; QMenu.SetCurrentAchievement(false, ::a2, 0.0)",
         {"ach_a2", "ach_a2_desc", "10 to 20 points", "Progress: 1/2"},
         {"Points a2", "Tier a2", "Progress a2"}},
    };
    for (const Case& c : cases) {
        // The labels change before the script function returns.
        ASSERT_TRUE(Run(std::string(c.call) + "\n::shown <- ::q_World.qm_User.len()"));
        EXPECT_EQ(Texts(*page), c.texts) << c.call;
        EXPECT_EQ(TakeCalls(), c.asked) << c.call;
        EXPECT_EQ(page->unlocked, std::string(c.call).find("(true") != std::string::npos);
    }
    // A first argument that is not a bool counts as false.
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a1, 0.0)"));
    ASSERT_TRUE(page->unlocked);
    for (const char* notBool : {"1", "\"yes\"", "null"}) {
        ASSERT_TRUE(Run(std::string("QMenu.SetCurrentAchievement(") + notBool + ", ::a1, 0.0)"));
        EXPECT_FALSE(page->unlocked) << notBool;
        EXPECT_STREQ(page->titleLabel->GetValueText().c_str(), "ach_a1") << notBool;
        TakeCalls();
    }
}

TEST_F(AchievementsPageTest, DelayedShowsAndFadeOuts) {
    AchievementsPage* page = OpenStarted();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a1, 0.3)"));
    Step(0.25f);
    EXPECT_STREQ(page->titleLabel->GetValueText().c_str(), "");
    // A delayed show displays what is current when it comes, not what was current when it was queued.
    page->unlocked = true;
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a2, 5.0)"));
    Step(0.1f);
    EXPECT_STREQ(page->titleLabel->GetValueText().c_str(), "ach_a2");

    // Clearing fades all four out over 0.2 s and keeps their texts.
    ASSERT_TRUE(Run("QMenu.ClearCurrentAchievement(0.0)"));
    for (CUIControlLabel* label : Labels(*page)) {
        EXPECT_EQ(label->fadeEndAlpha, 0.0f);
        EXPECT_EQ(label->fadeDuration, 0.2f);
        EXPECT_EQ(label->fadeElapsed, 0.0f);
    }
    EXPECT_STREQ(page->titleLabel->GetValueText().c_str(), "ach_a2");
    // The next show fades the shown labels back in from the target they had; the empty progress takes no fade.
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a1, 0.0)"));
    for (CUIControlLabel* label : {page->titleLabel.Get(), page->descriptionLabel.Get(), page->pointsLabel.Get()}) {
        EXPECT_EQ(label->fadeStartAlpha, 0.0f);
        EXPECT_EQ(label->fadeEndAlpha, 1.0f);
    }
    EXPECT_EQ(page->progressLabel->fadeEndAlpha, 0.0f);
    // A delayed clear.
    ASSERT_TRUE(Run("QMenu.ClearCurrentAchievement(0.3)"));
    EXPECT_EQ(page->titleLabel->fadeEndAlpha, 1.0f);
    Step(0.31f);
    EXPECT_EQ(page->titleLabel->fadeEndAlpha, 0.0f);
}

TEST_F(AchievementsPageTest, TheScriptFunctionsNeedTheAchievementsPage) {
    // No window.
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a1, 0.0)\nQMenu.ClearCurrentAchievement(0.0)"));
    EXPECT_EQ(TakeCalls(), Calls{});
    // Another page.
    ASSERT_NE(Open<CGameMenu>("hints"), nullptr);
    ASSERT_TRUE(Run("QMenu.SetCurrentAchievement(true, ::a1, 0.0)\nQMenu.ClearCurrentAchievement(0.0)"));
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(AchievementsPageTest, ArrowKeysDriveTheSceneAfterTheFirstSecond) {
    AchievementsPage* page = OpenStarted();
    ASSERT_NE(page, nullptr);
    // Within the first second the window handles every key: the arrows move nothing in the scene.
    page->OnKey(134, true);
    page->OnKey(134, false);
    EXPECT_EQ(TakeCalls(), Calls{});
    s_realTime += 1.0;
    EXPECT_TRUE(page->OnKey(134, true));
    EXPECT_TRUE(page->OnKey(134, false));
    EXPECT_TRUE(page->OnKey(135, true));
    EXPECT_TRUE(page->OnKey(135, false));
    page->OnKey('a', true);
    EXPECT_EQ(TakeCalls(), (Calls{"AnimatixEvent button_right mouse_down", "AnimatixEvent button_right mouse_up",
                                  "AnimatixEvent button_left mouse_down", "AnimatixEvent button_left mouse_up"}));
    // A dialog closed to the page goes back.
    page->OnDialogClosed(7, 1);
    EXPECT_EQ(TakeCalls(), Calls{"Pop"});
}

}  // namespace
