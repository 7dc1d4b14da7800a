// HUD fonts: the size table by screen height, the line-height fit, the derived fonts, the skin-changed event,
// floating messages moved to the new size, and the survival HUD's creation and skin.
#include <gtest/gtest.h>

#include "HudTestSupport.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace {

using Calls = std::vector<std::string>;

class CSkinEventListener : public IEventListener {
public:
    bool OnEvent(const String&, uintptr_t parameter, uint32_t, float) override {
        parameters.push_back(parameter);
        return true;
    }
    std::vector<uintptr_t> parameters;
};

class HudFontTest : public HudTestSupport::HudFixture {
protected:
    void Resize(uint32_t height) {
        recorder.SetScreenSize(height * 16 / 9, height);
        EXPECT_TRUE(GetGameMenuManager().OnEvent(String("eventViewportResized"), 0, 0, 0.0f));
    }
    static CUIWindowSkin& Skin() { return *GetGameMenuManager().GetWindowSkin(); }
    static std::vector<std::string> Fonts() {
        const CUIWindowSkin& s = Skin();
        return {s.fontName.c_str(),  s.labelFontName.c_str(), s.captionFontName.c_str(),
                s.fontName4.c_str(), s.fontName5.c_str(),     s.fontName6.c_str()};
    }
    static inline int s_smallestFont = 0;
};

// Without the fit (no other size of the family exists), the table row gives the fonts and metrics.
TEST_F(HudFontTest, TheSizeTableByScreenHeight) {
    SetHudFontProbe([](const String&) { return false; });
    struct Case {
        uint32_t height;
        const char* first;
        float frameMargin, padding, afterPadding, jitter;
    };
    for (const Case& c :
         {Case{1080, "velmora_37", 26.0f, 12.0f, 20.0f, 5.0f},
          Case{900, "velmora_31", 20.75f, 9.375f, 17.375f, 3.6875f},
          Case{2160, "velmora_41", 28.0f, 14.0f, 22.0f, 7.0f}, Case{1400, "velmora_41", 28.0f, 14.0f, 22.0f, 7.0f}}) {
        Resize(c.height);
        EXPECT_STREQ(Skin().fontName.c_str(), c.first) << c.height;
        EXPECT_FLOAT_EQ(Skin().paddingOverride.x, c.frameMargin) << c.height;
        EXPECT_FLOAT_EQ(Skin().paddingOverride.y, 0.8f * c.frameMargin) << c.height;
        EXPECT_FLOAT_EQ(Skin().padding, c.padding) << c.height;
        EXPECT_FLOAT_EQ(Skin().scrollBarSize, c.afterPadding) << c.height;
        EXPECT_FLOAT_EQ(Skin().spacing, c.jitter) << c.height;
    }
    Resize(1080);
    EXPECT_EQ(Fonts(), (std::vector<std::string>{"velmora_37", "velmora_41", "velmora_41", "velmora_39", "velmora_35",
                                                 "velmora_33"}));
    // Below 480 the first font and the metrics stay.
    Resize(400);
    EXPECT_STREQ(Skin().fontName.c_str(), "velmora_37");
    EXPECT_FLOAT_EQ(Skin().paddingOverride.x, 26.0f);
    // The size limit applies to the table's size and the derived ones.
    ui_font_size_max.SetInt(30);
    Resize(1400);
    EXPECT_EQ(Fonts(), (std::vector<std::string>{"velmora_30", "velmora_30", "velmora_30", "velmora_30", "velmora_28",
                                                 "velmora_26"}));
    EXPECT_FALSE(GetGameMenuManager().OnEvent(String("eventOther"), 0, 0, 0.0f));
}

// The first font moves one size at a time towards ui_font_scale x H: down to the smallest size still above it,
// or up to the largest size not above it; a size the family lacks ends the fit.
TEST_F(HudFontTest, TheLineHeightFitBothWays) {
    SetHudFontProbe([](const String&) { return true; });
    Resize(1080);  // target 28.08: from 37 down to 29
    EXPECT_STREQ(Skin().fontName.c_str(), "velmora_29");
    EXPECT_STREQ(Skin().labelFontName.c_str(), "velmora_33");
    ui_font_scale.SetFloat(0.04f);
    Resize(768);  // target 30.72: from 26 up to 30
    EXPECT_STREQ(Skin().fontName.c_str(), "velmora_30");

    ui_font_scale.Set(ui_font_scale.GetDefault());
    s_smallestFont = 33;
    SetHudFontProbe([](const String& name) { return GetUIFontSize(name) >= s_smallestFont; });
    Resize(1080);
    EXPECT_STREQ(Skin().fontName.c_str(), "velmora_33");
}

// The step posts "GEventSkinChanged" with the skin and moves floating messages by the change of the second font,
// keeping their lines.
TEST_F(HudFontTest, SkinChangedAndFloatingMessagesFollow) {
    SetHudFontProbe([](const String&) { return false; });
    CGameMenuManager& menus = GetGameMenuManager();
    CSkinEventListener listener;
    g_eventManager->RegisterListener(&listener, g_strGEventSkinChanged);
    const int32_t id = menus.CreateFloatingMessage(-1, String("k"), String("text"));
    CFloatingMessage* message = Hud().floatingMessages.FindValue(id);
    ASSERT_STREQ(message->font.c_str(), "velmora_36");
    message->lines.Add(String("kept"));
    Resize(1080);  // second font 36 -> 41
    g_eventManager->Update();
    g_eventManager->UnregisterListener(&listener);
    EXPECT_EQ(listener.parameters, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&Skin())}));
    EXPECT_STREQ(message->font.c_str(), "velmora_41");
    ASSERT_EQ(message->lines.Count(), 1u);
    EXPECT_STREQ(message->lines[0].c_str(), "kept");
}

// A survival level (an object tagged "survival_controller") gets a survival HUD at each resize; its skin is the
// window skin without frame.
TEST_F(HudFontTest, SurvivalHudFollowsTheArea) {
    CGameMenuManager& menus = GetGameMenuManager();
    Resize(768);
    EXPECT_FALSE(menus.IsSurvivalHudActive());
    ASSERT_TRUE(
        Run("::controller <- { qm_Template = { InfoObject = { name = \"info\" } } }\n"
            "::tagged <- null\n"
            "q_World.qm_Area <- { GetObjectByTags = function(tag) { ::Log(\"GetObjectByTags\", [tag]); "
            "return ::tagged } }\n"
            "::area = {}\n"));
    TakeCalls();
    Resize(768);
    EXPECT_EQ(TakeCalls(), (Calls{"GetObjectByTags survival_controller"}));
    EXPECT_FALSE(menus.IsSurvivalHudActive());
    ASSERT_TRUE(Run("::tagged = ::controller"));
    menus.CreateSurvivalHud();
    ASSERT_TRUE(menus.IsSurvivalHudActive());
    const Ptr<CUIWindow> first = menus.GetSurvivalHud();
    Resize(1080);
    ASSERT_TRUE(menus.IsSurvivalHudActive());
    EXPECT_NE(menus.GetSurvivalHud().Get(), first.Get());

    const Ptr<CUIWindow> window(new CUIWindow());
    menus.ReskinSurvivalHud(window);
    ASSERT_TRUE(window->skin);
    EXPECT_NE(window->skin.Get(), &Skin());
    EXPECT_EQ(window->skin->topGapFactor, 0.0f);
    EXPECT_EQ(window->skin->paddingOverride.x, 0.0f);
    EXPECT_STREQ(window->skin->labelFontName.c_str(), Skin().labelFontName.c_str());
    window->ClearContent();
    ASSERT_TRUE(Run("::area = null"));
    menus.CreateSurvivalHud();
    EXPECT_FALSE(menus.IsSurvivalHudActive());
}

}  // namespace
