// Tests of the colour curve and the indicator strip: evaluation, splitting HDR colours, adding keys by double
// click, sorting at draw, bands and labels, picking and deleting, the dialogs' answers, and the indicator
// strip's presses, double clicks and read-only answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIInput.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlColorCurve.h"
#include "ui/controls/UIDialog.h"
#include "ui/controls/UIDialogColor.h"
#include "ui/controls/UIDialogValue.h"

namespace UIControlColorCurveTestLocal {

using EOp = CDraw2DRecorder::EOp;
using CKey = CUIControlColorCurve::CControlPoint;

// Drawn at (0, 0) 212 x 60 with handle 8, band 12 and inset 6: strips 200 wide from x 6, each
// g = (60 - 24 - 4) / 2 = 16 tall; the alpha strip's top at 13, the colour strip's at 31.
class UIControlColorCurveTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        curve = Add(new CUIControlColorCurve());
    }
    void TearDown() override {
        curve.Release();
        UIControlsFixture::TearDown();
    }
    void DrawCurve() {
        recorder.Clear();
        curve->Draw(0.0f, 0.0f, 212.0f, 60.0f, nullptr);
    }
    void DoubleClick(float x, float y) {
        PointerAt(x, y);
        curve->OnKey(kUIKeyMouseDoubleClick, true);
    }
    static float StripX(float t) { return 6.0f + 200.0f * t; }
    // A press on a key's handle as last drawn.
    bool PressHandle(const CKey& key) {
        PointerAt(key.hitOrigin.x + key.hitExtent.x / 2.0f, key.hitOrigin.y + key.hitExtent.y / 2.0f);
        return curve->OnMouseButton({}, true);
    }

    Ptr<CUIControlColorCurve> curve;
};

TEST_F(UIControlColorCurveTest, Evaluate) {
    CUIControlColorCurve::TPoints keys;
    auto v = CUIControlColorCurve::Evaluate(keys, 0.5f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 1.0f);
    curve->AddKey(0, 0.2f, {0.0f, 0.5f, 1.0f});
    EXPECT_EQ(CUIControlColorCurve::Evaluate(curve->colourKeys, 0.9f).y, 0.5f);
    curve->AddKey(0, 0.6f, {1.0f, 0.5f, 0.0f});
    struct Case {
        float t, r;
    } cases[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.4f, 0.5f}, {0.6f, 1.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CUIControlColorCurve::Evaluate(curve->colourKeys, c.t).x, c.r) << c.t;
    }
    // Two keys at one place give the left one's value.
    curve->colourKeys.Clear();
    curve->AddKey(0, 0.0f, {0.0f, 0.0f, 0.0f});
    curve->AddKey(0, 0.5f, {0.25f, 0.0f, 0.0f});
    curve->AddKey(0, 0.5f, {0.75f, 0.0f, 0.0f});
    curve->AddKey(0, 1.0f, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(CUIControlColorCurve::Evaluate(curve->colourKeys, 0.5f).x, 0.25f);
}

TEST_F(UIControlColorCurveTest, FromVec4SplitsTheIntensity) {
    ColorWithIntensity c = ColorWithIntensity::FromVec4({2.0f, 1.0f, 0.5f, 0.5f});
    EXPECT_EQ(c.intensity, 2.0f);
    EXPECT_EQ(c.colour, 0x80FF8040u);
    c = ColorWithIntensity::FromVec4({0.5f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(c.intensity, 1.0f);
    // 0.5 x 255 = 127.5 rounds to the even 128.
    EXPECT_EQ(c.colour, 0xFF8000FFu);
}

TEST_F(UIControlColorCurveTest, DoubleClicksAddKeysThatKeepTheGradient) {
    DrawCurve();
    DoubleClick(StripX(0.5f), 20.0f);
    ASSERT_EQ(curve->alphaKeys.Count(), 1u);
    EXPECT_EQ(curve->alphaKeys[0]->value.x, 1.0f);
    EXPECT_EQ(curve->alphaKeys[0]->kind, 1);
    DoubleClick(StripX(0.5f), 40.0f);
    ASSERT_EQ(curve->colourKeys.Count(), 1u);
    EXPECT_EQ(curve->colourKeys[0]->value.y, 1.0f);
    EXPECT_TRUE(curve->changed);

    // Between two keys the new key takes the interpolated value; added left it stays last until drawn.
    curve->colourKeys[0]->value = {1.0f, 0.0f, 0.0f};
    curve->AddKey(0, 1.0f, {0.0f, 0.0f, 1.0f});
    DoubleClick(StripX(0.75f), 40.0f);
    EXPECT_FLOAT_EQ(curve->colourKeys[2]->value.x, 0.5f);
    EXPECT_FLOAT_EQ(curve->colourKeys[2]->value.z, 0.5f);
    DoubleClick(StripX(0.1f), 40.0f);
    EXPECT_FLOAT_EQ(curve->colourKeys[3]->position, 0.1f / 1.0f);
    DrawCurve();
    EXPECT_FLOAT_EQ(curve->colourKeys[0]->position, 0.1f);
    EXPECT_FLOAT_EQ(curve->colourKeys[3]->position, 1.0f);

    // Outside the strips and away from a picked handle nothing happens.
    const uint32_t count = curve->colourKeys.Count();
    DoubleClick(StripX(0.5f), 2.0f);
    DoubleClick(1.0f, 40.0f);
    EXPECT_EQ(curve->colourKeys.Count(), count);
    EXPECT_EQ(curve->alphaKeys.Count(), 1u);
}

TEST_F(UIControlColorCurveTest, BandsHandlesAndLabelsAsDrawn) {
    // A key at 0 has no band before it; the strip past the last key takes its colour.
    curve->AddKey(0, 0.0f, {1.0f, 0.0f, 0.0f});
    curve->AddKey(0, 0.5f, {0.0f, 2.0f, 0.0f});
    DrawCurve();
    const auto bands = recorder.CallsOf(EOp::GradientRect);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].points[0].x, 6.0f);
    EXPECT_EQ(bands[0].points[1].x, 106.0f);
    EXPECT_EQ(bands[0].colours[0], 0xFFFF0000u);
    EXPECT_EQ(bands[0].colours[1], 0xFF00FF00u);
    // Handles fill their squares; the last rectangle is the rest of the strip in the last colour.
    const auto rects = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[2].points[0].x, 106.0f);
    EXPECT_EQ(rects[2].points[1].x, 206.0f);
    EXPECT_EQ(rects[2].colours[0], 0xFF00FF00u);
    // Colour handles point up: the hit rectangle runs upwards from the square's bottom.
    EXPECT_EQ(curve->colourKeys[1]->hitExtent.x, 8.0f);
    EXPECT_EQ(curve->colourKeys[1]->hitExtent.y, -8.0f);
    EXPECT_EQ(curve->colourKeys[1]->hitOrigin.y, 31.0f + 16.0f + 1.0f + 12.0f);
    // "HDR" over the key above 1 only.
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "HDR");
    EXPECT_EQ(recorder.CallsOf(EOp::Polyline).size(), 2u);
    EXPECT_EQ(recorder.CallsOf(EOp::RectOutline).size(), 2u);
}

TEST_F(UIControlColorCurveTest, PickDragAndDelete) {
    Ptr<CKey> alpha = curve->AddKey(1, 0.25f, {0.5f, 0.0f, 0.0f});
    Ptr<CKey> colour = curve->AddKey(0, 0.5f, {1.0f, 1.0f, 1.0f});
    DrawCurve();
    EXPECT_TRUE(PressHandle(*colour));
    EXPECT_EQ(curve->selectedId, colour->id);
    EXPECT_TRUE(curve->dragging);
    // Dragging 20 units right moves a tenth of the strip.
    GetInputManager().m_keyStates[kUIKeyMouseLeft].held = true;
    PointerAt(StripX(0.5f) + 20.0f, 50.0f);
    curve->OnMouseMove({}, {});
    EXPECT_NEAR(colour->position, 0.6f, 1e-5f);
    EXPECT_TRUE(curve->changed);
    GetInputManager().m_keyStates[kUIKeyMouseLeft].held = false;
    curve->OnMouseMove({}, {});
    EXPECT_FALSE(curve->dragging);

    // A press that hits nothing drops the pick; Delete then changes nothing.
    curve->changed = false;
    PointerAt(2.0f, 2.0f);
    EXPECT_FALSE(curve->OnMouseButton({}, true));
    EXPECT_EQ(curve->selectedId, -1);
    curve->OnKey(141, true);
    EXPECT_FALSE(curve->changed);
    EXPECT_EQ(curve->alphaKeys.Count(), 1u);

    // Delete of a picked key clears the pick even when the key already left its list.
    DrawCurve();
    EXPECT_TRUE(PressHandle(*alpha));
    curve->alphaKeys.Clear();
    curve->OnKey(141, true);
    EXPECT_FALSE(curve->selectedPoint);
    EXPECT_EQ(curve->selectedId, -1);
    EXPECT_TRUE(curve->changed);
}

TEST_F(UIControlColorCurveTest, DialogsOpenOnThePickedHandleAndWriteTheirAnswers) {
    Ptr<CKey> colour = curve->AddKey(0, 0.5f, {2.0f, 1.0f, 0.0f});
    DrawCurve();
    PressHandle(*colour);
    const int open = CUIDialog::s_nOpenDialogs;
    PointerAt(colour->hitOrigin.x + 4.0f, colour->hitOrigin.y - 4.0f);
    EXPECT_TRUE(curve->OnKey(kUIKeyMouseDoubleClick, true));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, open + 1);

    // The live answer writes the colour times the intensity; the final one drops the pick.
    ColorWithIntensity answer{0xFF804000u, 2.0f};
    curve->OnColorChanged(0, &answer);
    EXPECT_NEAR(colour->value.x, 128.0f * 2.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(colour->value.y, 64.0f * 2.0f / 255.0f, 1e-5f);
    curve->OnColorChosen(0, &answer);
    EXPECT_FALSE(curve->selectedPoint);
    EXPECT_EQ(curve->selectedId, colour->id);
    // An alpha key's value comes from the edit control; colour answers leave it alone.
    Ptr<CKey> alpha = curve->AddKey(1, 0.5f, {0.5f, 0.0f, 0.0f});
    curve->selectedPoint = alpha;
    curve->OnColorChanged(0, &answer);
    EXPECT_EQ(alpha->value.x, 0.5f);
    Ptr<CUIControlCheckBox> edit(new CUIControlCheckBox(true));
    curve->OnValueChanged(0, Ptr<CUIControl>(edit.Get()));
    EXPECT_EQ(alpha->value.x, 1.0f);
    curve->OnValueAccepted(0, Ptr<CUIControl>(edit.Get()));
    EXPECT_FALSE(curve->selectedPoint);

    // The alpha key's double click opens the value dialog.
    DrawCurve();
    PressHandle(*curve->alphaKeys[0]);
    PointerAt(alpha->hitOrigin.x + 4.0f, alpha->hitOrigin.y + 4.0f);
    EXPECT_TRUE(curve->OnKey(kUIKeyMouseDoubleClick, true));
    EXPECT_EQ(CUIDialog::s_nOpenDialogs, open + 2);
}

class UIControlIndicatorsTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        strip = Add(new CUIControlIndicators());
        strip->AddObserver(&log);
    }
    void TearDown() override {
        strip->RemoveObserver(&log);
        strip.Release();
        UIControlsFixture::TearDown();
    }
    void DrawStrip() {
        recorder.Clear();
        strip->Draw(0.0f, 0.0f, 212.0f, 12.0f, nullptr);
    }
    int Commits() const {
        int n = 0;
        for (const std::string& e : log.events) {
            n += e.rfind("changed", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    Ptr<CUIControlIndicators> strip;
};

TEST_F(UIControlIndicatorsTest, SelectedPointDrawnLastAndPressesCommit) {
    auto a = strip->AddPoint(0.25f);
    auto b = strip->AddPoint(0.75f);
    b->colour = 0xFF00FF00u;
    EXPECT_EQ(b->id, a->id + 1);
    DrawStrip();
    PointerAt(a->hitOrigin.x + 4.0f, 4.0f);
    EXPECT_TRUE(strip->OnMouseButton({}, true));
    EXPECT_EQ(strip->selectedId, a->id);
    EXPECT_EQ(Commits(), 1);
    DrawStrip();
    const auto outlines = recorder.CallsOf(EOp::Polyline);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[1].colours[0], a->colour);       // on top
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).size(), 1u);  // only the selected square is filled

    // A press on nothing still answers true and commits because a point was selected.
    PointerAt(1.0f, 30.0f);
    EXPECT_TRUE(strip->OnMouseButton({}, true));
    EXPECT_EQ(strip->selectedId, -1);
    EXPECT_EQ(Commits(), 2);
    EXPECT_TRUE(strip->OnMouseButton({}, true));
    EXPECT_EQ(Commits(), 2);
}

TEST_F(UIControlIndicatorsTest, DoubleClickAddsAWhitePointAndReadOnlyIgnoresInput) {
    DrawStrip();
    PointerAt(6.0f + 50.0f, 5.0f);
    EXPECT_FALSE(strip->OnKey(kUIKeyMouseDoubleClick, true));
    ASSERT_EQ(strip->points.Count(), 1u);
    EXPECT_EQ(strip->points[0]->colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(strip->points[0]->position, 0.25f);
    EXPECT_EQ(strip->selectedPoint, strip->points[0]);
    EXPECT_TRUE(strip->changed);
    EXPECT_EQ(Commits(), 1);

    strip->SetReadOnly(true);
    EXPECT_TRUE(strip->OnKey(kUIKeyMouseDoubleClick, true));
    EXPECT_TRUE(strip->OnMouseButton({}, true));
    EXPECT_EQ(strip->points.Count(), 1u);
    EXPECT_EQ(strip->selectedPoint, strip->points[0]);
}

}  // namespace UIControlColorCurveTestLocal
