// Tests of the graph canvas: default tangents, adding points by double click (edges, snap, order, between
// neighbours, switching segments), keys, selection by press and rubber band, drags of points and handles,
// the drawn curve, and a canvas without a plot area.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "UIControlsTestSupport.h"
#include "app/InputManager.h"
#include "ui/UIInput.h"
#include "ui/controls/UIControlGraphCanvas.h"

namespace UIControlGraphCanvasTestLocal {

using EOp = CDraw2DRecorder::EOp;

constexpr int kCtrl = 137;
constexpr int kLeftShift = 138;
constexpr int kRightShift = 139;

class CCountingCanvas : public CUIControlGraphCanvas {
public:
    void OnPointsChanged() override { ++changes; }
    int changes = 0;
};

// Drawn at (0, 0) 112 x 112 with margin 6: the plot is 100 x 100 at (6, 6).
class UIControlGraphCanvasTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        canvas = Ptr<CCountingCanvas>(new CCountingCanvas());
    }
    void TearDown() override {
        for (int key : {kCtrl, kLeftShift, kRightShift}) {
            GetInputManager().m_keyStates[key].held = false;
        }
        canvas.Release();
        UIControlsFixture::TearDown();
    }
    void DrawCanvas(float size = 112.0f) {
        recorder.Clear();
        canvas->Draw(0.0f, 0.0f, size, size, nullptr);
    }
    static void Hold(int key, bool held) { GetInputManager().m_keyStates[key].held = held; }
    // A double click at a normalised plot position.
    void DoubleClickAt(float nx, float ny) {
        PointerAt(6.0f + 100.0f * nx, 6.0f + 100.0f * (1.0f - ny));
        canvas->OnKey(kUIKeyMouseDoubleClick, true);
    }
    void AddPoints(std::vector<Vec2> positions) {
        for (Vec2 p : positions) {
            CUIGraphPoint point;
            point.position = p;
            canvas->points.Add(point);
        }
        DrawCanvas();
    }
    std::vector<float> Xs() const {
        std::vector<float> xs;
        for (uint32_t i = 0; i < canvas->points.Count(); ++i) {
            xs.push_back(canvas->points[i].position.x);
        }
        return xs;
    }
    // The control-relative position of a point's square centre.
    Vec2 Square(int i) const {
        const CUIGraphPoint& p = canvas->points[uint32_t(i)];
        return {6.0f + p.screenOffset.x, 6.0f + p.screenOffset.y};
    }

    Ptr<CCountingCanvas> canvas;
};

TEST_F(UIControlGraphCanvasTest, DefaultTangents) {
    AddPoints({{0.5f, 0.5f}});
    canvas->SetDefaultTangents(0);
    EXPECT_EQ(canvas->points[0].inTangent.x, -0.05f);
    EXPECT_EQ(canvas->points[0].outTangent.x, 0.05f);
    EXPECT_EQ(canvas->points[0].outTangent.y, 0.0f);

    // Two points at one place: the direction falls back to +x.
    canvas->points.Clear();
    AddPoints({{0.5f, 0.5f}, {0.5f, 0.5f}});
    canvas->SetDefaultTangents(0);
    EXPECT_FLOAT_EQ(canvas->points[0].outTangent.x, 0.1f);
    EXPECT_EQ(canvas->points[0].outTangent.y, 0.0f);

    // Middle point: each tangent towards its neighbour, 0.1 long; the handle is a third of it on screen.
    canvas->points.Clear();
    AddPoints({{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}});
    canvas->SetDefaultTangents(1);
    EXPECT_FLOAT_EQ(canvas->points[1].inTangent.x, -0.1f);
    EXPECT_FLOAT_EQ(canvas->points[1].outTangent.y, 0.1f);
    EXPECT_NEAR(canvas->points[1].outHandleOffset.y, -100.0f * 0.1f / 3.0f, 1e-4f);
}

TEST_F(UIControlGraphCanvasTest, DoubleClickAdds) {
    DrawCanvas();
    // Outside the plot nothing; on its edges at 0 and 1.
    PointerAt(2.0f, 50.0f);
    canvas->OnKey(kUIKeyMouseDoubleClick, true);
    EXPECT_EQ(canvas->points.Count(), 0u);
    EXPECT_EQ(canvas->changes, 0);
    DoubleClickAt(0.0f, 1.0f);
    ASSERT_EQ(canvas->points.Count(), 1u);
    EXPECT_EQ(canvas->points[0].position.x, 0.0f);
    EXPECT_EQ(canvas->points[0].position.y, 1.0f);
    EXPECT_EQ(canvas->points[0].tag, -1.0f);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{0});
    EXPECT_EQ(canvas->changes, 1);

    // Snap 0.25 puts 0.3 on 0.25.
    canvas->snapStep = 0.25f;
    DoubleClickAt(0.3f, 0.6f);
    EXPECT_EQ(canvas->points[1].position.x, 0.25f);
    EXPECT_EQ(canvas->points[1].position.y, 0.5f);

    // Kept sorted: inserted before the first larger x.
    canvas->snapStep = 0.0f;
    canvas->keepSorted = true;
    DoubleClickAt(0.1f, 0.5f);
    EXPECT_EQ(canvas->points.Count(), 3u);
    EXPECT_NEAR(canvas->points[1].position.x, 0.1f, 1e-5f);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{1});
}

TEST_F(UIControlGraphCanvasTest, BothShiftsInsertBetweenNeighboursAndCtrlSwitchesSegments) {
    AddPoints({{0.0f, 0.5f}, {0.2f, 0.5f}, {0.8f, 0.5f}});
    Hold(kLeftShift, true);
    DoubleClickAt(0.5f, 0.9f);  // far above the pair's screen band: appended
    EXPECT_EQ(canvas->points.Count(), 4u);
    EXPECT_NEAR(canvas->points[3].position.x, 0.5f, 1e-5f);
    canvas->points.RemoveAtSwap(3);
    Hold(kRightShift, true);
    DoubleClickAt(0.5f, 0.51f);
    ASSERT_EQ(canvas->points.Count(), 4u);
    EXPECT_NEAR(canvas->points[2].position.x, 0.5f, 1e-5f);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{2});
    Hold(kLeftShift, false);
    Hold(kRightShift, false);

    // With tangent editing a double click on a point needs Ctrl, and then makes its segment curved.
    canvas->tangentEditing = true;
    DrawCanvas();
    const int before = canvas->changes;
    PointerAt(Square(0).x, Square(0).y);
    EXPECT_FALSE(canvas->OnKey(kUIKeyMouseDoubleClick, true));
    Hold(kCtrl, true);
    EXPECT_TRUE(canvas->OnKey(kUIKeyMouseDoubleClick, true));
    EXPECT_TRUE(canvas->points[0].smooth);
    EXPECT_FLOAT_EQ(canvas->points[0].outTangent.x, 0.1f);
    EXPECT_FLOAT_EQ(canvas->points[1].inTangent.x, -0.1f);
    canvas->OnKey(kUIKeyMouseDoubleClick, true);
    EXPECT_FALSE(canvas->points[0].smooth);
    EXPECT_EQ(canvas->changes, before + 2);
}

TEST_F(UIControlGraphCanvasTest, KeysSelectMoveAndDelete) {
    AddPoints({{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}, {0.75f, 0.0f}, {1.0f, 0.0f}});
    // Left and right walk the selection with wrap-around and change no point.
    canvas->OnKey(134, true);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{4});
    canvas->OnKey(135, true);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{0});
    canvas->OnKey(134, true);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{4});
    EXPECT_EQ(canvas->changes, 0);

    // Ctrl+arrows move by 5 / width (112 here).
    Hold(kCtrl, true);
    canvas->OnKey(132, true);
    EXPECT_FLOAT_EQ(canvas->points[4].position.y, 5.0f / 112.0f);
    EXPECT_EQ(canvas->changes, 1);
    Hold(kCtrl, false);

    canvas->selection = {1, 3};
    canvas->OnKey(141, true);
    EXPECT_EQ(Xs(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(canvas->selection.empty());
    EXPECT_EQ(canvas->changes, 2);
}

TEST_F(UIControlGraphCanvasTest, PressesAndRubberBandSelect) {
    AddPoints({{0.1f, 0.5f}, {0.2f, 0.5f}, {0.9f, 0.5f}});
    EXPECT_TRUE(canvas->OnMouseButton(Square(0), true));
    EXPECT_EQ(canvas->dragState, 0);
    EXPECT_EQ(canvas->selection, std::set<int32_t>{0});
    Hold(kLeftShift, true);
    canvas->OnMouseButton(Square(2), true);
    EXPECT_EQ(canvas->selection, (std::set<int32_t>{0, 2}));
    Hold(kLeftShift, false);
    EXPECT_FALSE(canvas->OnMouseButton(Square(2), false));
    EXPECT_EQ(canvas->dragState, -1);

    // Empty space starts a band; it takes a new set only when the count differs.
    EXPECT_FALSE(canvas->OnMouseButton({6.0f, 6.0f}, true));
    EXPECT_EQ(canvas->dragState, -2);
    EXPECT_TRUE(canvas->selection.empty());
    canvas->OnMouseMove({6.0f + 15.0f, 60.0f}, {});
    EXPECT_EQ(canvas->selection, std::set<int32_t>{0});
    // The band moved to enclose point 1 instead: still one point, so the selection stays {0}.
    canvas->OnMouseButton({6.0f + 15.0f, 6.0f}, true);
    canvas->selection = {0};
    canvas->OnMouseMove({6.0f + 25.0f, 60.0f}, {});
    EXPECT_EQ(canvas->selection, std::set<int32_t>{0});
    canvas->OnMouseMove({6.0f + 95.0f, 60.0f}, {});
    EXPECT_EQ(canvas->selection, (std::set<int32_t>{1, 2}));
    DrawCanvas();
    EXPECT_TRUE(recorder.CallsOf(EOp::RectOutline).back().colours[0] == 0xFFFFFFFFu);
    EXPECT_EQ(canvas->changes, 0);
}

TEST_F(UIControlGraphCanvasTest, DragsHonourSnapLocksAndLinkedTangents) {
    AddPoints({{0.2f, 0.2f}, {0.6f, 0.6f}});
    canvas->points[0].yLocked = true;
    canvas->snapStep = 0.1f;
    canvas->OnMouseButton(Square(0), true);
    // 33 units right and 40 up of the square's centre.
    canvas->OnMouseMove({Square(0).x + 33.0f, Square(0).y - 40.0f}, {});
    EXPECT_FLOAT_EQ(canvas->points[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ(canvas->points[0].position.y, 0.2f);
    EXPECT_EQ(canvas->changes, 1);

    // A handle drag sets the tangent from the pointer and mirrors the other when linked.
    canvas->snapStep = 0.0f;
    canvas->points[1].smooth = true;
    canvas->points.Add(CUIGraphPoint{});
    canvas->points[2].position = {1.0f, 1.0f};
    canvas->points[1].outTangent = {0.3f, 0.3f};  // its handle 10 units off, clear of the square
    canvas->points[1].linkedTangents = true;
    DrawCanvas();
    const CUIGraphPoint& p = canvas->points[1];
    const Vec2 handle{Square(1).x + p.outHandleOffset.x, Square(1).y + p.outHandleOffset.y};
    EXPECT_TRUE(canvas->OnMouseButton(handle, true));
    EXPECT_EQ(canvas->grabbedPart, 1.0f);
    canvas->OnMouseMove({Square(1).x + 10.0f, Square(1).y}, {});
    EXPECT_NEAR(canvas->points[1].outTangent.x, 0.3f, 1e-5f);
    EXPECT_NEAR(canvas->points[1].outTangent.y, 0.0f, 1e-5f);
    EXPECT_NEAR(canvas->points[1].inTangent.x, -0.3f, 1e-5f);
    EXPECT_NEAR(canvas->points[1].inHandleOffset.x, -10.0f, 1e-4f);
}

TEST_F(UIControlGraphCanvasTest, CurveStripsAndBreaks) {
    AddPoints({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}});
    DrawCanvas();
    auto strips = recorder.CallsOf(EOp::LineStrip);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].points.size(), 3u);

    canvas->points[0].smooth = true;
    canvas->SetDefaultTangents(0);
    DrawCanvas();
    strips = recorder.CallsOf(EOp::LineStrip);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].points.size(), 41u + 1u + 1u + 1u);

    // A smooth point with a break draws nothing to its successor: the first strip ends where it was.
    canvas->points[1].smooth = true;
    canvas->points[1].breakHere = true;
    DrawCanvas();
    strips = recorder.CallsOf(EOp::LineStrip);
    // (The last point alone is a strip of one, which draws nothing.)
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].points.size(), 42u);
    // Index labels, one per point.
    EXPECT_EQ(recorder.CallsOf(EOp::Text).size(), 3u);
}

TEST_F(UIControlGraphCanvasTest, NoPlotAreaChangesNoPoint) {
    AddPoints({{0.5f, 0.5f}});
    DrawCanvas(12.0f);  // margins eat the whole size
    canvas->selection = {0};
    canvas->OnMouseButton({6.0f, 6.0f}, true);
    canvas->OnMouseMove({20.0f, 20.0f}, {});
    PointerAt(6.0f, 6.0f);
    canvas->OnKey(kUIKeyMouseDoubleClick, true);
    Hold(kCtrl, true);
    canvas->OnKey(135, true);
    EXPECT_EQ(canvas->points.Count(), 1u);
    EXPECT_EQ(canvas->points[0].position.x, 0.5f);
    EXPECT_EQ(canvas->points[0].position.y, 0.5f);
    EXPECT_EQ(canvas->changes, 0);

    canvas->tangentDivisor = 0.0f;
    DrawCanvas();
    EXPECT_EQ(canvas->points[0].outHandleOffset.x, 0.0f);
    DoubleClickAt(0.2f, 0.2f);
    EXPECT_EQ(canvas->points.Count(), 1u);
}

TEST_F(UIControlGraphCanvasTest, LayoutFromTheRequestOrTheFont) {
    canvas->UpdateLayout();
    EXPECT_EQ(canvas->preferredSize.x, 12 * 16.0f);
    EXPECT_EQ(canvas->minimumSize.y, 6 * 16.0f);
    Ptr<CUIControlGraphCanvas> sized(new CUIControlGraphCanvas({80.0f, 50.0f}));
    sized->UpdateLayout();
    EXPECT_EQ(sized->preferredSize.x, 80.0f);
    EXPECT_EQ(sized->minimumSize.y, 50.0f);
    sized->SetReadOnly(true);
    EXPECT_FALSE(sized->CanFocus());
}

}  // namespace UIControlGraphCanvasTestLocal
