// Tests of the colour swatch: its sizes, its box and HDR label, the vector it may mirror, and the pick
// window with its Cancel, Ok and reopen guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlColor.h"
#include "ui/controls/UIControlColorPicker.h"
#include "ui/controls/UIControlLineEditWithSlider.h"

namespace UIControlColorTestLocal {

using EOp = CDraw2DRecorder::EOp;

// Font "generic": advance 8, line height 16.
class UIControlColorTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    // The log starts observing only after the swatch is added, so Commits() counts the
    // notifications from that point on.
    Ptr<CUIControlColor> Swatch(uint32_t colour, bool hasAlpha = false) {
        Ptr<CUIControlColor> swatch = Add(new CUIControlColor(hasAlpha, &colour));
        swatch->AddObserver(&log);
        return swatch;
    }
    // Counts over the whole log, which no test here clears, so expected numbers are running
    // totals: two edits and then a Cancel read 2, then 3.
    int Commits() const {
        int n = 0;
        for (const std::string& e : log.events) {
            n += e == "changed:controlColor";
        }
        return n;
    }
    // Needs the Frame first: the draw sets drawX, drawY and drawHeight, from which the click is
    // aimed, and it also lifts a reopenGuard left by an earlier close.
    void Open(CUIControlColor& swatch) {
        Frame();
        Left({swatch.drawX + 10.0f, swatch.drawY + swatch.drawHeight * 0.5f}, true);
        Left({swatch.drawX + 10.0f, swatch.drawY + swatch.drawHeight * 0.5f}, false);
    }
};

// At 8 per character, 3 characters give 3 * 8 + 6 = 30, which is below the usual 70 and 38 and so
// becomes preferred, minimum and maximum width alike. 10 characters give 86, which only caps the
// maximum. With -1 there is no cap, written as -1.
TEST_F(UIControlColorTest, SizesFollowTheWidthInCharacters) {
    struct {
        int32_t n;
        Vec2 preferred;
        Vec2 minimum;
        Vec2 maximum;
    } cases[] = {
        {-1, {70.0f, 38.0f}, {38.0f, 38.0f}, {-1.0f, -1.0f}},
        {3, {30.0f, 38.0f}, {30.0f, 38.0f}, {30.0f, -1.0f}},
        {10, {70.0f, 38.0f}, {38.0f, 38.0f}, {86.0f, -1.0f}},
    };
    for (const auto& c : cases) {
        const uint32_t colour = 0;
        // A fresh swatch for each row, laid out without being added or drawn, so no size carries
        // over from the row before.
        Ptr<CUIControlColor> swatch(new CUIControlColor(false, &colour));
        swatch->widthInChars = c.n;
        swatch->UpdateLayout();
        EXPECT_EQ(swatch->preferredSize.x, c.preferred.x) << c.n;
        EXPECT_EQ(swatch->preferredSize.y, c.preferred.y) << c.n;
        EXPECT_EQ(swatch->minimumSize.x, c.minimum.x) << c.n;
        EXPECT_EQ(swatch->maximumSize.x, c.maximum.x) << c.n;
        EXPECT_EQ(swatch->maximumSize.y, c.maximum.y) << c.n;
    }
}

TEST_F(UIControlColorTest, DrawsCheckerboardColourAndHdrLabel) {
    Ptr<CUIControlColor> swatch = Swatch(0x80808080u);
    swatch->intensity = 2.0f;
    recorder.Clear();
    swatch->Draw(10.0f, 20.0f, 100.0f, 50.0f, nullptr);
    // The colour itself is the last rectangle, painted over the checkerboard, which is why back()
    // finds it.
    const auto rects = recorder.CallsOf(EOp::Rect);
    // 94 x 32 box in cells of 8.96: 11 columns, 4 rows.
    ASSERT_EQ(rects.size(), 44u + 1u);
    EXPECT_EQ(rects[0].colours[0], 0xFFAAAAAAu);
    EXPECT_EQ(rects[1].colours[0], 0xFF555555u);
    EXPECT_EQ(rects[11].colours[0], 0xFF555555u);
    // Red, green and blue doubled and clamped; alpha as it is.
    EXPECT_EQ(rects.back().colours[0], 0x80FFFFFFu);
    const auto texts = recorder.CallsOf(EOp::Text);
    // Exactly one text: the label appears because the intensity is above 1, and the second half of
    // the test shows it gone at 1.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "HDR");
    EXPECT_EQ(texts[0].font, "generic");
    EXPECT_EQ(texts[0].points[0].x, 18.0f);
    EXPECT_EQ(texts[0].points[0].y, 768.0f - 34.0f);

    swatch->intensity = 1.0f;
    // Without this Clear the label from the first Draw would still be in the recorder and the
    // check for no text would fail.
    recorder.Clear();
    swatch->Draw(10.0f, 20.0f, 100.0f, 50.0f, nullptr);
    EXPECT_TRUE(recorder.CallsOf(EOp::Text).empty());
    EXPECT_EQ(recorder.CallsOf(EOp::Rect).back().colours[0], 0x80808080u);
}

// Each channel becomes (value - minimum) / (maximum - minimum), clamped to 0..1 and scaled to 255
// with rounding. In the third row 0 in the range -1..1 gives 0.5, so 127.5, so 0x80. Without alpha
// the top byte is 0xFF whatever the fourth number is, and an empty range gives zero in all four
// bytes instead of dividing by zero.
TEST_F(UIControlColorTest, VectorChannelsClampAndAnEmptyRangeGivesZero) {
    struct {
        float vector[4];
        float minimum;
        float maximum;
        bool hasAlpha;
        uint32_t expected;
    } cases[] = {
        {{-0.5f, 2.0f, 0.5f, 0.0f}, 0.0f, 1.0f, false, 0xFF00FF80u},
        {{0.25f, 1.0f, 0.0f, 1.5f}, 0.0f, 1.0f, true, 0xFF40FF00u},
        {{-1.0f, 0.0f, 1.0f, 0.0f}, -1.0f, 1.0f, true, 0x800080FFu},
        {{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, true, 0x00000000u},
    };
    for (const auto& c : cases) {
        // The starting colour matches none of the expected values, so a swatch that ignored its
        // vector would fail every row.
        Ptr<CUIControlColor> swatch = Swatch(0x12345678u, c.hasAlpha);
        float vector[4] = {c.vector[0], c.vector[1], c.vector[2], c.vector[3]};
        swatch->vector = vector;
        swatch->vectorMinimum = c.minimum;
        swatch->vectorMaximum = c.maximum;
        swatch->Draw(0.0f, 0.0f, 100.0f, 50.0f, nullptr);
        EXPECT_EQ(swatch->GetValueAsUInt(), c.expected) << c.vector[0];
    }
}

TEST_F(UIControlColorTest, PickWindowOpensUnderTheBoxAndCancelRestores) {
    Ptr<CUIControlColor> swatch = Swatch(0xFF204060u);
    // Must be set before the window opens, as the picker is expected to come up with its intensity
    // field already there.
    swatch->highDynamicRange = true;
    Open(*swatch);
    ASSERT_TRUE(swatch->pickWindow);
    // Cancel empties swatch->pickWindow, so the test keeps its own reference to look at the window
    // afterwards.
    const Ptr<CUIWindow> pick = swatch->pickWindow;
    EXPECT_EQ(pick->title, String("Pick color"));
    EXPECT_TRUE(pick->modal);
    EXPECT_EQ(pick->styleFlags, 0xA9u);
    EXPECT_EQ(pick->position.x, swatch->boxLeft);
    EXPECT_EQ(pick->position.y, swatch->boxTop + 16.0f + 4.0f);
    ASSERT_TRUE(swatch->picker && swatch->cancelButton && swatch->okButton);
    EXPECT_TRUE(swatch->picker->fields[CUIControlColorPicker::kIntensity]);
    swatch->OpenPickWindow();  // a second request does nothing
    EXPECT_EQ(swatch->pickWindow.Get(), pick.Get());

    swatch->picker->fields[CUIControlColorPicker::kRed]->SetValueFromInt(255);
    swatch->picker->fields[CUIControlColorPicker::kIntensity]->SetValueFromFloat(3.0f);
    // Only the red byte moves, from 0x20 to 0xFF. Edits reach the swatch at once, before any
    // button is pressed, and each of the two fields notifies once.
    EXPECT_EQ(swatch->GetValueAsUInt(), 0xFFFF4060u);
    EXPECT_EQ(swatch->intensity, 3.0f);
    EXPECT_EQ(Commits(), 2);
    // Cancel puts back both the colour and the intensity held at opening, and this counts as one
    // more change for the observers.
    swatch->cancelButton->CommitValue();
    EXPECT_EQ(swatch->GetValueAsUInt(), 0xFF204060u);
    EXPECT_EQ(swatch->intensity, 1.0f);
    EXPECT_EQ(Commits(), 3);
    EXPECT_FALSE(swatch->pickWindow);
    EXPECT_TRUE(swatch->focused);
    // The swatch lets go of the window at once, but the window itself is closed only in the next
    // frame, and that must not notify again.
    Frame();
    EXPECT_TRUE(pick->closed);
    EXPECT_EQ(Commits(), 3);
}

TEST_F(UIControlColorTest, OkKeepsThePickAndTheGuardHoldsUntilTheNextDraw) {
    Ptr<CUIControlColor> swatch = Swatch(0xFF204060u);
    Open(*swatch);
    ASSERT_TRUE(swatch->okButton);
    swatch->okButton->CommitValue();
    EXPECT_FALSE(swatch->pickWindow);
    EXPECT_EQ(Commits(), 0);  // Ok after no change does not notify
    EXPECT_TRUE(swatch->reopenGuard);
    // Enter is reported as handled although the guard keeps the window shut, so the key does not
    // pass on to anything else.
    EXPECT_TRUE(swatch->OnChar(13));
    EXPECT_FALSE(swatch->pickWindow);
    // The draw in this frame lifts the guard, after which Space opens the window again.
    Frame();
    EXPECT_FALSE(swatch->reopenGuard);
    EXPECT_TRUE(swatch->OnChar(32));
    ASSERT_TRUE(swatch->pickWindow);

    // A change kept by Ok notifies once more when the window hides.
    swatch->picker->fields[CUIControlColorPicker::kBlue]->SetValueFromInt(0);
    EXPECT_EQ(Commits(), 1);
    // The edit has already notified once, so Ok brings the total to 2. This differs from the first
    // Ok, where nothing had changed and nothing was sent.
    swatch->okButton->CommitValue();
    EXPECT_EQ(swatch->GetValueAsUInt(), 0xFF204000u);
    EXPECT_EQ(Commits(), 2);
}

// While read-only the swatch refuses keys and presses alike, returning false so that they count as
// unhandled. The second half clears a swatch whose window is still open.
TEST_F(UIControlColorTest, ReadOnlySwatchIgnoresKeysAndClearingClosesTheWindow) {
    Ptr<CUIControlColor> swatch = Swatch(0xFF000000u);
    swatch->SetReadOnly(true);
    EXPECT_FALSE(swatch->OnChar(13));
    EXPECT_FALSE(swatch->OnMouseButton({5.0f, swatch->boxOffset + 1.0f}, true));
    EXPECT_FALSE(swatch->pickWindow);
    swatch->SetReadOnly(false);
    Open(*swatch);
    const Ptr<CUIWindow> pick = swatch->pickWindow;
    ASSERT_TRUE(pick);
    // The swatch leaves the page before it is cleared, so the later Frame does not draw it. The
    // local reference keeps it alive for ClearContent.
    client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(swatch.Get())));
    swatch->ClearContent();
    // Modality ends at once, so the page can take input again even before the window closes in the
    // next frame.
    EXPECT_FALSE(pick->modal);
    Frame();
    EXPECT_TRUE(pick->closed);
}

}  // namespace UIControlColorTestLocal
