// The budget gauges on the 2-D recorder (1920 x 1080, "generic" line height 16): roll-over, the indicator's
// place and colour, the labels, the history and the two switches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/CVarTable.h"
#include "console_display/BudgetInfo.h"
#include "render/scene/Draw2DRecorder.h"

namespace BudgetInfoTestLocal {

using Op = CDraw2DRecorder::EOp;

// Plays frames and reads back what was drawn: a test adds a budget, FrameWith gives it a number,
// rolls the frame over and draws into the recorder, and the test measures the recorded rectangles
// and texts. Drawing needs both the global d_budgets and the object's own enabled, so SetUp turns
// both on.
class BudgetInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.SetScreenSize(1920, 1080);
        budgets.enabled = true;
        d_budgets.SetInt(1);
        d_budgets_history.SetInt(1);
    }
    // The two variables are globals shared by the whole test process. The history test ends with
    // d_budgets_history at 0, which a test outside this fixture would otherwise inherit.
    void TearDown() override {
        d_budgets.SetInt(1);
        d_budgets_history.SetInt(1);
    }
    // One frame with the value; the drawn rectangles (background first, then the indicator).
    std::vector<CDraw2DRecorder::CCall> FrameWith(CBudgetInfo::CInfo& info, int64_t value, float frameTime = 0.0f) {
        // BeginFrame moves current into value, so current has to be set first. Clearing just
        // before Draw leaves this frame's calls alone in the recorder, which lets a test ask for
        // the texts afterwards.
        info.current = value;
        budgets.BeginFrame();
        recorder.Clear();
        budgets.Draw(frameTime);
        return recorder.CallsOf(Op::Rect);
    }

    CDraw2DRecorder recorder;
    // Built from recorder, so it must stay declared after it: members are constructed in this
    // order and destroyed in reverse.
    CDraw2DRecorder::CScope scope{recorder};
    CBudgetInfo budgets;
};

TEST_F(BudgetInfoTest, TheIndicatorMovesAndColoursWithTheValue) {
    CBudgetInfo::CInfo* info = budgets.AddBudget("frame", 0, 50, 100);
    ASSERT_NE(info, nullptr);
    // The centres follow 0.5 + 0.375 x deviation, where deviation is (value - 50) / 50 held to
    // -1..1: 88 gives 0.76 and so 0.785, 130 is held to 1 and gives 0.875, -40 to -1 and gives
    // 0.125. Red comes in above a deviation of 0.5: (0.76 - 0.5) x 2 x 255 is 133, or 0x85.
    const struct {
        int64_t value;
        float centre;
        uint32_t colour;
    } cases[] = {{25, 0.3125f, 0xFF00FF00}, {75, 0.6875f, 0xFF00FF00}, {88, 0.785f, 0xFF85FF00},
                 {100, 0.875f, 0xFFFF0000}, {130, 0.875f, 0xFFFF0000}, {-40, 0.125f, 0xFF00FF00}};
    for (const auto& c : cases) {
        const auto rects = FrameWith(*info, c.value);
        // A frame time of 0 draws no history bars, so two rectangles come back although the
        // history is switched on.
        ASSERT_EQ(rects.size(), 2u) << c.value;
        EXPECT_EQ(rects[0].colours[0], 0x77777777u);
        EXPECT_EQ(rects[0].points[0].x, 1680.0f) << "the gauge's left edge at SW - 240";
        EXPECT_EQ(rects[0].points[0].y, 1080.0f - 80.0f) << "its top at 5 x lineH, y turned upward";
        const float middle = (rects[1].points[0].x + rects[1].points[1].x) / 2.0f;
        EXPECT_NEAR(middle, 1680.0f + c.centre * 230.0f, 1.0f) << c.value;
        EXPECT_EQ(rects[1].colours[0], c.colour) << c.value;
    }
    // Without low and middle the reference is halfway from -1 to high: 49.
    CBudgetInfo::CInfo* open = budgets.AddBudget("open", -1, -1, 100);
    // Leaves "open" as the sole gauge, so rects[1] is its indicator.
    budgets.budgets.Remove(String("frame"));
    const auto rects = FrameWith(*open, 49);
    EXPECT_NEAR((rects[1].points[0].x + rects[1].points[1].x) / 2.0f, 1680.0f + 0.5f * 230.0f, 1.0f);
    // A threshold equal to the reference: no division by zero, 0 at it and +-1 beyond.
    CBudgetInfo::CInfo* flat = budgets.AddBudget("flat", 10, 10, 10);
    budgets.budgets.Remove(String("open"));
    EXPECT_NEAR((FrameWith(*flat, 10)[1].points[0].x + FrameWith(*flat, 10)[1].points[1].x) / 2.0f, 1795.0f, 1.0f);
    EXPECT_EQ(FrameWith(*flat, 11)[1].colours[0], 0xFFFF0000u);
}

TEST_F(BudgetInfoTest, LabelsShowTheRemainderOfATotal) {
    CBudgetInfo::CInfo* info = budgets.AddBudget("memory", 0, 500, 1000);
    // With a total set, the label shows total minus value: 1000 - 300 = 700.
    info->total = 1000;
    FrameWith(*info, 300);
    const auto texts = recorder.CallsOf(Op::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "memory");
    EXPECT_EQ(texts[1].text, "700");
    EXPECT_EQ(texts[2].colours[0], 0xFFFFFFFFu) << "no peak yet: white";
    EXPECT_LT(texts[2].points[0].x, 1680.0f) << "the peak left of the gauge";
    info->showAverage = true;
    FrameWith(*info, 300, 0.06f);
    const auto withAverage = recorder.CallsOf(Op::Text);
    ASSERT_EQ(withAverage.size(), 4u);
    EXPECT_EQ(withAverage[1].text.substr(0, 1), "/");
}

TEST_F(BudgetInfoTest, TheHistoryKeepsAboutTwoSecondsAndFades) {
    CBudgetInfo::CInfo* info = budgets.AddBudget("frame", 0, 50, 100);
    FrameWith(*info, 10, 0.06f);
    EXPECT_EQ(info->history.Count(), 2u) << "the first sample also leaves key 0";
    // Together with the first one, 101 frames of 0.06 s span about 6 seconds, so a count of 41
    // means that old records were dropped.
    for (int i = 0; i < 100; ++i) FrameWith(*info, i % 100, 0.06f);
    EXPECT_EQ(info->history.Count(), 41u);
    const auto rects = FrameWith(*info, 10, 0.0f);
    // The 41 history bars come first, oldest to newest, then the background and the indicator. The
    // zero-time frame added no record.
    ASSERT_EQ(rects.size(), 41u + 2u);
    EXPECT_EQ(rects[40].colours[0] >> 24, 170u) << "the newest two-thirds opaque";
    // Opacity grows evenly along the bars: bar n of 41 gets 255 x n / 61.5, so 4 for the oldest
    // and 170 for the newest.
    EXPECT_EQ(rects[0].colours[0] >> 24, uint32_t(std::lround(255.0 / (41 * 1.5))));
    // The peak of the records, in its colour.
    const auto texts = recorder.CallsOf(Op::Text);
    EXPECT_EQ(texts.back().text, "99");
    EXPECT_EQ(texts.back().colours[0], 0xFFF5FF00u) << "99: (0.98 - 0.5) x 2 of red";

    d_budgets_history.SetInt(0);
    EXPECT_EQ(FrameWith(*info, 10, 0.0f).size(), 2u) << "history hidden, the gauge drawn";
}

TEST_F(BudgetInfoTest, TheSwitchesStopEverything) {
    CBudgetInfo::CInfo* info = budgets.AddBudget("frame", 0, 50, 100);
    info->clearEachFrame = true;
    budgets.AddToBudget("frame", 30);
    budgets.BeginFrame();
    EXPECT_EQ(info->value, 30);
    EXPECT_EQ(info->current, 0);
    d_budgets.SetInt(0);
    budgets.AddToBudget("frame", 5);
    budgets.BeginFrame();
    // A roll-over would have replaced 30 with 5, or with 0 had the addition been ignored.
    EXPECT_EQ(info->value, 30) << "no roll-over";
    recorder.Clear();
    budgets.Draw(0.1f);
    EXPECT_TRUE(recorder.calls.empty());
    d_budgets.SetInt(1);
    budgets.enabled = false;
    budgets.Draw(0.1f);
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace BudgetInfoTestLocal
