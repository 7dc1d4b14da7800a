// Tests of the label (measuring, fitting, alignment, fonts, pictures, fades, clicks, the line cache) and of
// the check box (binding, presses, characters, drawing, read-only).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlLabel.h"

namespace UIControlLabelCheckBoxTestLocal {

using EOp = CDraw2DRecorder::EOp;

// No texture lies at this address: the tests compare the pointer and must not read through it.
CTextureRes* const kLabelPicture = reinterpret_cast<CTextureRes*>(uintptr_t(0x2000));

// Finds the same 32 x 16 picture under every name but "missing", which yields an empty reference,
// so a test picks the found or the failed path by the name it gives the label.
CUITextureRef LabelLookup(const String& name) {
    if (name == String("missing")) {
        return {};
    }
    return {kLabelPicture, {32.0f, 16.0f}};
}

void LabelRelease(CTextureRes*) {}

// Font "generic": 8 per character, line height 16. Labels here have margin 2.
class UIControlLabelTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // The texture source is global state, so TearDown has to unset it again, or a later test would
    // look its pictures up here.
    void SetUp() override {
        UIControlsFixture::SetUp();
        SetUITextureSource(LabelLookup, LabelRelease);
    }
    void TearDown() override {
        SetUITextureSource(nullptr, nullptr);
        // The default skin is shared through the forms manager; the widths and heights expected
        // below rest on "generic".
        GetUIFormsManager().GetDefaultSkin()->fontName = String("generic");
        UIControlsFixture::TearDown();
    }
    // The margin is set after construction, so the layout has to run here: preferredSize and
    // minimumSize are already measured with margin 2 when the label is returned.
    Ptr<CUIControlLabel> Label(const char* text) {
        Ptr<CUIControlLabel> label(new CUIControlLabel(String(text)));
        label->margin = 2.0f;
        label->UpdateLayout();
        return label;
    }
    // Draws one frame lasting dt, the time by which a running fade moves on. The recorder is
    // cleared first, so the result holds this draw's texts, and its lines and pictures can still
    // be read from the recorder afterwards. With the origin at x 10 and margin 2, left-aligned
    // text starts at 12.
    std::vector<CDraw2DRecorder::CCall> DrawTexts(CUIControlLabel& label, float w, float h, float dt = 0.0f) {
        GetSystem().m_realFrameTime = dt;
        recorder.Clear();
        label.Draw(10.0f, 20.0f, w, h, nullptr);
        return recorder.CallsOf(EOp::Text);
    }
};

TEST_F(UIControlLabelTest, MeasuresLinesAndWidths) {
    // Two lines of 16, a gap of 2 between them and a margin of 2 above and below: 38.
    EXPECT_EQ(Label("a\nb")->preferredSize.y, 16.0f * 2 + 2.0f + 4.0f);
    // An empty text still takes the height of one line, 16 + 4 = 20, unless collapsing is switched
    // on.
    EXPECT_EQ(Label("")->preferredSize.y, 16.0f + 4.0f);
    // The setters measure a laid-out label again.
    Ptr<CUIControlLabel> empty = Label("");
    empty->SetCollapseWhenEmpty(true);
    EXPECT_TRUE(empty->UpdateLayout());
    // Collapsing drops the margins as well, so the height is 0 and not 4.
    EXPECT_EQ(empty->preferredSize.y, 0.0f);
    Ptr<CUIControlLabel> wide = Label("abcdefgh");
    EXPECT_EQ(wide->minimumSize.x, 8 * 8.0f + 4.0f);
    wide->SetMinWidthFourChars(true);
    EXPECT_TRUE(wide->UpdateLayout());
    // The minimum falls from the whole text, 8 x 8 + 4 = 68, to four characters, 4 x 8 + 4 = 36.
    EXPECT_EQ(wide->minimumSize.x, 4 * 8.0f + 4.0f);
    Ptr<CUIControlLabel> fixed = Label("xy");
    // This is a plain field, so unlike the setters above it needs an explicit Invalidate before
    // the layout measures again. The width becomes 84, although "xy" alone would need 20.
    fixed->widthInChars = 10;
    fixed->Invalidate(false);
    fixed->UpdateLayout();
    EXPECT_EQ(fixed->preferredSize.x, 10 * 8.0f + 4.0f);
    EXPECT_EQ(Label("abc")->preferredSize.x, 3 * 8.0f + 4.0f);
}

TEST_F(UIControlLabelTest, FittingAlignmentAndTooltips) {
    Ptr<CUIControlLabel> label = Label("abcdefghij");
    label->SetTooltip(String("full text"));
    // The width of 68 less the margins leaves 64, room for 8 characters. Ten do not fit, so five
    // letters and three dots are drawn.
    auto texts = DrawTexts(*label, 8 * 8.0f + 4.0f, 20.0f);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "abcde...");
    // The tooltip depends on the last draw: it holds the given text while the label is cut, and is
    // empty once the text fits at width 200.
    EXPECT_EQ(label->tooltip, String("full text"));
    texts = DrawTexts(*label, 200.0f, 20.0f);
    EXPECT_EQ(texts[0].text, "abcdefghij");
    EXPECT_EQ(texts[0].points[0].x, 12.0f);
    EXPECT_TRUE(label->tooltip.IsEmpty());

    // Right alignment: the text is 80 wide, so it starts at 10 + 200 - 80 = 130.
    label->alignment = 4;
    texts = DrawTexts(*label, 200.0f, 20.0f);
    EXPECT_EQ(texts[0].points[0].x + 80.0f, 210.0f);  // ends on the right edge, no margin
    label->alignment = 2;
    texts = DrawTexts(*label, 200.0f, 20.0f);
    // Centring works inside the margins: 196 - 80 leaves 116, half of it is 58, and 12 + 58 = 70.
    EXPECT_EQ(texts[0].points[0].x, 12.0f + (196.0f - 80.0f) * 0.5f);
}

TEST_F(UIControlLabelTest, SteppedDownFontStaysForLaterLines) {
    Ptr<CUIControlLabel> label = Label("abcdefghij\nab");
    label->SetFontName(String("velmora_20"));
    // Between the margins there is room for 90. The first line steps down from velmora_20 to
    // velmora_18 and is then drawn whole; the short second line keeps the smaller font instead of
    // starting again from velmora_20.
    label->shrinkFontToFit = true;
    const auto texts = DrawTexts(*label, 90.0f + 4.0f, 60.0f);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].font, "velmora_18");
    EXPECT_EQ(texts[1].font, "velmora_18");
    EXPECT_EQ(texts[0].text, "abcdefghij");
}

TEST_F(UIControlLabelTest, PictureReplacesText) {
    Ptr<CUIControlLabel> label(
        new CUIControlLabel({99999.0f, 99999.0f}, 0xFFFFFFFFu, String("text"), String("dir/pic.tga")));
    label->UpdateLayout();
    // The picture's own 32 x 16 becomes the preferred size; the text given beside it is neither
    // measured nor drawn.
    EXPECT_EQ(label->preferredSize.x, 32.0f);
    EXPECT_EQ(label->preferredSize.y, 16.0f);
    EXPECT_TRUE(DrawTexts(*label, 64.0f, 32.0f).empty());
    const auto pictures = recorder.CallsOf(EOp::TexturedRect);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].texture, kLabelPicture);
    // A picture that cannot be found makes the label fall back to its text.
    label->SetImage(String("missing"));
    EXPECT_EQ(DrawTexts(*label, 64.0f, 32.0f).size(), 1u);
}

// Switched on after a layout, the picture takes the maximum width with its aspect at the next one: the switch
// relays the label and its container.
TEST_F(UIControlLabelTest, StretchingThePictureToWidthRelaysLabelAndParent) {
    Ptr<CUIControlLabel> label(new CUIControlLabel({100.0f, 9999.0f}, 0xFFFFFFFFu, String(), String("pic")));
    Ptr<CUIContainerOrder> parent(new CUIContainerOrder(UIAlign(-1)));
    ASSERT_TRUE(parent->AddItem(UIAlign(-1), false, Ptr<CUIItem>(label.Get()), String()));
    label->UpdateLayout();
    // Without the switch the picture keeps its own width, although up to 100 is allowed.
    EXPECT_EQ(label->preferredSize.x, 32.0f);
    const uint32_t parentCounter = parent->changeCounter;
    label->SetStretchImageToWidth(true);
    EXPECT_TRUE(label->GetStretchImageToWidth());
    EXPECT_GT(parent->changeCounter, parentCounter);
    ASSERT_TRUE(label->UpdateLayout());
    EXPECT_EQ(label->preferredSize.x, 100.0f);
    // The aspect is kept: 100 / 32 = 3.125, and 16 x 3.125 = 50.
    EXPECT_EQ(label->preferredSize.y, 50.0f);
    const uint32_t settled = label->changeCounter;
    label->SetStretchImageToWidth(true);
    EXPECT_EQ(label->changeCounter, settled) << "the same switch again changes nothing";
    parent->ClearContent();
}

TEST_F(UIControlLabelTest, FadeReachesHalfAlphaAfterOneSecond) {
    Ptr<CUIControlLabel> label = Label("fade");
    label->customTextColour = true;
    label->textColour = 0xFF00FF00u;
    label->fadeDuration = 2.0f;
    label->fadeStartAlpha = 0.0f;
    label->fadeEndAlpha = 1.0f;
    label->fadeElapsed = 0.0f;
    // These nine frames and the tenth below add up to 1.0 of the 2.0 seconds. Draw moves the clock
    // on before it picks the colour, so the tenth frame already shows half alpha.
    for (int i = 0; i < 9; ++i) {
        DrawTexts(*label, 100.0f, 20.0f, 0.1f);
    }
    // Outside an active window the colour also fades by the skin's opacity.
    const uint32_t full = label->ApplyWindowOpacity(0xFF00FF00u);
    const auto texts = DrawTexts(*label, 100.0f, 20.0f, 0.1f);
    EXPECT_NEAR(double(texts[0].colours[0] >> 24), double(full >> 24) * 0.5, 1.0);
    // This frame completes the 2.0 seconds; the zero-length one after it shows that the end alpha
    // stays.
    DrawTexts(*label, 100.0f, 20.0f, 1.0f);
    EXPECT_EQ(DrawTexts(*label, 100.0f, 20.0f, 0.0f)[0].colours[0], full);
}

// Each fade starts where the previous one was heading, however far that one got.
TEST_F(UIControlLabelTest, StartFadeChainsFromThePreviousTarget) {
    Ptr<CUIControlLabel> label = Label("fade");
    label->customTextColour = true;
    label->textColour = 0xFF00FF00u;
    const uint32_t full = label->ApplyWindowOpacity(0xFF00FF00u) >> 24;
    // Each call draws a frame, so it also moves the fade on by dt; the order of the calls matters.
    const auto alpha = [&](float dt) { return double(DrawTexts(*label, 100.0f, 20.0f, dt)[0].colours[0] >> 24); };
    label->StartFade(0.2f, 0.0f);
    EXPECT_NEAR(alpha(0.1f), full * 0.5, 1.0);
    // Cut short at half way: the next fade still starts from 0, the last target.
    label->StartFade(0.2f, 1.0f);
    // From 0 to 1, 0.05 of 0.2 seconds gives a quarter. Had the fade started from the half alpha
    // it had reached, it would show 0.5 + 0.5 x 0.25 = 0.625.
    EXPECT_EQ(label->fadeStartAlpha, 0.0f);
    EXPECT_NEAR(alpha(0.05f), full * 0.25, 1.0);
    // A frame far longer than the fade stops at the target and does not overshoot.
    EXPECT_NEAR(alpha(1.0f), double(full), 0.5);
}

// A struck-through label draws one line per text line at 0.66 of the line height, in the text colour.
TEST_F(UIControlLabelTest, StrikeThroughCrossesEveryLine) {
    Ptr<CUIControlLabel> label = Label("ab\nabcd");
    label->customTextColour = true;
    label->textColour = 0xFFE1272Bu;
    DrawTexts(*label, 100.0f, 40.0f);
    EXPECT_TRUE(recorder.CallsOf(EOp::Line).empty());
    label->SetStrikeThrough(true);
    const auto texts = DrawTexts(*label, 100.0f, 40.0f);
    const auto lines = recorder.CallsOf(EOp::Line);
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].colours[0], texts[i].colours[0]);
        // The stroke is as wide as its own text, not as the label: 2 x 8 = 16 and 4 x 8 = 32.
        EXPECT_EQ(lines[i].points[1].x - lines[i].points[0].x, i == 0 ? 16.0f : 32.0f) << i;
        EXPECT_EQ(lines[i].points[0].y, lines[i].points[1].y);
    }
    // 0.66 x 16 below each line's top (screen y counts upwards).
    EXPECT_NEAR(lines[0].points[0].y - lines[1].points[0].y, 16.0f + 1.0f, 1.0f);
}

TEST_F(UIControlLabelTest, ClickTellsObserversAndPassesOn) {
    Ptr<CUIControlLabel> label = Label("click");
    label->AddObserver(&log);
    // Press and release both return false, so the label does not take the click, yet its observers
    // hear of it, with a "changed" between the two.
    EXPECT_FALSE(label->OnMouseButton({1.0f, 1.0f}, true));
    EXPECT_FALSE(label->OnMouseButton({1.0f, 1.0f}, false));
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"press:controlLabel", "changed:controlLabel", "release:controlLabel"}));
    // A label's value change relayouts it but publishes nothing.
    log.events.clear();
    const uint32_t counter = label->changeCounter;
    EXPECT_TRUE(label->SetString(String("other")));
    EXPECT_GT(label->changeCounter, counter);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(UIControlLabelTest, LineCacheMeasuresOncePerTextAndFont) {
    Ptr<CUIControlLabel> label = Label("cached");
    // Counted from here, because the layout inside Label may already have split the text.
    const uint32_t splits = label->splitCount;
    for (int i = 0; i < 3; ++i) {
        DrawTexts(*label, 100.0f, 20.0f);
    }
    EXPECT_EQ(label->splitCount, splits);
    label->SetString(String("changed"));
    DrawTexts(*label, 100.0f, 20.0f);
    label->SetFontName(String("velmora_20"));
    DrawTexts(*label, 100.0f, 20.0f);
    // One split for the new text and one for the new font; the draws in between reuse the cached
    // lines.
    EXPECT_EQ(label->splitCount, splits + 2);
}

class UIControlCheckBoxTest : public UIControlsTestSupport::UIControlsFixture {};

TEST_F(UIControlCheckBoxTest, BoundToAnIntegerAndToggledByPressesAndCharacters) {
    int32_t outside = 5;
    Ptr<CUIControlCheckBox> box = Add(new CUIControlCheckBox(false));
    box->BindValue(&outside);
    box->AddObserver(&log);
    // Any value but 0 counts as checked, and binding leaves the 5 as it is. The first toggle
    // writes 0 and the next one 1, so the 5 does not come back.
    EXPECT_TRUE(*box->value.flag);
    Frame();
    const Vec2 centre = Centre(*box);
    Left(centre, true);
    Left(centre, false);
    EXPECT_EQ(outside, 0);
    // The press toggles, not the release: the value is 1 before the button goes up again.
    Left(centre, true);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "changed:controlCheckBox"), 2);

    // Inside the control, outside the box: taken, nothing toggled.
    EXPECT_TRUE(box->OnMouseButton({box->boxLeft + 17.0f, box->boxTop}, true));
    // The box is 16 wide, so a point 17 right of its left edge misses it.
    EXPECT_EQ(outside, 1);
    // Space and Enter are both taken; two toggles lead from 1 to 0 and back to 1.
    for (int character : {32, 13}) {
        EXPECT_TRUE(box->OnChar(character));
    }
    EXPECT_EQ(outside, 1);
    EXPECT_FALSE(box->OnChar(65));
}

TEST_F(UIControlCheckBoxTest, DrawsCentredWithAnInsetTick) {
    Ptr<CUIControlCheckBox> box(new CUIControlCheckBox(true));
    box->UpdateLayout();
    recorder.Clear();
    box->Draw(0.0f, 0.0f, 40.0f, 30.0f, nullptr);
    // The 16 x 16 box is centred: (40 - 16) / 2 = 12 and (30 - 16) / 2 = 7.
    EXPECT_EQ(box->boxLeft, 12.0f);
    EXPECT_EQ(box->boxTop, 7.0f);
    const auto outline = recorder.CallsOf(EOp::RectOutline);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].points[0].x, 12.0f);
    const auto tick = recorder.CallsOf(EOp::Rect);
    ASSERT_EQ(tick.size(), 1u);
    // The tick is inset by 4 at the left and top but by 3 at the right and bottom, so it runs from
    // 16 to 25.
    EXPECT_EQ(tick[0].points[0].x, 12.0f + 4.0f);
    EXPECT_EQ(tick[0].points[1].x, 12.0f + 16.0f - 3.0f);
    // Recorded y counts upwards on a screen 768 high, so the top edge is 768 - 11 = 757 and the
    // bottom edge 768 - 20 = 748.
    EXPECT_EQ(tick[0].points[0].y, 768.0f - (7.0f + 4.0f));
    EXPECT_EQ(tick[0].points[1].y, 768.0f - (7.0f + 16.0f - 3.0f));

    box->SetReadOnly(true);
    recorder.Clear();
    box->Draw(0.0f, 0.0f, 40.0f, 30.0f, nullptr);
    EXPECT_EQ(recorder.CallsOf(EOp::RectOutline)[0].colours[0],
              uint32_t(box->ApplyWindowOpacity(box->GetSkinValue(g_strSkinPrimaryRO))));
    EXPECT_FALSE(box->CanFocus());
    EXPECT_FALSE(box->SetChecked(false));
    // The point lies inside the box, which spans 12 to 28 and 7 to 23, so it is the read-only
    // state that refuses the press.
    EXPECT_FALSE(box->OnMouseButton({14.0f, 9.0f}, true));
    EXPECT_TRUE(*box->value.flag);
}

}  // namespace UIControlLabelCheckBoxTestLocal
