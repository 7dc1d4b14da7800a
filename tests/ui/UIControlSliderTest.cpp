// Tests of the slider: arrow steps continuous and stepped, the clamp at the ends, track presses that jump and
// then drag, knob drags, the pull-in of an outside value, and read-only and inert sliders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "app/InputManager.h"
#include "ui/controls/UIControlSlider.h"

namespace UIControlSliderTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Font "generic": line height 16, so the knob is 2 x 4.8 wide and the band 16 high.
class UIControlSliderTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void TearDown() override {
        // Key state 138 stands for shift in these tests. The input manager is global, so a held
        // state left behind would reach later tests.
        GetInputManager().m_keyStates[138].held = false;
        // Contents are emptied while the list still holds the sliders, before it is cleared and
        // the base fixture goes.
        for (Ptr<CUIControlSlider>& s : sliders) {
            s->ClearContent();
        }
        sliders.clear();
        UIControlsFixture::TearDown();
    }
    Ptr<CUIControlSlider> Make(float v, float lo, float hi) {
        Ptr<CUIControlSlider> slider = Add(new CUIControlSlider(v, lo, hi));
        slider->AddObserver(&log);
        sliders.push_back(slider);
        return slider;
    }
    // Counts only the sliders' own change events and then empties the whole log, so each call
    // covers the time since the last one. A call whose result is ignored just discards what came
    // before.
    int Changes() {
        int n = 0;
        for (const std::string& e : log.events) {
            n += e == "changed:controlSlider" ? 1 : 0;
        }
        log.events.clear();
        return n;
    }
    // The x inside the item where a value lies on the track.
    static float XOf(const CUIControlSlider& s, float v) {
        // On a range of 0 to 1, 0.25 lies a quarter of the track right of the knob's leftmost
        // centre. The slider must have been drawn, for its track length, and its range must not be
        // empty, as the range is the divisor.
        return s.knobHalfWidth + (v - s.minValue) * s.trackLength / (s.maxValue - s.minValue);
    }
    // Half of the 16 units of the band, so the point lies in its middle.
    static float BandY(const CUIControlSlider& s) { return s.trackTop + 8.0f; }

    std::vector<Ptr<CUIControlSlider>> sliders;
};

TEST_F(UIControlSliderTest, ArrowKeysStepAndClamp) {
    // The expected number of events tells the outcomes apart: 2 when the key changed the value, 1
    // when it was already at the end.
    struct Case {
        float start, step;
        bool shift;
        int key;
        float want;
        int changes;
    };
    // With a step of zero or less a key moves by 0.05, or by 0.01 with shift. With a step of 0.05
    // the result lands on a multiple of it: from 0.33 up to 0.40, down to 0.30, and with shift up
    // to 0.60, so here shift goes further, not finer. 0.98 plus 0.05 is held at 1.
    const Case cases[] = {
        {0.5f, -1.0f, false, 135, 0.55f, 2},  {0.5f, -1.0f, true, 135, 0.51f, 2},  {0.5f, -1.0f, false, 134, 0.45f, 2},
        {1.0f, -1.0f, false, 135, 1.0f, 1},   {0.98f, -1.0f, false, 135, 1.0f, 2}, {0.0f, -1.0f, true, 134, 0.0f, 1},
        {0.33f, 0.05f, false, 135, 0.40f, 2}, {0.33f, 0.05f, true, 135, 0.60f, 2}, {0.33f, 0.05f, false, 134, 0.30f, 2},
        {0.5f, 0.0f, false, 135, 0.55f, 2},
    };
    Ptr<CUIControlSlider> slider = Make(0.0f, 0.0f, 1.0f);
    Frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " step " + std::to_string(c.step) + " key " + std::to_string(c.key));
        slider->step = c.step;
        slider->SetFloat(c.start);
        // Discards what setting the start value reported, so that only the key's events are
        // counted.
        Changes();
        GetInputManager().m_keyStates[138].held = c.shift;
        EXPECT_TRUE(slider->OnKey(c.key, true));
        EXPECT_TRUE(slider->OnKey(c.key, false));
        GetInputManager().m_keyStates[138].held = false;
        EXPECT_NEAR(slider->GetValueAsFloat(), c.want, 1e-5f);
        EXPECT_EQ(Changes(), c.changes);
    }
    EXPECT_TRUE(slider->OnKey(132, true)) << "other keys are consumed too";
}

TEST_F(UIControlSliderTest, TrackPressJumpsThenDrags) {
    Ptr<CUIControlSlider> slider = Make(0.0f, 0.0f, 1.0f);
    float bound = 0.0f;
    slider->BindValue(&bound);
    Frame();
    // On a track of length zero XOf would give the same x for every value, and the presses below
    // would test nothing.
    ASSERT_GT(slider->trackLength, 0.0f);
    EXPECT_FLOAT_EQ(slider->knobPos, slider->knobHalfWidth);
    // One unit above the band the press is consumed but does not move the knob.
    EXPECT_TRUE(slider->OnMouseButton({XOf(*slider, 0.5f), slider->trackTop - 1.0f}, true));
    EXPECT_EQ(bound, 0.0f) << "above the band";
    Changes();

    const float pressX = XOf(*slider, 0.5f);
    HoldLeft(true);
    EXPECT_TRUE(slider->OnMouseButton({pressX, BandY(*slider)}, true));
    EXPECT_NEAR(bound, 0.5f, 1e-5f);
    EXPECT_EQ(Changes(), 2) << "a changed value is told twice";
    EXPECT_TRUE(slider->jumped);
    // After a jump the drag has not begun yet; the next frame starts it, as checked below.
    EXPECT_FALSE(slider->dragging);
    bound = 0.9f;  // the outside value is not pulled while the drag runs
    Frame();
    EXPECT_TRUE(slider->dragging);
    // The drag takes its start from where the value lies when the frame runs, 0.9, and not from
    // where the mouse was pressed.
    EXPECT_FLOAT_EQ(slider->dragStart, XOf(*slider, 0.9f));
    bound = 0.5f;
    // Value and drag start are put back to the middle together, as a move works from dragStart and
    // the bound number alone would not reset it.
    slider->dragStart = XOf(*slider, 0.5f);
    Changes();
    // A quarter of the track added to the start at 0.5 gives 0.75.
    EXPECT_TRUE(slider->OnMouseMove({}, {slider->trackLength * 0.25f, 0.0f}));
    EXPECT_NEAR(bound, 0.75f, 1e-5f);
    // The same offset again leaves 0.75 in place: it is measured from the start of the drag, not
    // added to the last position. That makes 2 events for the first move and 1 for this.
    EXPECT_TRUE(slider->OnMouseMove({}, {slider->trackLength * 0.25f, 0.0f}));
    EXPECT_EQ(Changes(), 3) << "a changing move tells twice, a move without change once more";
    slider->OnMouseMove({}, {slider->trackLength * 5.0f, 0.0f});
    EXPECT_EQ(bound, 1.0f) << "a drag stops at the track's end";
    HoldLeft(false);
    EXPECT_FALSE(slider->OnMouseMove({}, {0.0f, 0.0f}));
    // The release ends the drag even though its point lies outside the band.
    slider->OnMouseButton({0.0f, 0.0f}, false);
    EXPECT_FALSE(slider->dragging);
    // Lets go of the local variable before it goes out of scope; TearDown still works on the
    // slider afterwards.
    slider->ClearBinding(false);
}

TEST_F(UIControlSliderTest, KnobPressStartsADragAtOnce) {
    Ptr<CUIControlSlider> slider = Make(0.25f, 0.0f, 1.0f);
    Frame();
    Changes();
    // Two units from the centre is still on the knob, which reaches 4.8 units to each side.
    EXPECT_TRUE(slider->OnMouseButton({slider->knobPos + 2.0f, BandY(*slider)}, true));
    EXPECT_TRUE(slider->dragging);
    EXPECT_FALSE(slider->jumped);
    EXPECT_EQ(Changes(), 0) << "a press on the knob changes nothing";
    EXPECT_FLOAT_EQ(slider->GetValueAsFloat(), 0.25f);
    HoldLeft(true);
    // A full track to the left from 0.25 would end below the range, so the value stops at 0.
    slider->OnMouseMove({}, {-slider->trackLength, 0.0f});
    EXPECT_EQ(slider->GetValueAsFloat(), 0.0f);
    HoldLeft(false);
}

TEST_F(UIControlSliderTest, OutsideValueIsPulledInAndCommitted) {
    Ptr<CUIControlSlider> slider = Make(0.0f, 10.0f, 20.0f);
    int32_t bound = 35;
    slider->BindValue(&bound);
    // Whatever creating and binding reported is dropped, leaving only the pull-in of the next
    // frame to be counted.
    Changes();
    Frame();
    // Drawing brings 35 down to the maximum of 20 and writes it back to the bound variable. The
    // second frame below finds nothing to correct and so reports nothing.
    EXPECT_EQ(bound, 20);
    EXPECT_EQ(Changes(), 1);
    EXPECT_FLOAT_EQ(slider->knobPos, slider->knobHalfWidth + slider->trackLength);
    Frame();
    EXPECT_EQ(Changes(), 0);
    slider->ClearBinding(false);
}

// NaN lies nowhere on the track: set directly or found in a bound float, it becomes the minimum.
TEST_F(UIControlSliderTest, NaNGivesTheMinimum) {
    Ptr<CUIControlSlider> slider = Make(15.0f, 10.0f, 20.0f);
    Frame();
    Changes();
    // Comparisons with NaN are false, so a clamp made only of less-than and greater-than tests can
    // let it through. The result here is the minimum, and true because 15 became 10.
    EXPECT_TRUE(slider->SetSliderValue(std::nanf("")));
    EXPECT_FLOAT_EQ(slider->GetValueAsFloat(), 10.0f);
    EXPECT_GT(Changes(), 0);
    EXPECT_FALSE(slider->SetSliderValue(std::nanf(""))) << "already at the minimum";
    EXPECT_EQ(Changes(), 0);

    // The same rule by the other way in: the bound number is already NaN, and the next frame
    // replaces it with the minimum and reports that once.
    float bound = std::nanf("");
    slider->BindValue(&bound);
    Changes();
    Frame();
    EXPECT_FLOAT_EQ(bound, 10.0f);
    EXPECT_FLOAT_EQ(slider->knobPos, slider->knobHalfWidth);
    EXPECT_EQ(Changes(), 1);
    slider->ClearBinding(false);
}

TEST_F(UIControlSliderTest, ReadOnlySliderIgnoresInput) {
    Ptr<CUIControlSlider> slider = Make(0.5f, 0.0f, 1.0f);
    Frame();
    slider->SetReadOnly(true);
    EXPECT_FALSE(slider->CanFocus());
    EXPECT_FALSE(slider->OnKey(135, true));
    // Unlike the key, a press on a read-only slider is consumed, but the value stays.
    EXPECT_TRUE(slider->OnMouseButton({XOf(*slider, 0.9f), BandY(*slider)}, true));
    HoldLeft(true);
    // Set by hand so that the move is tried with a drag under way; it is consumed and still
    // changes nothing.
    slider->dragging = true;
    EXPECT_TRUE(slider->OnMouseMove({}, {30.0f, 0.0f}));
    HoldLeft(false);
    EXPECT_FALSE(slider->SetSliderValue(0.2f));
    EXPECT_FLOAT_EQ(slider->GetValueAsFloat(), 0.5f);
    // The log is never cleared in this test, so not even the first frame or the switch to
    // read-only may have reported a change.
    EXPECT_TRUE(log.events.empty());
}

TEST_F(UIControlSliderTest, EmptyRangeOrTrackKeepsTheKnobLeftAndChangesNothing) {
    // Minimum and maximum are equal, so placing the knob by its share of the range would divide
    // zero by zero. The knob has to stay left, and no NaN may reach the drawn points.
    Ptr<CUIControlSlider> empty = Make(3.0f, 3.0f, 3.0f);
    Frame();
    EXPECT_FLOAT_EQ(empty->knobPos, empty->knobHalfWidth);
    for (const CDraw2DRecorder::CCall& call : recorder.CallsOf(EOp::Rect)) {
        for (const Vec2& p : call.points) {
            EXPECT_FALSE(std::isnan(p.x));
        }
    }
    log.events.clear();
    // Key, press and drag are each tried on the empty range; the value stays 3 and no change is
    // reported.
    empty->OnKey(135, true);
    empty->OnMouseButton({20.0f, BandY(*empty)}, true);
    HoldLeft(true);
    empty->OnMouseMove({}, {20.0f, 0.0f});
    HoldLeft(false);
    EXPECT_EQ(empty->GetValueAsFloat(), 3.0f);
    EXPECT_EQ(Changes(), 0);

    Ptr<CUIControlSlider> narrow = Make(0.5f, 0.0f, 1.0f);
    // Four units of width cannot hold a knob of 9.6.
    narrow->Draw(0.0f, 0.0f, 4.0f, 22.0f, nullptr);  // narrower than the knob: no track
    EXPECT_FLOAT_EQ(narrow->knobPos, narrow->knobHalfWidth);
    narrow->OnMouseButton({1.0f, BandY(*narrow)}, true);
    // The key changes nothing either: without a track 0.5 stays, although the range itself would
    // allow a step down to 0.45.
    narrow->OnKey(134, true);
    EXPECT_FLOAT_EQ(narrow->GetValueAsFloat(), 0.5f);
}

}  // namespace UIControlSliderTestLocal
