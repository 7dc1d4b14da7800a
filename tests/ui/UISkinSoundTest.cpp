// Skin sounds on the null output: a window opening, a button click and a focus step play their skin's events
// through the sound engine; unknown events and a missing engine play nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sound/NullSoundScope.h"
#include "UIControlsTestSupport.h"
#include "ui/UIStrings.h"
#include "ui/controls/UIControlButton.h"

namespace UISkinSoundTestLocal {

constexpr const char* kProject = R"(<soundproject format="1" name="global">
<category name="gui"/>
<group name="ui"><event name="open" category="gui"/><event name="click" category="gui"/>
<event name="focus" category="gui"/><event name="close"/></group>
</soundproject>)";

class UISkinSoundTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void SetUp() override {
        UIControlsFixture::SetUp();
        skin = Ptr<CUIWindowSkin>(new CUIWindowSkin());
        skin->Assign(*window->skin);
        skin->sounds.Set(g_strSndWindowCreated, String("global/ui/open"));
        skin->sounds.Set(g_strSndWindowDestroyed, String("global/ui/close"));
        skin->sounds.Set(g_strSndButtonClicked, String("global/ui/click"));
        skin->sounds.Set(g_strSndFocusNext, String("global/ui/focus"));
        skin->sounds.Set(g_strSndSliderClicked, String("global/ui/nothing-of-that-name"));
        window->SetSkin(skin);
    }
    Ptr<CUIWindowSkin> skin;
};

TEST_F(UISkinSoundTest, OpeningClickingAndFocusingPlayTheSkinEvents) {
    CNullSoundScope sound(kProject);
    ASSERT_TRUE(sound.started);
    // A window that plays sounds plays its opening sound once, on its first laid-out frame.
    Ptr<CUIWindow> other(
        new CUIWindow(uint32_t(-1), Ptr<CUIContainer>(new CUIContainerOrder(true, 4.0f, 0x408)), String("other")));
    other->playSounds = true;
    other->SetSkin(skin);
    other->SetVisible(true);
    Frame();
    Frame();
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/ui/open:gui"});

    sound.ClearStarted();
    const Ptr<CUIControlButton> button = Add(new CUIControlButton(String("Go")));
    const Ptr<CUIControlButton> next = Add(new CUIControlButton(String("Next")));
    Frame();
    button->OnKey(13, true);
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/ui/click:gui"});

    sound.ClearStarted();
    button->OnChar(9);  // tab: the focus moves on
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/ui/focus:gui"});

    // Closing plays the closing event; without a category of its own it sounds in the master category.
    sound.ClearStarted();
    other->Close();
    EXPECT_EQ(sound.Started(), std::vector<std::string>{"global/ui/close:master"});
}

TEST_F(UISkinSoundTest, UnknownEventsAndNoEngineFreeEverything) {
    {
        CNullSoundScope sound(kProject);
        ASSERT_TRUE(sound.started);
        const uint32_t before = sound.engine->m_instances.Count();
        CUIWindowSkin::PlaySound(skin.Get(), g_strSndSliderClicked);    // mapped to an event the project lacks
        CUIWindowSkin::PlaySound(skin.Get(), g_strSndComboBoxClicked);  // not mapped
        EXPECT_TRUE(sound.Started().empty());
        EXPECT_EQ(sound.engine->m_instances.Count(), before) << "a failed bind keeps no instance";
    }
    CSoundEngine* const before = g_soundEngine;
    g_soundEngine = nullptr;
    CUIWindowSkin::PlaySound(skin.Get(), g_strSndButtonClicked);
    g_soundEngine = before;
}

}  // namespace UISkinSoundTestLocal
