// Tests of the line edit with slider: the shared number by kind, the field's clamp moving the slider, the
// rebinding of both parts, read-only and tooltip passing, the parts' order, and the changes it passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UIControlLineEditWithSliderTestLocal {

// Every slider-and-field pair a test makes through Make is kept here until TearDown, so the tests
// themselves need no cleanup code.
class UIControlLineEditWithSliderTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void TearDown() override {
        // The contents are emptied while the list still holds the composites. After clear() there
        // would be nothing left to loop over, and the base fixture is torn down last.
        for (Ptr<CUIControlLineEditWithSlider>& c : composites) {
            c->ClearContent();
        }
        composites.clear();
        UIControlsFixture::TearDown();
    }
    // The log is attached only after construction, so whatever the constructor reports is not in
    // it. The composite also goes into the list that TearDown empties.
    Ptr<CUIControlLineEditWithSlider> Make(uint32_t kind, float initial, float lo, float hi, bool vertical = false) {
        Ptr<CUIControlLineEditWithSlider> c =
            Add(new CUIControlLineEditWithSlider(kind, initial, lo, hi, vertical, 4, -1));
        c->AddObserver(&log);
        composites.push_back(c);
        return c;
    }
    std::vector<Ptr<CUIControlLineEditWithSlider>> composites;
};

TEST_F(UIControlLineEditWithSliderTest, BothPartsShareTheNumberOfTheKind) {
    Ptr<CUIControlLineEditWithSlider> whole = Make(kUIValueInt, 2.9f, 0.0f, 10.0f);
    Ptr<CUIControlLineEditWithSlider> count = Make(kUIValueUInt, 7.8f, 0.0f, 10.0f);
    Ptr<CUIControlLineEditWithSlider> part = Make(kUIValueFloat, 0.25f, 0.0f, 1.0f);
    Ptr<CUIControlLineEditWithSlider> text = Make(kUIValueText, 0.5f, 0.0f, 1.0f);
    // The fraction is cut, not rounded: 2.9 becomes 2 here, and 7.8 becomes 7 for the unsigned
    // kind below.
    EXPECT_EQ(whole->GetValueAsInt(), 2);
    // Comparing addresses proves that the part works on the composite's own number. Equal values
    // alone would also pass with two separate copies.
    EXPECT_EQ(whole->field->value.intValue, &whole->value.ownInt);
    EXPECT_EQ(whole->slider->value.intValue, &whole->value.ownInt);
    EXPECT_EQ(count->GetValueAsUInt(), 7u);
    EXPECT_EQ(count->slider->value.uintValue, &count->value.ownUInt);
    EXPECT_EQ(part->field->value.floatValue, &part->value.ownFloat);
    EXPECT_FLOAT_EQ(part->GetValueAsFloat(), 0.25f);
    // Text: each part keeps its own storage.
    EXPECT_EQ(text->field->value.text, &text->field->value.ownText);
    EXPECT_EQ(text->slider->value.floatValue, &text->slider->value.ownFloat);
    // Pointers of kinds a part does not use stay null: the text field has no int pointer and its
    // slider, which works on a float, has no text pointer.
    EXPECT_EQ(text->field->value.intValue, nullptr);
    EXPECT_EQ(text->slider->value.text, nullptr);
    Frame();
    EXPECT_EQ(whole->field->GetValueText(), String("2"));
    EXPECT_EQ(whole->field->minValue, 0.0f);
    EXPECT_EQ(whole->field->maxValue, 10.0f);
    EXPECT_EQ(whole->GetTypeName(), String("controlLineEditWithSlider"));
    // Side by side, the field first; vertical puts it on top.
    EXPECT_LT(whole->field->drawX, whole->slider->drawX);
    // This one is added after the earlier frame, so it needs a frame of its own before its draw
    // positions can be compared.
    Ptr<CUIControlLineEditWithSlider> stacked = Make(kUIValueFloat, 0.0f, 0.0f, 1.0f, true);
    Frame();
    EXPECT_LT(stacked->field->drawY, stacked->slider->drawY);
}

TEST_F(UIControlLineEditWithSliderTest, FieldClampMovesTheSlider) {
    Ptr<CUIControlLineEditWithSlider> c = Make(kUIValueUInt, 0.0f, 0.0f, 255.0f);
    Frame();
    c->field->Focus();
    for (char ch : std::string("300")) {
        c->field->OnChar(ch);
    }
    // Events from focusing and typing are dropped, so the comparison below sees only what the
    // Enter character causes.
    log.events.clear();
    // Character 13 is Enter and commits the text. The 300 typed lies above the maximum of 255, so
    // 255 is stored and the field's text is rewritten to match, with a single change reported
    // under the composite's name.
    c->field->OnChar(13);
    EXPECT_EQ(c->GetValueAsUInt(), 255u);
    EXPECT_EQ(c->field->GetValueText(), String("255"));
    EXPECT_EQ(log.events, std::vector<std::string>{"changed:controlLineEditWithSlider"});
    Frame();
    // The knob's centre runs from knobHalfWidth at the minimum to knobHalfWidth plus trackLength
    // at the maximum, so 255 of 255 puts it at the far end.
    EXPECT_FLOAT_EQ(c->slider->knobPos, c->slider->knobHalfWidth + c->slider->trackLength);
}

TEST_F(UIControlLineEditWithSliderTest, PartChangesReachTheObserversOnceEachAsTheComposite) {
    Ptr<CUIControlLineEditWithSlider> c = Make(kUIValueFloat, 0.5f, 0.0f, 1.0f);
    Frame();
    c->slider->SetFloat(0.75f);
    EXPECT_EQ(log.events, std::vector<std::string>{"changed:controlLineEditWithSlider"});
    EXPECT_FLOAT_EQ(c->GetValueAsFloat(), 0.75f);
    Frame();
    EXPECT_EQ(c->field->GetValueText(), String("0.75")) << "the field shows the slider's number at its next draw";
    log.events.clear();
    // Key 135 raises the value by 0.05, here from 0.75 to 0.80.
    c->slider->OnKey(135, true);
    EXPECT_EQ(log.events.size(), 2u) << "the slider tells a key change twice, each passed on once";
    EXPECT_FLOAT_EQ(c->GetValueAsFloat(), 0.8f);
}

TEST_F(UIControlLineEditWithSliderTest, BindingTheCompositeRebindsBothParts) {
    Ptr<CUIControlLineEditWithSlider> c = Make(kUIValueFloat, 0.5f, 0.0f, 1.0f);
    // This local and steps below are gone when TearDown runs, so the composite must be off both of
    // them before the test body ends. ClearBinding at the end does that.
    float level = 0.2f;
    c->BindValue(&level);
    EXPECT_EQ(c->field->value.floatValue, &level);
    EXPECT_EQ(c->slider->value.floatValue, &level);
    Frame();
    // The key goes to the slider alone, yet the bound variable itself changes, from 0.2 to 0.25,
    // because the slider writes through the shared pointer.
    c->slider->OnKey(135, true);
    EXPECT_FLOAT_EQ(level, 0.25f);
    // The composite was made for floats. Binding an int moves both parts over to their int
    // pointers.
    int32_t steps = 1;
    c->BindValue(&steps);
    EXPECT_EQ(c->slider->value.intValue, &steps) << "through the pointer of the bound kind";
    EXPECT_EQ(c->field->value.intValue, &steps);
    // With the binding gone, the slider returns to the float inside the composite, the kind it was
    // made with, and the int pointer left from steps is null again.
    c->ClearBinding(true);
    EXPECT_EQ(c->slider->value.floatValue, &c->value.ownFloat);
    EXPECT_EQ(c->slider->value.intValue, nullptr);
}

TEST_F(UIControlLineEditWithSliderTest, ReadOnlyAndTooltipReachBothParts) {
    Ptr<CUIControlLineEditWithSlider> c = Make(kUIValueInt, 3.0f, 0.0f, 10.0f);
    c->SetReadOnly(true);
    EXPECT_TRUE(c->field->readOnly);
    EXPECT_TRUE(c->slider->readOnly);
    EXPECT_FALSE(c->slider->CanFocus());
    // Switching back is checked as well, since a part that only ever took the true state would
    // pass the first half.
    c->SetReadOnly(false);
    EXPECT_FALSE(c->field->readOnly);
    EXPECT_FALSE(c->slider->readOnly);
    c->SetTooltip(String("How many"));
    EXPECT_EQ(c->field->tooltip, String("How many"));
    EXPECT_EQ(c->slider->tooltip, String("How many"));
}

}  // namespace UIControlLineEditWithSliderTestLocal
