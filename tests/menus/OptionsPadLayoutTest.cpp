// The pad layout page: the picture's labels in both layouts, their drawing, and the rows without a pad.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "console/CVarTable.h"
#include "menus/GameMenuOptionsControlsPad.h"
#include "platform/gfx/ImageCodec.h"
#include "texgen/TexGen.h"
#include "ui/UIWindowSkin.h"

namespace {

using Texts = std::vector<std::string>;

// Checks the pad layout page at two levels. The label builder is called directly to compare texts,
// places and colours under the two layout variables, and the whole page is opened to see its rows
// follow the pad and its picture draw through the recorder. The layout variables and the menu
// services are global, so the fixture starts with no pad and puts the variables back to their
// defaults. A last test compares the image files on disk with the generator's output, pixel by
// pixel.
const char* const kPadTexts = R"(
    ::texts.UI_option_controls_key_attack1 <- "Fire"
    ::texts.UI_option_controls_key_pad_push_to <- "push to %s"
    ::texts.UI_option_controls_key_sprint <- "sprint"
    ::texts.UI_option_controls_key_pad_unused <- "unused"
)";

class OptionsPadLayoutTest : public OptionsTestSupport::OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        ASSERT_TRUE(Run(kPadTexts));
        // The flag is static and keeps its value between tests, so each one starts from a known
        // state.
        SetPad(false);
    }
    void TearDown() override {
        // The standard labels are read with default values, so a layout left set here would change
        // the next test's baseline.
        s_pad_layout_buttons.Set(s_pad_layout_buttons.GetDefault());
        s_pad_layout_sticks.Set(s_pad_layout_sticks.GetDefault());
        OptionsFixture::TearDown();
    }
    static void SetPad(bool connected) {
        s_padConnected = connected;
        CMenuShellServices services = GetMenuShellServices();
        // The lambda captures nothing and reads the static flag when it is called. The other
        // services are kept, as the struct is copied from the installed one.
        services.isPadConnected = [] { return s_padConnected; };
        SetMenuShellServices(&services);
    }
    CGameMenuOptionsControlsPad* Open() {
        SetStack({"options", "options/controls", "options/controls/pad"});
        EXPECT_TRUE(StartAndShow("options/controls/pad"));
        TakeCalls();
        return dynamic_cast<CGameMenuOptionsControlsPad*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    static Texts LabelTexts() {
        CPadLayout::CLabel labels[CPadLayout::kLabelCount];
        // Fills the whole fixed array. The rectangle and colour are arbitrary here, since just the
        // texts are kept.
        CPadLayout::BuildLabels(0, 0, 100, 100, 0xFF000000u, labels);
        Texts texts;
        for (const CPadLayout::CLabel& label : labels) texts.push_back(label.text.c_str());
        return texts;
    }

    static inline bool s_padConnected = false;
};

TEST_F(OptionsPadLayoutTest, TheLayoutValuesSwapOnlyTheirRows) {
    // Taken while both variables have their defaults, as the baseline for the cases below.
    const Texts standard = LabelTexts();
    ASSERT_EQ(standard.size(), 18u);
    EXPECT_EQ(standard[0], "Fire");
    EXPECT_EQ(standard[13], "push to sprint");
    EXPECT_EQ(standard[8], "push to unused");
    // Each pair gives two label indices whose texts trade places. With buttons "1", label 9 reads
    // "Fire" and label 0 takes what label 9 had. The last case, "2" and "-1", swaps nothing:
    // values other than 1 give the standard layout.
    const struct {
        const char* buttons;
        const char* sticks;
        std::vector<std::pair<int, int>> swapped;
    } cases[] = {
        {"1", "0", {{0, 9}, {1, 10}}},
        {"0", "1", {{7, 12}, {8, 13}}},
        {"1", "1", {{0, 9}, {1, 10}, {7, 12}, {8, 13}}},
        {"2", "-1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.buttons) + "/" + c.sticks);
        // Both variables are set in each round, so no value carries over from the case before.
        s_pad_layout_buttons.Set(String(c.buttons));
        s_pad_layout_sticks.Set(String(c.sticks));
        Texts expected = standard;
        for (const auto& [a, b] : c.swapped) std::swap(expected[a], expected[b]);
        EXPECT_EQ(LabelTexts(), expected);
    }
}

TEST_F(OptionsPadLayoutTest, TheStickClicksSwapTheirColoursAndPlacesStayPut) {
    CPadLayout::CLabel standard[CPadLayout::kLabelCount];
    // The rectangle starts at (100, 200) and is 400 by 300, so its middle is (300, 350). Heights
    // are turned over on a 768 high screen: 768 - 350 = 418. The columns come out at 300 + 132 =
    // 432 and 300 - 130 = 170.
    CPadLayout::BuildLabels(100, 200, 400, 300, 0xFF102030u, standard);
    // Centre (300, 768 - 350); right column at +0.33 W, left at -0.325 W.
    EXPECT_FLOAT_EQ(standard[0].x, 432.0f);
    EXPECT_FLOAT_EQ(standard[0].y, 418.0f + 0.42f * 300.0f);
    EXPECT_TRUE(standard[0].leftAligned);
    EXPECT_FLOAT_EQ(standard[17].x, 170.0f);
    EXPECT_FLOAT_EQ(standard[17].y, 418.0f - 0.46f * 300.0f);
    EXPECT_FALSE(standard[17].leftAligned);
    EXPECT_EQ(standard[13].colour, 0xFF102030u);
    // Same colour as label 13 but with alpha 0x80 in place of 0xFF.
    EXPECT_EQ(standard[8].colour, 0x80102030u);

    s_pad_layout_sticks.Set(String("1"));
    CPadLayout::CLabel swapped[CPadLayout::kLabelCount];
    CPadLayout::BuildLabels(100, 200, 400, 300, 0xFF102030u, swapped);
    EXPECT_STREQ(swapped[13].text.c_str(), "push to unused");
    // The colour stays with the label's index while the text moves: 13 keeps full alpha and 8
    // keeps 0x80.
    EXPECT_EQ(swapped[13].colour, 0xFF102030u);
    EXPECT_STREQ(swapped[8].text.c_str(), "push to sprint");
    EXPECT_EQ(swapped[8].colour, 0x80102030u);
    for (int i = 0; i < CPadLayout::kLabelCount; ++i) {
        EXPECT_FLOAT_EQ(swapped[i].x, standard[i].x) << i;
        EXPECT_FLOAT_EQ(swapped[i].y, standard[i].y) << i;
    }
    // The last four labels do not depend on the stick layout.
    for (int dpad = 14; dpad < 18; ++dpad) EXPECT_EQ(swapped[dpad].text, standard[dpad].text);
}

TEST_F(OptionsPadLayoutTest, ThePageDrawsUpperCaseLabelsAndItsRowsNeedAPad) {
    // Prepares two edge cases for the drawing check at the end: an empty text, and a push-to text
    // with no place for a name.
    ASSERT_TRUE(
        Run("::texts.UI_option_controls_key_jump <- \"\"; ::texts.UI_option_controls_key_pad_push_to <- \"push\""));
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_controls_pad");
    std::vector<std::string> labels;
    for (const CGameMenuOptionsBase::CRowInfo& row : page->GetRows()) labels.push_back(row.label.c_str());
    EXPECT_EQ(labels,
              (Texts{"", "", "    UI_option_controls_pad_layout_sticks", "    UI_option_controls_pad_layout_buttons"}));
    const Ptr<CUIControlLabel> picture = page->GetPadLayout();
    ASSERT_TRUE(picture);
    // The picture may take up to 0.3 of the 768 high screen, 230.4 units.
    EXPECT_FLOAT_EQ(picture->maxImageSize.y, 0.3f * 768.0f);
    EXPECT_STREQ(picture->imageName.c_str(), "pad_layout");
    // Read from the skin, so the check follows the skin's own colour.
    const uint32_t primary = GetGameMenuManager().GetWindowSkin()->GetValue(String("Primary"));
    EXPECT_EQ(uint32_t(picture->imageColour), primary);

    // The rows take their read-only state from the pad service during a frame, so connecting a pad
    // while the page is open is enough to free them.
    Frame();
    EXPECT_TRUE(ControlOf(*page, s_pad_layout_buttons)->readOnly);
    EXPECT_TRUE(ControlOf(*page, s_pad_layout_sticks)->readOnly);
    SetPad(true);
    Frame();
    EXPECT_FALSE(ControlOf(*page, s_pad_layout_buttons)->readOnly);
    EXPECT_FALSE(ControlOf(*page, s_pad_layout_sticks)->readOnly);

    // A row's change moves the labels on the next draw, before anything is applied or written.
    ControlOf(*page, s_pad_layout_buttons)->SetValueFromString(String("1"));
    // Drops the calls recorded in earlier frames, leaving just those of the draw below.
    recorder.Clear();
    // The same rectangle as in the label test, so the left column's anchor is again at x = 170.
    picture->Draw(100, 200, 400, 300, nullptr);
    const String font = GetGameMenuManager().GetWindowSkin()->fontName6;
    // Collected in label order. 18 labels less the empty jump text leave 17 entries. With the
    // buttons swapped, "FIRE" is label 9, in the left column.
    Texts drawn;
    for (const CDraw2DRecorder::CCall& call : recorder.CallsOf(CDraw2DRecorder::EOp::Text)) {
        if (call.text.empty()) continue;  // the label's own (empty) text
        drawn.push_back(call.text);
        EXPECT_EQ(call.font, font.c_str());
        EXPECT_EQ(call.list, 23u);
        if (call.text == "FIRE") {
            // A left-column label ends at its anchor.
            EXPECT_FLOAT_EQ(call.points[0].x + recorder.GetTextWidth(font, "FIRE"), 170.0f);
        }
    }
    // The empty jump text draws nothing; the push-to text without a conversion stands alone, twice.
    EXPECT_EQ(drawn, (Texts{"UI_OPTION_CONTROLS_KEY_ATTACK2", "UI_OPTION_CONTROLS_KEY_MODE_PREV",
                            "UI_OPTION_CONTROLS_KEY_PAD_MENU", "UI_OPTION_CONTROLS_KEY_ARROW_TOGGLE",
                            "UI_OPTION_CONTROLS_KEY_WEAPON1", "UI_OPTION_CONTROLS_KEY_WEAPON2",
                            "UI_OPTION_CONTROLS_KEY_PAD_LOOK", "PUSH", "FIRE", "UI_OPTION_CONTROLS_KEY_MODE_NEXT",
                            "UI_OPTION_CONTROLS_KEY_OBJECTIVES", "UI_OPTION_CONTROLS_KEY_PAD_MOVE", "PUSH",
                            "UI_OPTION_CONTROLS_KEY_MODE_PREV", "UI_OPTION_CONTROLS_KEY_WEAPON2",
                            "UI_OPTION_CONTROLS_KEY_MODE_NEXT", "UI_OPTION_CONTROLS_KEY_WEAPON1"}));
}

// The committed pictures of the video and pad layout pages are what texgen makes (regenerate with: texgen data).
TEST(OptionsPictures, CommittedImagesMatchTheGenerator) {
    const std::filesystem::path textures = std::filesystem::path(IQ_TEST_DATA_DIR) / ".." / ".." / "data" / "textures";
    const std::vector<texgen::BuiltinImage> images = texgen::MakeOptionsImages();
    // Guards the loop: with an empty list it would pass without comparing anything.
    ASSERT_EQ(images.size(), 2u);
    for (const texgen::BuiltinImage& image : images) {
        SCOPED_TRACE(image.name);
        std::ifstream file(textures / (image.name + ".png"), std::ios::binary);
        // A file that cannot be opened reads as an empty string, so it shows up in the decoding
        // step.
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        gfx::DecodedImage decoded;
        ASSERT_TRUE(gfx::GetImageCodec()->Decode(bytes.data(), bytes.size(), 0, &decoded));
        // The size must match before the pixels are compared, because the memcmp length comes from
        // the generated image, at 4 bytes a pixel.
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        EXPECT_EQ(std::memcmp(decoded.Level(0, 0).data(), image.pixels.data(), image.pixels.size() * 4), 0);
    }
}

}  // namespace
