// Tests of the colour picker: its cells, the HTML field, the channel and hue fields, the intensity, the
// tooltips and the commits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/controls/UIControlColorCircle.h"
#include "ui/controls/UIControlColorPicker.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UIControlColorPickerTestLocal {

using Picker = CUIControlColorPicker;

class UIControlColorPickerTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    Ptr<Picker> Make(uint32_t colour, bool hasAlpha = false, bool hdr = true) {
        const ColorWithIntensity start{colour, 1.0f};
        Ptr<Picker> picker = Add(new Picker(hasAlpha, hdr, &start));
        picker->AddObserver(&log);
        return picker;
    }
    static const CUIContainerGrid::CChildExtraInfo* Cell(Picker& picker, CUIItem* item) {
        return item ? picker.cells.FindValue(Ptr<CUIItem>(item)) : nullptr;
    }
    static void Type(Picker& picker, const char* text) { picker.html->SetValueFromString(String(text)); }
    int Commits() const {
        int n = 0;
        for (const std::string& e : log.events) {
            n += e == "changed:controlColorPicker";
        }
        return n;
    }
};

TEST_F(UIControlColorPickerTest, CellsWithAndWithoutAlpha) {
    struct {
        bool hasAlpha;
        bool hdr;
        int circleRows;
        int htmlRow;
    } cases[] = {{false, true, 4, 4}, {true, true, 5, 5}, {true, false, 5, 5}};
    for (const auto& c : cases) {
        Ptr<Picker> picker = Make(0xFF000000u, c.hasAlpha, c.hdr);
        const auto* circle = Cell(*picker, picker->circle.Get());
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(circle->rowSpan, c.circleRows);
        EXPECT_EQ(Cell(*picker, picker->html.Get())->row, c.htmlRow);
        EXPECT_EQ(Cell(*picker, picker->html.Get())->name, String("Html"));
        EXPECT_EQ(Cell(*picker, picker->fields[Picker::kLightness].Get())->row, 3);
        EXPECT_EQ(Cell(*picker, picker->fields[Picker::kLightness].Get())->column, 2);
        EXPECT_EQ(Cell(*picker, picker->preview.Get())->columnSpan, 2);
        EXPECT_EQ(bool(picker->fields[Picker::kAlpha]), c.hasAlpha);
        if (c.hasAlpha) {
            EXPECT_EQ(Cell(*picker, picker->fields[Picker::kAlpha].Get())->row, 4);
            EXPECT_EQ(Cell(*picker, picker->fields[Picker::kAlpha].Get())->name, String("Alpha"));
        }
        ASSERT_EQ(bool(picker->fields[Picker::kIntensity]), c.hdr);
        if (c.hdr) {
            EXPECT_EQ(Cell(*picker, picker->fields[Picker::kIntensity].Get())->row, c.htmlRow);
            EXPECT_EQ(Cell(*picker, picker->fields[Picker::kIntensity].Get())->column, 2);
        }
        client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(picker.Get())));
        picker->ClearContent();
    }
}

TEST_F(UIControlColorPickerTest, HtmlFieldSetsRedGreenBlueAndKeepsAlpha) {
    struct {
        const char* typed;
        uint32_t expected;
    } cases[] = {
        {"ff8000", 0x40FF8000u}, {"#FF8000", 0x40FF8000u}, {"", 0x40000000u},
        {"zz", 0x40123456u},     {"#", 0x40123456u},       {"1ABCDEF01", 0x40CDEF01u},
    };
    for (const auto& c : cases) {
        Ptr<Picker> picker = Make(0x40123456u);
        Type(*picker, c.typed);
        EXPECT_EQ(picker->GetValueAsUInt(), c.expected) << c.typed;
        client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(picker.Get())));
        picker->ClearContent();
    }
    Ptr<Picker> picker = Make(0x40123456u);
    Type(*picker, "ff8000");
    Frame();
    EXPECT_EQ(picker->html->GetValueText(), String("#FF8000"));
    EXPECT_EQ(picker->channels[Picker::kRed], 255u);
    EXPECT_EQ(picker->channels[Picker::kHue], uint32_t(255 * (30.0f / 360.0f) + 0.5f));
}

TEST_F(UIControlColorPickerTest, ChannelAndCircleEditsCommitAndResyncEveryField) {
    Ptr<Picker> picker = Make(0xFF000080u);
    picker->fields[Picker::kRed]->SetValueFromInt(255);
    EXPECT_EQ(picker->GetValueAsUInt(), 0xFFFF0080u);
    EXPECT_EQ(Commits(), 1);
    Frame();
    EXPECT_EQ(picker->html->GetValueText(), String("#FF0080"));
    EXPECT_EQ(picker->channels[Picker::kLightness], 255u);
    EXPECT_EQ(Commits(), 1);  // deriving the fields is not an edit

    // The circle edits the same value.
    picker->circle->SetHSV(1.0f / 3.0f, 1.0f, 1.0f, 0xFF00FF00u);
    EXPECT_EQ(picker->GetValueAsUInt(), 0xFF00FF00u);
    EXPECT_EQ(picker->channels[Picker::kGreen], 255u);
    EXPECT_EQ(picker->html->GetValueText(), String("#00FF00"));
    EXPECT_EQ(Commits(), 2);

    // A change from any other item still commits.
    Ptr<CUIControlLabel> other(new CUIControlLabel(String("x")));
    picker->OnItemChanged(Ptr<CUIItem>(static_cast<CUIItem*>(other.Get())));
    EXPECT_EQ(Commits(), 3);
}

TEST_F(UIControlColorPickerTest, HueFieldOnAGreyMovesOnlyTheCircle) {
    Ptr<Picker> picker = Make(0xFF808080u);
    Frame();
    picker->fields[Picker::kHue]->SetValueFromInt(64);
    EXPECT_EQ(picker->GetValueAsUInt(), 0xFF808080u);
    EXPECT_NEAR(picker->circle->hue, 64.0f / 255.0f, 1e-6f);
    Frame();
    Frame();
    EXPECT_NEAR(picker->circle->hue, 64.0f / 255.0f, 1e-6f);
    EXPECT_EQ(picker->channels[Picker::kHue], 64u);
}

TEST_F(UIControlColorPickerTest, IntensityChangesThePreviewNotTheValue) {
    Ptr<Picker> picker = Make(0xFF808080u);
    EXPECT_EQ(picker->preview->backgroundColour, 0xFF808080u);
    picker->fields[Picker::kIntensity]->SetValueFromFloat(2.0f);
    EXPECT_EQ(picker->intensity, 2.0f);
    EXPECT_EQ(picker->GetValueAsUInt(), 0xFF808080u);
    EXPECT_EQ(picker->preview->backgroundColour, 0xFFFFFFFFu);
    EXPECT_EQ(Commits(), 1);
}

TEST_F(UIControlColorPickerTest, TooltipsCarryTheirSuffixes) {
    Ptr<Picker> picker = Make(0xFF000000u, true, true);
    picker->SetTooltip(String("Tint"));
    struct {
        CUIControl* part;
        const char* expected;
    } cases[] = {
        {picker->fields[Picker::kRed].Get(), "Tint (red channel)"},
        {picker->fields[Picker::kBlue].Get(), "Tint (blue channel)"},
        {picker->fields[Picker::kLightness].Get(), "Tint (lightness)"},
        {picker->html.Get(), "Tint (html)"},
        {picker->fields[Picker::kAlpha].Get(), "Tint (alpha)"},
        {picker->fields[Picker::kIntensity].Get(), "Tint (intensity)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.part->tooltip, String(c.expected));
    }
}

TEST_F(UIControlColorPickerTest, BindingFollowsIntoTheCircle) {
    Ptr<Picker> picker = Make(0xFF000000u);
    uint32_t outside = 0xFF0000FFu;
    picker->BindValue(&outside);
    Frame();
    EXPECT_EQ(picker->channels[Picker::kBlue], 255u);
    picker->circle->SetHSV(0.0f, 1.0f, 1.0f, 0xFFFF0000u);
    EXPECT_EQ(outside, 0xFFFF0000u);
}

}  // namespace UIControlColorPickerTestLocal
