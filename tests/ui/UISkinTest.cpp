// Tests of the window skin, the default skin and the shared UI String constants.
#include <gtest/gtest.h>

#include "console/CVarTable.h"
#include "render/scene/Draw2DRecorder.h"
#include "sound/SoundEngine.h"
#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UISkinTestLocal {

// Exercises CUIWindowSkin by itself and through GetUIFormsManager, whose Init fills the default
// skin from console variables. Colours and sounds sit in maps keyed by the shared String
// constants, so the closing test pins the texts behind those constants. Several tests change
// globals: the console variable and g_soundEngine are saved first and put back by hand, while a
// scope object installs the drawing recorder. Init has to run after the variables are set, because
// the skin keeps the values it read then.
TEST(UIWindowSkinTest, ConstructorValues) {
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    EXPECT_TRUE(skin->buttonBackground);
    EXPECT_TRUE(skin->drawBorder);
    EXPECT_EQ(skin->titleAlignment, 1);
    EXPECT_FALSE(skin->shadow);
    EXPECT_EQ(skin->paddingOverride.x, -1.0f);
    EXPECT_TRUE(skin->fontName.IsEmpty());
    EXPECT_EQ(skin->values.Count(), 0u);
    EXPECT_EQ(skin->sounds.Count(), 0u);
    EXPECT_STREQ(skin->GetClassName(), "CUIWindowSkin");
}

// The variable is set to one colour before Init and to another after it. A skin that looked the
// variable up at each read would return 0xFF405060 instead of 0xFF102030.
TEST(UIWindowSkinTest, DefaultSkinReadsTheVariablesOnce) {
    CDraw2DRecorder recorder;
    CDraw2DRecorder::CScope scope(recorder);
    const String primaryBefore = ui_color_primary.GetValue();
    ui_color_primary.Set(String("0xFF102030"));
    GetUIFormsManager().Init();
    ui_color_primary.Set(String("0xFF405060"));
    const Ptr<CUIWindowSkin> skin = GetUIFormsManager().GetDefaultSkin();
    // Restored before the ASSERT below, because a failed ASSERT returns from the test at once and
    // would leave the changed colour to later tests.
    ui_color_primary.Set(primaryBefore);
    ASSERT_TRUE(skin);

    EXPECT_EQ(skin->GetValue(g_strSkinPrimary), 0xFF102030u);
    // The focus variant follows the primary colour: it reads the overridden 0xFF102030, while the
    // RO variant keeps a grey of its own.
    EXPECT_EQ(skin->GetValue(g_strSkinPrimaryFocus), 0xFF102030u);
    EXPECT_EQ(skin->GetValue(g_strSkinPrimaryRO), 0xFF888888u);
    EXPECT_EQ(skin->GetValue(g_strSkinFocus), 0xFF700000u);
    EXPECT_EQ(skin->GetValue(g_strSkinCursor), 0xFF00FFFFu);
    EXPECT_EQ(skin->GetValue(g_strSkinWindowBorder), 0xFFFFFFFFu);
    EXPECT_EQ(skin->GetValue(g_strSkinWindowTop), 0xFF570000u);
    EXPECT_EQ(skin->GetValue(g_strSkinWindowInside), 0xFF300000u);
    EXPECT_EQ(skin->GetValue(g_strSkinComboBackground), 0xFF300000u);
    // Nine entries are the nine keys read above. The count has to be taken before the lookup of a
    // missing key below, which makes it ten.
    EXPECT_EQ(skin->values.Count(), 9u);
    EXPECT_FLOAT_EQ(skin->inactiveOpacity, 0.7f);
    EXPECT_EQ(skin->padding, 8.0f);  // half the line height of "generic"
    EXPECT_EQ(skin->scrollBarSize, 16.0f);
    EXPECT_EQ(skin->spacing, 4.0f);
    EXPECT_EQ(skin->topGapFactor, 1.0f);
    EXPECT_STREQ(skin->fontName.c_str(), "generic");
    EXPECT_TRUE(skin->labelFontName.IsEmpty());
    EXPECT_EQ(skin->sounds.Count(), 0u);

    // A null skin is accepted and yields 8, the same padding as the default skin; a given skin
    // yields its own.
    EXPECT_EQ(CUIWindowSkin::GetPadding(nullptr), 8.0f);
    Ptr<CUIWindowSkin> other(new CUIWindowSkin());
    other->padding = 3.0f;
    EXPECT_EQ(CUIWindowSkin::GetPadding(other), 3.0f);

    // A missing key reads 0 and is added.
    EXPECT_EQ(skin->GetValue(String("Missing")), 0u);
    EXPECT_EQ(skin->values.Count(), 10u);
    // Takes the probe key out again, so the map returns from ten entries to nine.
    skin->values.Remove(String("Missing"));
}

TEST(UIWindowSkinTest, AssignCopiesBothMapsDeeply) {
    Ptr<CUIWindowSkin> source(new CUIWindowSkin());
    source->values.Set(g_strSkinPrimary, 0xFF000001u);
    source->sounds.Set(g_strSndButtonClicked, String("ui/click"));
    source->fontName = String("velmora_20");
    source->padding = 5.0f;
    source->shadow = true;
    Ptr<CUIWindowSkin> copy(new CUIWindowSkin());
    copy->Assign(*source);
    // The copy is held by one Ptr, so its count must still be 1 after Assign. A wrong count would
    // free the object too early or not at all.
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->GetValue(g_strSkinPrimary), 0xFF000001u);
    EXPECT_STREQ(copy->sounds.FindValue(g_strSndButtonClicked)->c_str(), "ui/click");
    EXPECT_EQ(copy->fontName, source->fontName);
    EXPECT_EQ(copy->padding, 5.0f);
    EXPECT_TRUE(copy->shadow);

    // Overwriting both entries in the copy and then reading the source shows that the two skins
    // share no map storage.
    copy->values.Set(g_strSkinPrimary, 0xFF000002u);
    copy->sounds.Set(g_strSndButtonClicked, String("ui/other"));
    EXPECT_EQ(source->GetValue(g_strSkinPrimary), 0xFF000001u);
    EXPECT_STREQ(source->sounds.FindValue(g_strSndButtonClicked)->c_str(), "ui/click");
}

TEST(UIWindowSkinTest, PlaySoundPlaysNothingWithoutSoundOrMapping) {
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    // A key mapped to an empty name is a different case from a key that is absent, as
    // g_strSndButtonClicked is here; both must stay silent.
    skin->sounds.Set(g_strSndCheckBoxClicked, String());
    CSoundEngine* const before = g_soundEngine;
    g_soundEngine = nullptr;
    CUIWindowSkin::PlaySound(skin.Get(), g_strSndButtonClicked);
    CSoundEngine engine;
    // From here an engine exists, so the next three calls depend on the skin and its mapping
    // alone: no skin, no entry, then an empty entry.
    g_soundEngine = &engine;
    CUIWindowSkin::PlaySound(nullptr, g_strSndButtonClicked);
    CUIWindowSkin::PlaySound(skin.Get(), g_strSndButtonClicked);
    CUIWindowSkin::PlaySound(skin.Get(), g_strSndCheckBoxClicked);
    // The engine is a local object, so the global pointer has to leave it before the test's scope
    // ends, or it would dangle.
    g_soundEngine = before;
    SUCCEED();  // nothing to hear: these must simply return
}

TEST(UIStringsTest, ConstantsAreInternedTexts) {
    const String controlNames[] = {
        g_strControlLabel,       g_strControlLineEdit,           g_strControlCheckBox,    g_strControlSlider,
        g_strControlListBox,     g_strControlComboBox,           g_strControlButton,      g_strControlColor,
        g_strControlColorCircle, g_strControlLineEditWithSlider, g_strControlColorPicker, g_strControlVector};
    const char* controlTexts[] = {
        "controlLabel",       "controlLineEdit",           "controlCheckBox",    "controlSlider",
        "controlListBox",     "controlComboBox",           "controlButton",      "controlColor",
        "controlColorCircle", "controlLineEditWithSlider", "controlColorPicker", "controlVector"};
    // Names and texts are paired by index. A new control name needs its text at the same position
    // in the second array and a higher bound here.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(controlNames[i], String(controlTexts[i])) << controlTexts[i];
    }
    EXPECT_EQ(g_strSkinComboBackground, String("ComboBackground"));
    EXPECT_EQ(g_strSkinPrimaryRO, String("PrimaryRO"));
    EXPECT_EQ(g_strSndButtonClicked, String("sndButtnoClicked"));
    EXPECT_EQ(g_strSndFocusNext, String("sndFocusNext"));
    EXPECT_EQ(g_strGEventButtonClicked, String("GEventButtonClicked"));
    EXPECT_EQ(g_strGEventSkinChanged, String("GEventSkinChanged"));
    EXPECT_EQ(g_strConsoleCursorBlink, String("consoleCursorBlink"));
    EXPECT_EQ(g_strSymbolArrowDown.Length(), 1);
    // The symbol strings carry the character codes 1, 2 and 3 rather than printable text, so they
    // are compared as numbers.
    EXPECT_EQ(g_strSymbolArrowDown.c_str()[0], 1);
    EXPECT_EQ(g_strSymbolArrowUp.c_str()[0], 2);
    EXPECT_EQ(g_strSymbolEllipsis.c_str()[0], 3);
    EXPECT_TRUE(g_strDepthReadDefines[0].IsEmpty());
    EXPECT_STREQ(g_strDepthReadDefines[1].c_str(), "CAPS_RAWZ");
    EXPECT_STREQ(g_strDepthReadDefines[2].c_str(), "CAPS_R32F");
}

}  // namespace UISkinTestLocal
