// Tests of the controls that edit console variables: the control per type, enumeration lists, pushing a
// value into a control and reading it back as the variable's text.
#include <gtest/gtest.h>

#include <string>

#include "UIControlsTestSupport.h"
#include "console/CVar.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlColor.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UICVarControlsTestLocal {

// Checks the round trip between a console variable's text and the control that edits it. A
// description made from a type and a range, or from a list of entries, goes into a CVar, and
// CreateControl picks the control class from it. UpdateControl and FillEnumControl then push later
// changes into an existing control, and GetControlValueText turns the control's state back into
// text in the variable's format. Results are checked through the generic control interface and,
// after a dynamic_cast, through the fields of the concrete class.
CVarDesc ControlDesc(ECVarType type, float minimum, float maximum) {
    return CVarDesc("", int32_t(type), minimum, maximum);
}

// Keys count up from "0" and each label is the key after "option ", so EnumDesc(3) holds "0" to
// "2" and a variable set to "2" selects "option 2".
CVarDesc EnumDesc(int count) {
    TCVarEntries entries;
    for (int i = 0; i < count; ++i) {
        const std::string key = std::to_string(i);
        entries.Add(TCVarEntry(String(key.c_str()), String(("option " + key).c_str())));
    }
    return CVarDesc::CreateEnumFromList("", entries);
}

class UICVarControlsTest : public UIControlsTestSupport::UIControlsFixture {};

TEST_F(UICVarControlsTest, EachTypeGetsItsControl) {
    // For numbers the range decides the control: 0 to 10 gives a slider, while a -1 at either end,
    // as in -1 to 10 or 0 to -1, gives a plain line edit. The flag is passed on to CreateControl
    // and differs only in the second 0.25 slider row.
    struct {
        CVarDesc desc;
        const char* value;
        bool flag;
        const char* typeName;
        const char* shown;
    } cases[] = {
        {ControlDesc(ECVarType::Bool, -1.0f, -1.0f), "1", false, "controlCheckBox", "1"},
        {ControlDesc(ECVarType::Int, 0.0f, 10.0f), "4", false, "controlLineEditWithSlider", "4"},
        {ControlDesc(ECVarType::Int, -1.0f, 10.0f), "4", false, "controlLineEdit", "4"},
        {ControlDesc(ECVarType::Float, 0.0f, 1.0f), "0.25", false, "controlLineEditWithSlider", "0.25"},
        {ControlDesc(ECVarType::Float, 0.0f, 1.0f), "0.25", true, "controlLineEditWithSlider", "0.25"},
        {ControlDesc(ECVarType::Float, 0.0f, -1.0f), "0.25", false, "controlLineEdit", "0.25"},
        {ControlDesc(ECVarType::Color, -1.0f, -1.0f), "0xFF102030", false, "controlColor", ""},
        {ControlDesc(ECVarType::ColorAlpha, -1.0f, -1.0f), "0x10203040", false, "controlColor", ""},
        {EnumDesc(6), "2", false, "controlComboBox", "2"},
        {ControlDesc(ECVarType::Text, -1.0f, -1.0f), "hello", false, "controlLineEdit", "hello"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Gives every row its own variable name, t_control_0 to t_control_9, which also tells in a
        // failure message which row broke.
        const std::string name = "t_control_" + std::to_string(index++);
        CVar v(0, String(name.c_str()), String(c.value), c.desc);
        const Ptr<CUIControl> control = CVar::CreateControl(&v, c.flag);
        ASSERT_TRUE(control) << name;
        EXPECT_EQ(control->GetTypeName(), String(c.typeName)) << name;
        // An empty expected text skips this check; the colour rows use it and are compared through
        // GetControlValueText below.
        if (*c.shown) {
            EXPECT_EQ(control->GetValueText(), String(c.shown)) << name;
        }
        // The cast yields null for other classes, so this block runs just for the three slider
        // rows.
        if (auto* composite = dynamic_cast<CUIControlLineEditWithSlider*>(control.Get())) {
            const bool isFloat = c.desc.type == int32_t(ECVarType::Float);
            EXPECT_EQ(composite->field->alignment, 2) << name;
            EXPECT_TRUE(composite->field->displayOnly) << name;
            EXPECT_EQ(composite->field->widthInChars, 3) << name;
            // Two decimals apply only to a float shown without the flag. With the flag the field
            // shows a percentage and decimals stays -1, yet the value text above is still "0.25".
            EXPECT_EQ(composite->field->decimals, isFloat && !c.flag ? 2 : -1) << name;
            EXPECT_EQ(composite->field->showPercent, c.flag) << name;
            EXPECT_EQ(composite->slider->step, isFloat ? 0.05f : -1.0f) << name;
        }
        if (auto* swatch = dynamic_cast<CUIControlColor*>(control.Get())) {
            EXPECT_EQ(swatch->hasAlpha, c.desc.type == int32_t(ECVarType::ColorAlpha)) << name;
            // Both colour texts must come back digit for digit, including the 0x10 top byte of the
            // ColorAlpha row.
            EXPECT_EQ(CVar::GetControlValueText(&v, control), String(c.value)) << name;
        }
        control->ClearContent();
    }
}

TEST_F(UICVarControlsTest, EnumerationsDropDownFiveToSevenRows) {
    for (int count : {3, 6, 8}) {
        const std::string name = "t_enum_" + std::to_string(count);
        CVar v(0, String(name.c_str()), String("0"), EnumDesc(count));
        const Ptr<CUIControl> control = CVar::CreateControl(&v, false);
        auto* combo = dynamic_cast<CUIControlComboBox*>(control.Get());
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->rows.Count(), uint32_t(count));
        // A list outside five to seven entries falls back to four rows instead of being clamped: 8
        // entries give 4, not 7.
        EXPECT_EQ(combo->dropRows, count == 6 ? 6 : 4) << count;
    }
    // Filling replaces the rows; a control of another class is left alone.
    CVar three(0, String("t_enum_fill3"), String("1"), EnumDesc(3));
    CVar seven(0, String("t_enum_fill7"), String("1"), EnumDesc(7));
    const Ptr<CUIControl> control = CVar::CreateControl(&three, false);
    // The combo box was built for three entries, so a count of 7 afterwards, not 10, shows that
    // the old rows were removed.
    CVar::FillEnumControl(&seven, control);
    auto* combo = dynamic_cast<CUIControlComboBox*>(control.Get());
    EXPECT_EQ(combo->rows.Count(), 7u);
    EXPECT_EQ(combo->dropRows, 7);
    EXPECT_EQ(control->GetValueText(), String("1"));
    const Ptr<CUIControl> box(new CUIControlCheckBox(false));
    // The variable holds "1" and the box starts unchecked, so a fill that wrongly touched the box
    // could show up as a changed value.
    CVar::FillEnumControl(&seven, box);
    EXPECT_EQ(box->GetValueText(), String("0"));
}

TEST_F(UICVarControlsTest, UpdateFillsReadOnlyControlsAndColoursKeepTheirTopByte) {
    CVar number(0, String("t_update_int"), String("3"), ControlDesc(ECVarType::Int, -1.0f, -1.0f));
    const Ptr<CUIControl> edit = CVar::CreateControl(&number, false);
    // Read-only must not block UpdateControl, and the update must leave the flag set, which the
    // two checks below confirm.
    edit->SetReadOnly(true);
    number.Set(String("7"));
    CVar::UpdateControl(&number, edit);
    EXPECT_EQ(edit->GetValueText(), String("7"));
    EXPECT_TRUE(edit->readOnly);

    CVar colour(0, String("t_update_colour"), String("0xFF000000"), ControlDesc(ECVarType::Color, -1.0f, -1.0f));
    CVar alpha(0, String("t_update_alpha"), String("0x00000000"), ControlDesc(ECVarType::ColorAlpha, -1.0f, -1.0f));
    const Ptr<CUIControl> swatch = CVar::CreateControl(&colour, false);
    const Ptr<CUIControl> alphaSwatch = CVar::CreateControl(&alpha, false);
    colour.Set(String("0xFFA0B0C0"));
    CVar::UpdateControl(&colour, swatch);
    EXPECT_EQ(swatch->GetValueAsUInt(), 0xFFA0B0C0u);
    // Alpha 0: a colour without alpha reads back opaque, one with alpha keeps it.
    swatch->SetUInt(0x00123456u);
    alphaSwatch->SetUInt(0x00123456u);
    // The stored top byte is 00 in both swatches. The Color variable replaces it with FF, giving
    // 0xFF123456, while ColorAlpha keeps it and the text retains its leading zeros.
    EXPECT_EQ(CVar::GetControlValueText(&colour, swatch), String("0xFF123456"));
    EXPECT_EQ(CVar::GetControlValueText(&alpha, alphaSwatch), String("0x00123456"));
    EXPECT_EQ(CVar::GetControlValueText(&number, edit), String("7"));
}

}  // namespace UICVarControlsTestLocal
