// Tests of the control base: conversions, binding, setters and commits, focus travel, tooltip and the
// read-only hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"

namespace UIControlBindingTestLocal {

using UIControlsTestSupport::CControlLog;

// The smallest concrete control: it holds a value of the kind given and adds no input handling or
// drawing, so the tests see the behaviour of the base class.
class CValueControl : public CUIControl {
public:
    explicit CValueControl(uint32_t kind) : CUIControl(kind) {}
    String GetTypeName() override { return String("value"); }
    // A read-only control refuses the focus; the focus test checks that it is then handed on.
    bool CanFocus() override { return !readOnly; }
    // When the base layout returns false the sizes are left as they are. Otherwise the control
    // asks for a fixed 40 x 20, as it has no content to measure.
    bool UpdateLayout() override {
        if (!CUIItem::UpdateLayout()) {
            return false;
        }
        preferredSize = minimumSize = {40.0f, 20.0f};
        return true;
    }
};

// Outside variables of every kind.
struct CVariables {
    String text;
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0.0f;
    bool b = false;
};

class UIControlBindingTest : public UIControlsTestSupport::UIControlsFixture {};

TEST_F(UIControlBindingTest, ConversionsFollowTheTable) {
    struct CCase {
        const char* name;
        // The kind the control itself stores; the variable bound in the act step may be of another
        // kind, which forces a conversion.
        uint32_t kind;
        // Binds or sets a value; the check step then gets the same control and variables. The
        // state travels through the arguments, as the lambdas capture nothing.
        std::function<void(CUIControl&, CVariables&)> act;
        std::function<void(CUIControl&, CVariables&)> check;
    };
    const CCase cases[] = {
        {"text false reads true", kUIValueBool,
         [](CUIControl& c, CVariables& v) {
             // Text is not read as a word: "false" is neither empty nor "0", so it counts as true.
             // The next two cases cover the texts that count as false.
             v.text = String("false");
             c.BindValue(&v.text);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), 1); }},
        {"empty text reads false", kUIValueBool,
         [](CUIControl& c, CVariables& v) {
             v.text = String("");
             c.BindValue(&v.text);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), 0); }},
        {"text 0 reads false", kUIValueBool,
         [](CUIControl& c, CVariables& v) {
             v.text = String("0");
             c.BindValue(&v.text);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsFloat(), 0.0f); }},
        {"float rounds half up", kUIValueInt,
         [](CUIControl& c, CVariables& v) {
             // 2.5 lies halfway between 2 and 3 and goes up to 3.
             v.f = 2.5f;
             c.BindValue(&v.f);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), 3); }},
        {"negative float truncates", kUIValueInt,
         [](CUIControl& c, CVariables& v) {
             // The nearest integer would be -2, but negative values lose their fraction towards
             // zero, which gives -1.
             v.f = -1.7f;
             c.BindValue(&v.f);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), -1); }},
        {"i32 bits into u32", kUIValueUInt,
         [](CUIControl& c, CVariables& v) {
             // Between the integer kinds the bits are kept, so -1 becomes 0xFFFFFFFF. A negative
             // float is clamped to 0 instead, as the next case shows.
             v.i = -1;
             c.BindValue(&v.i);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsUInt(), 0xFFFFFFFFu); }},
        {"negative float into u32 is 0", kUIValueUInt, [](CUIControl& c, CVariables&) { c.SetValueFromFloat(-3.0f); },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsUInt(), 0u); }},
        {"float into u32 rounds", kUIValueUInt, [](CUIControl& c, CVariables&) { c.SetValueFromFloat(2.5f); },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsUInt(), 3u); }},
        {"bool commits 1 and 0", kUIValueBool,
         [](CUIControl& c, CVariables& v) {
             // The bound text starts empty and the control holds a flag, so the text checked later
             // can only come from the commit.
             c.BindValue(&v.text);
             c.SetBool(true);
         },
         [](CUIControl& c, CVariables& v) {
             EXPECT_EQ(v.text, String("1"));
             // The check step goes on to clear the flag, so both texts are seen through one
             // binding.
             c.SetBool(false);
             EXPECT_EQ(v.text, String("0"));
         }},
        {"float commits %g", kUIValueFloat,
         [](CUIControl& c, CVariables& v) {
             c.BindValue(&v.text);
             // The text has no trailing zeros: "2.5", where %f would give "2.500000".
             c.SetFloat(2.5f);
         },
         [](CUIControl&, CVariables& v) { EXPECT_EQ(v.text, String("2.5")); }},
        {"int commits decimal", kUIValueText,
         [](CUIControl& c, CVariables& v) {
             c.BindValue(&v.i);
             // Parsing skips the leading blanks and stops at the first character that is no digit,
             // so "  -42xyz" gives -42.
             c.SetValueFromString(String("  -42xyz"));
         },
         [](CUIControl&, CVariables& v) { EXPECT_EQ(v.i, -42); }},
        // Floats saturate on their way to integers; texts parse with saturation.
        {"NaN into i32 is 0", kUIValueInt,
         [](CUIControl& c, CVariables&) { c.SetValueFromFloat(std::numeric_limits<float>::quiet_NaN()); },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), 0); }},
        {"huge float into i32 saturates", kUIValueInt,
         [](CUIControl& c, CVariables& v) {
             // 1e20 is far above the largest int32_t, 2147483647, and ends there instead of
             // wrapping. The text case below stops at the lower limit in the same way.
             v.f = 1e20f;
             c.BindValue(&v.f);
         },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), INT32_MAX); }},
        {"huge text saturates", kUIValueInt,
         [](CUIControl& c, CVariables&) { c.SetValueFromString(String("-99999999999")); },
         [](CUIControl& c, CVariables&) { EXPECT_EQ(c.GetValueAsInt(), INT32_MIN); }},
    };
    for (const CCase& c : cases) {
        // Names the case in a failure message, since all cases share the same loop.
        SCOPED_TRACE(c.name);
        // Declared before the control so that it is destroyed after it: the control keeps a
        // pointer to one of these variables.
        CVariables v;
        Ptr<CValueControl> control(new CValueControl(c.kind));
        c.act(*control, v);
        c.check(*control, v);
    }
}

TEST_F(UIControlBindingTest, SettersCommitOnlyChanges) {
    CVariables v;
    Ptr<CValueControl> control(new CValueControl(kUIValueFloat));
    CControlLog second;
    control->AddObserver(&log);
    control->AddObserver(&second);
    // A float control on an integer variable: each commit is converted before it is written.
    control->BindValue(&v.i);
    EXPECT_TRUE(control->SetFloat(4.0f));
    EXPECT_EQ(v.i, 4);  // written before the observers hear of it
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed:value"}));
    EXPECT_EQ(second.events.size(), 1u);
    // Setting the value already held returns false and notifies nobody. The text "4" in the next
    // check is converted first and then compares equal as well.
    EXPECT_FALSE(control->SetFloat(4.0f));
    EXPECT_FALSE(control->SetValueFromString(String("4")));
    EXPECT_EQ(log.events.size(), 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(control->SetFloat(nan));
    EXPECT_TRUE(control->SetFloat(nan));   // NaN always counts as a change
    // A float control holds no flag to set, so the call is refused.
    EXPECT_FALSE(control->SetBool(true));  // no flag pointer

    // A later bind drops the earlier variable for good.
    control->BindValue(&v.text);
    control->SetFloat(7.0f);
    EXPECT_EQ(v.text, String("7"));
    // The 0 is left from the NaN commits above, which turned the 4 into 0. Had the old binding
    // survived, the 7 would be here.
    EXPECT_EQ(v.i, 0);

    // Bound to its native kind: no conversion, writes go straight through, the bind pulls nothing.
    v.f = 1.5f;
    control->BindValue(&v.f);
    // The control reads 1.5 straight from the variable.
    EXPECT_EQ(control->GetValueAsFloat(), 1.5f);
    control->SetFloat(2.25f);
    EXPECT_EQ(v.f, 2.25f);

    // StoreBoundString commits nothing.
    Ptr<CValueControl> text(new CValueControl(kUIValueText));
    text->AddObserver(&log);
    // The log already holds events of the first control, so only the difference counts.
    const size_t before = log.events.size();
    text->SetBoundString(String("quiet"));
    EXPECT_EQ(text->GetValueText(), String("quiet"));
    EXPECT_EQ(log.events.size(), before);
}

TEST_F(UIControlBindingTest, OutsideChangesShowAtTheNextDraw) {
    int32_t outside = 1;
    // The box starts unticked, but the bound 1 takes over, so the first frame shows a tick.
    Ptr<CUIControlCheckBox> box = Add(new CUIControlCheckBox(false));
    box->BindValue(&outside);
    Frame();
    // Counts the filled rectangles recorded for the latest frame; the tick is one of them.
    auto ticks = [&] { return recorder.CallsOf(CDraw2DRecorder::EOp::Rect).size(); };
    const size_t ticked = ticks();
    // The control is not told about this write. It has to notice the new value when it is next
    // drawn.
    outside = 0;
    Frame();
    EXPECT_EQ(ticks(), ticked - 1);
    // The control's own flag has followed too, not just the picture.
    EXPECT_FALSE(*box->value.flag);
}

TEST_F(UIControlBindingTest, FocusTravelsByTabInToolsAndByArrowsInMenus) {
    Ptr<CValueControl> first = Add(new CValueControl(kUIValueInt));
    Ptr<CValueControl> second = Add(new CValueControl(kUIValueInt));
    first->AddObserver(&log);
    Frame();
    first->Focus();
    ASSERT_TRUE(first->focused);
    CUIFormsManager& forms = GetUIFormsManager();

    // Character 9 is Tab. It enters through the forms manager here, which passes it to the focused
    // control.
    EXPECT_TRUE(forms.OnChar(9));
    EXPECT_TRUE(second->focused);
    // While key 138 is held, Tab moves backwards. The state is shared input state, so it is
    // cleared again right after the step.
    GetInputManager().m_keyStates[138].held = true;
    EXPECT_TRUE(second->OnChar(9));
    GetInputManager().m_keyStates[138].held = false;
    EXPECT_TRUE(first->focused);
    // The observer hears of the Tab as well, even though it moved the focus away.
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "char9:value"), log.events.end());

    // In a game menu Tab only reaches the observers; the arrows move along the flagged axes.
    menus.menuStackSize = 1;
    // False means the character was not used up, and the focus stays where it was.
    EXPECT_FALSE(first->OnChar(9));
    EXPECT_TRUE(first->focused);
    EXPECT_TRUE(first->OnKey(133, true));
    EXPECT_TRUE(second->focused);
    EXPECT_TRUE(second->OnKey(132, true));
    EXPECT_TRUE(first->focused);
    // Keys 133 and 132 belong to the vertical axis, so with its flag off 133 moves nothing and
    // returns false. The observer still gets the key.
    first->verticalNavigation = false;
    EXPECT_FALSE(first->OnKey(133, true));
    EXPECT_TRUE(first->focused);
    EXPECT_EQ(log.events.back(), "key133+:value");

    // A focused control made read-only hands the focus on and tells its observers nothing more.
    first->SetReadOnly(true);
    EXPECT_FALSE(first->focused);
    // The second control takes over because the first can no longer hold the focus.
    EXPECT_TRUE(second->focused);
    const size_t before = log.events.size();
    // Characters, keys and mouse buttons are all turned down while read-only, and none of them
    // adds to the log.
    EXPECT_FALSE(first->OnChar(65));
    EXPECT_FALSE(first->OnKey(65, true));
    EXPECT_FALSE(first->OnMouseButton({1.0f, 1.0f}, true));
    EXPECT_EQ(log.events.size(), before);
}

TEST_F(UIControlBindingTest, TooltipFollowsThePointer) {
    Ptr<CValueControl> control = Add(new CValueControl(kUIValueInt));
    CUIFormsManager& forms = GetUIFormsManager();
    // Without a tooltip of its own, entering the control leaves the shared text empty.
    control->OnMouseEnter({0.0f, 0.0f});
    EXPECT_TRUE(forms.tooltipText.IsEmpty());
    control->SetTooltip(String("hint"));
    control->OnMouseEnter({0.0f, 0.0f});
    EXPECT_EQ(forms.tooltipText, String("hint"));
    // Clears the shared text so that the next check proves that a move sets it again, not just the
    // enter.
    forms.SetTooltip(String());
    // The move sets the tooltip but returns false, so it does not count as handled.
    EXPECT_FALSE(control->OnMouseMove({1.0f, 1.0f}, {0.0f, 0.0f}));
    EXPECT_EQ(forms.tooltipText, String("hint"));
    control->OnMouseLeave();
    EXPECT_TRUE(forms.tooltipText.IsEmpty());
}

TEST_F(UIControlBindingTest, TypeAndClassNames) {
    Ptr<CUIControlButton> button(new CUIControlButton(String("b")));
    Ptr<CUIControlLabel> label(new CUIControlLabel(String("l")));
    Ptr<CUIControlCheckBox> box(new CUIControlCheckBox(false));
    EXPECT_EQ(button->GetTypeName(), String("controlButton"));
    EXPECT_EQ(label->GetTypeName(), String("controlLabel"));
    EXPECT_EQ(box->GetTypeName(), String("controlCheckBox"));
    // Class names are plain C strings, so they are compared by content; EXPECT_EQ would compare
    // the pointers.
    EXPECT_STREQ(button->GetClassName(), "CUIControlButton");
    EXPECT_STREQ(label->GetClassName(), "CUIControlLabel");
    EXPECT_STREQ(box->GetClassName(), "CUIControlCheckBox");
}

}  // namespace UIControlBindingTestLocal
