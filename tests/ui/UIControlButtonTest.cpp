// Tests of the button: widths, cut captions, colour states and frames, pictures, the delayed click through
// the event manager, keys and toggles, and the window lock its press takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"

namespace UIControlButtonTestLocal {

// The clicks of a log: its activation and change events.
std::vector<std::string> Clicks(const std::vector<std::string>& events) {
    std::vector<std::string> clicks;
    for (const std::string& e : events) {
        if (e.rfind("activated", 0) == 0 || e.rfind("changed", 0) == 0) {
            clicks.push_back(e);
        }
    }
    return clicks;
}

using EOp = CDraw2DRecorder::EOp;

// Fake pictures: texture addresses that are never read, told apart and sized by the name's length.
CTextureRes* FakeTexture(int32_t length) { return reinterpret_cast<CTextureRes*>(uintptr_t(0x1000 + length)); }

CUITextureRef FakeLookup(const String& name) {
    if (name == String("missing")) {
        return {};
    }
    return {FakeTexture(name.Length()), {float(name.Length()) * 4.0f, 8.0f}};
}

int g_releases = 0;
void FakeRelease(CTextureRes*) { ++g_releases; }

// Spacing 4 (the skin's), font "generic": 8 per character, line height 16.
class UIControlButtonTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        SetUITextureSource(FakeLookup, FakeRelease);
    }
    void TearDown() override {
        SetUITextureSource(nullptr, nullptr);
        UIControlsFixture::TearDown();
    }
    // The caption drawn when the button is drawn alone at a width.
    std::string DrawnCaption(CUIControlButton& button, float width) {
        recorder.Clear();
        button.UpdateLayout();
        button.Draw(0.0f, 0.0f, width, 24.0f, nullptr);
        const auto texts = recorder.CallsOf(EOp::Text);
        return texts.empty() ? std::string() : texts[0].text;
    }
};

TEST_F(UIControlButtonTest, WidthsAndCutCaptions) {
    Ptr<CUIControlButton> button(new CUIControlButton(String("abcdefghijkl")));
    button->UpdateLayout();
    EXPECT_EQ(button->minimumSize.x, 10 * 8.0f + 8.0f);
    EXPECT_EQ(button->preferredSize.x, 12 * 8.0f + 8.0f);
    EXPECT_EQ(button->preferredSize.y, 16.0f + 8.0f);
    // The minimum in characters counts line heights; setting it measures the button again.
    button->SetMinWidthChars(8);
    EXPECT_TRUE(button->UpdateLayout());
    EXPECT_EQ(button->minimumSize.x, 8 * 16.0f + 8.0f);
    EXPECT_EQ(button->preferredSize.x, 8 * 16.0f + 8.0f);
    button->SetMinWidthChars(0);

    // Room for 8 characters after the spacing.
    button->SetString(String("abcdefghijklm"));
    EXPECT_EQ(DrawnCaption(*button, 8 * 8.0f + 8.0f), "abcde...");
    button->middleEllipsis = true;
    EXPECT_EQ(DrawnCaption(*button, 8 * 8.0f + 8.0f), "abc...lm");
    EXPECT_EQ(DrawnCaption(*button, 2 * 8.0f + 8.0f), "...");
    button->middleEllipsis = false;
    GetUIFormsManager().GetDefaultSkin()->fontName = String("velmora_20");  // 10 per character
    button->shrinkFontToFit = true;
    recorder.Clear();
    button->Invalidate(false);
    button->UpdateLayout();
    button->Draw(0.0f, 0.0f, 13 * 9.0f + 8.0f, 24.0f, nullptr);
    const auto texts = recorder.CallsOf(EOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "abcdefghijklm");
    EXPECT_EQ(texts[0].font, "velmora_18");
    GetUIFormsManager().GetDefaultSkin()->fontName = String("generic");
}

TEST_F(UIControlButtonTest, ColourStatesAndFrames) {
    Ptr<CUIControlButton> button(new CUIControlButton(String("ok")));
    auto frame = [&] {
        recorder.Clear();
        button->UpdateLayout();
        button->Draw(0.0f, 0.0f, 60.0f, 24.0f, nullptr);
        return recorder.CallsOf(EOp::RectOutline).at(0).colours;
    };
    auto fill = [&] { return recorder.CallsOf(EOp::Rect).at(0).colours[0]; };
    auto text = [&] { return recorder.CallsOf(EOp::Text).at(0).colours[0]; };
    // Outside an active window colours fade by the skin's opacity.
    auto faded = [&](uint32_t colour) { return uint32_t(button->ApplyWindowOpacity(colour)); };
    const uint32_t primary = faded(button->GetSkinValue(g_strSkinPrimary));
    const uint32_t primaryRO = faded(button->GetSkinValue(g_strSkinPrimaryRO));

    auto colours = frame();  // raised: light left and top, shade right and bottom
    EXPECT_EQ(colours[0], primary);
    EXPECT_EQ(colours[1], primary);
    EXPECT_EQ(colours[2], uint32_t(Color::AdjustBrightness(primary, -0.4f)));
    EXPECT_EQ(text(), primary);
    button->pressed = true;
    HoldLeft(true);  // held: no click yet
    colours = frame();
    EXPECT_EQ(colours[2], primary);  // sunken
    EXPECT_EQ(colours[0], uint32_t(Color::AdjustBrightness(primary, -0.4f)));
    button->pressed = false;

    button->focused = true;
    frame();
    EXPECT_EQ(fill(), button->GetSkinValue(g_strSkinFocus));
    button->focused = false;

    button->SetReadOnly(true);
    colours = frame();
    EXPECT_EQ(fill(), faded(button->GetSkinValue(g_strSkinWindowInside)));
    EXPECT_EQ(text(), primaryRO);
    EXPECT_EQ(colours[2], uint32_t(Color::AdjustBrightness(primaryRO, -0.2f)));
    EXPECT_FALSE(button->CanFocus());
    EXPECT_TRUE(button->OnMouseButton({5.0f, 5.0f}, true));
    EXPECT_FALSE(button->pressed);

    button->customTextColour = true;
    button->textColour = 0xFF123456u;
    button->SetReadOnly(false);
    frame();
    EXPECT_EQ(text(), faded(0xFF123456u));
}

TEST_F(UIControlButtonTest, PicturesByStateAndNeverTheDefault) {
    Ptr<CUIControlButton> button(new CUIControlButton(String("go")));
    button->SetImages(String("normal"), String("ro"), String("toggled"));
    auto drawnTexture = [&] {
        recorder.Clear();
        button->UpdateLayout();
        button->Draw(0.0f, 0.0f, 120.0f, 24.0f, nullptr);
        const auto pictures = recorder.CallsOf(EOp::TexturedRect);
        return pictures.empty() ? nullptr : pictures[0].texture;
    };
    EXPECT_EQ(drawnTexture(), FakeTexture(6));
    // The picture widens the button by its width and a line height.
    EXPECT_EQ(button->preferredSize.x, (2 * 8.0f + 2 * 16.0f) + 8.0f + 24.0f + 16.0f);
    button->SetReadOnly(true);
    EXPECT_EQ(drawnTexture(), FakeTexture(2));
    button->SetReadOnly(false);
    button->toggle = true;
    button->pressed = true;
    EXPECT_EQ(drawnTexture(), FakeTexture(7));

    const int releasesBefore = g_releases;
    button->SetImages(String("missing"), String(), String());
    EXPECT_EQ(g_releases, releasesBefore + 3);
    EXPECT_FALSE(button->images[0]);
    EXPECT_EQ(drawnTexture(), nullptr);
}

TEST_F(UIControlButtonTest, ClickArrivesOneFrameAfterTheReleaseWasDrawn) {
    Ptr<CUIControlButton> button = Add(new CUIControlButton(String("Apply")));
    button->AddObserver(&log);
    Frame();
    const Vec2 at = Centre(*button);
    Left(at, true);
    EXPECT_TRUE(button->pressed);
    EXPECT_TRUE(window->readOnly);  // nothing else in the window takes input meanwhile
    Frame();
    Left(at, false);
    Frame();  // the release is drawn: the click is posted
    EXPECT_FALSE(button->pressed);
    EXPECT_TRUE(Clicks(log.events).empty());
    Frame();
    EXPECT_EQ(Clicks(log.events), (std::vector<std::string>{"activated:controlButton", "changed:controlButton"}));
    EXPECT_FALSE(window->readOnly);
    Frame();
    EXPECT_EQ(Clicks(log.events).size(), 2u);
}

TEST_F(UIControlButtonTest, ReleaseOffTheButtonDropsTheClick) {
    Ptr<CUIControlButton> button = Add(new CUIControlButton(String("Apply")));
    button->AddObserver(&log);
    Frame();
    Left(Centre(*button), true);
    Left({1000.0f, 700.0f}, false);
    Frame();
    Frame();
    EXPECT_TRUE(Clicks(log.events).empty());
    EXPECT_FALSE(window->readOnly);
}

TEST_F(UIControlButtonTest, KeysClickWhereverThePointerIs) {
    Ptr<CUIControlButton> button = Add(new CUIControlButton(String("Apply")));
    button->AddObserver(&log);
    Frame();
    button->Focus();
    PointerAt(1000.0f, 700.0f);
    for (int key : {13, 32}) {
        log.events.clear();
        EXPECT_TRUE(GetUIFormsManager().OnKey(key, true));
        Frame();
        Frame();
        EXPECT_EQ(log.events, (std::vector<std::string>{"key" + std::to_string(key) + "+:controlButton",
                                                        "activated:controlButton", "changed:controlButton"}))
            << key;
    }
    log.events.clear();
    EXPECT_TRUE(button->OnKey(65, true));  // consumed, nothing else
    Frame();
    Frame();
    EXPECT_EQ(log.events, (std::vector<std::string>{"key65+:controlButton"}));

    // A toggle button flips and clicks at once, with no event.
    button->toggle = true;
    log.events.clear();
    EXPECT_TRUE(button->OnKey(32, true));
    EXPECT_TRUE(button->pressed);
    EXPECT_EQ(log.events.size(), 3u);
    Frame();
    Frame();
    EXPECT_EQ(log.events.size(), 3u);
    Left(Centre(*button), true);
    EXPECT_FALSE(button->pressed);
    EXPECT_FALSE(window->readOnly);
}

TEST_F(UIControlButtonTest, WindowLockIsOnlyEverFreedByItsOwner) {
    Ptr<CUIControlButton> button = Add(new CUIControlButton(String("Apply")));
    Ptr<CUIControlButton> other = Add(new CUIControlButton(String("Other")));
    button->AddObserver(&log);
    Frame();

    // A lock the owner set is not undone by a keyboard click.
    window->SetReadOnly(true);
    other->OnKey(13, true);
    Frame();
    Frame();
    EXPECT_TRUE(window->readOnly);
    window->SetReadOnly(false);

    // A button cleared with its click pending frees the window it locked, and its click never comes.
    Left(Centre(*button), true);
    Left(Centre(*button), false);
    Frame();  // posted
    ASSERT_TRUE(window->readOnly);
    client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(button.Get())));
    button->ClearContent();
    EXPECT_FALSE(window->readOnly);
    Frame();
    EXPECT_TRUE(Clicks(log.events).empty());

    // Destroyed while pressed: the same.
    const Vec2 onFace{5.0f, other->contentOffset + 2.0f};
    other->OnMouseButton(onFace, true);
    ASSERT_TRUE(window->readOnly);
    client->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(other.Get())));
    other.Release();
    EXPECT_FALSE(window->readOnly);
    Frame();
}

}  // namespace UIControlButtonTestLocal
