// The video options page: display lists from scripted adapters, its rows and presets, the full-screen
// cascades, the stereo row, the gamma picture and text, and the video restart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuOptionsGraphics.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Renderer.h"
#include "ui/UIFonts.h"
#include "ui/UIWindowSkin.h"

namespace OptionsVideoTestLocal {

using Texts = std::vector<std::string>;
// Tests the video options page against a renderer whose display modes come from two scripted
// adapters. Each test sets console variables, opens the page, acts through its controls and then
// compares the variables, the controls and the page's own state. Choices cascade from monitor to
// aspect to resolution to refresh rate, and each step may rewrite the value or the list of the
// next, so the order of choices in a test matters. The variables and the renderer pointer are
// global: the fixture saves them before a test and puts them back afterwards. A recorder stands in
// for the "vid_restart" command, so no real restart runs.
constexpr uint32_t kX8 = gfx::FMT_X8R8G8B8;

std::vector<std::string> g_commands;
// Only the Execute mode counts as a run; calls in another mode are accepted but not recorded, so
// g_commands holds one entry per execution.
bool RecordVidRestart(int mode, const TCommandWords*, TConstKeyPair<String, String>*) {
    if (mode == int(ECommandMode::Execute)) g_commands.push_back("vid_restart");
    return true;
}

// Lists the values a variable offers at present, in the order of its descriptor. The page and the
// renderer rewrite these entries, so the result is valid only until the next choice.
std::vector<std::string> Values(const CVar& v) {
    std::vector<std::string> out;
    for (const TCVarEntry& e : v.desc.entries) out.push_back(e.first.c_str());
    return out;
}

// Reads what the row's control shows, which can differ from the variable's value until the row is
// refreshed. The page must have a stereo row, as the info is used unchecked.
std::string StereoShown(const CGameMenuOptionsBase& page) {
    const CGameMenuOptionsBase::CVarInfo* info = page.FindVarInfo(&r_stereo_enable);
    return CVar::GetControlValueText(&r_stereo_enable, info->control).c_str();
}

}  // namespace OptionsVideoTestLocal

namespace {

using namespace OptionsVideoTestLocal;

// Starts every test from the same state: full screen on monitor 0, aspect 2, 1920x1080 and refresh
// rate 0. Tests that need something else must change it before Open().
class OptionsVideoTest : public OptionsTestSupport::OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        // Taken before the mode lists are built and the start values set, as both change these
        // variables. Entries follow the order of Touched().
        for (CVar* v : Touched()) m_saved.push_back({v->desc, v->GetDefault(), v->GetValue()});
        // Adapter 0: a 16:9 desktop with a 5:4 and a 16:10 mode besides; 1920x1080 also runs at 120 Hz.
        // Adapter 1: a 4:3 desktop.
        m_system = new gfx::RecordingSystem();
        m_system->adapters.resize(2);
        m_system->adapters[0].modes = {{1280, 1024, 60, kX8},
                                       {1680, 1050, 60, kX8},
                                       {1280, 720, 60, kX8},
                                       {1920, 1080, 60, kX8},
                                       {1920, 1080, 120, kX8}};
        m_system->adapters[1].monitor = gfx::Rect{0, 0, 1024, 768};
        m_system->adapters[1].modes = {{1024, 768, 60, kX8}, {1024, 768, 75, kX8}};
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->SetSystem(m_system);
        // The localize hook returns the key unchanged, so the lists do not depend on any
        // translation.
        m_renderer->shellHooks.stringTableAvailable = [] { return true; };
        m_renderer->shellHooks.localize = [](const String& key) { return key; };
        // Must follow the scripted adapters and the hooks, because the lists are built from them.
        m_renderer->BuildVideoModeLists();
        m_previousRenderer = g_renderer;
        g_renderer = m_renderer.get();
        r_fullscreen.Set(String("1"));
        r_fullscreen_monitor.Set(String("0"));
        // Aspect 2 is the group of 1280x720 and 1920x1080 on adapter 0, so it agrees with the mode
        // set next.
        r_fullscreen_aspect.Set(String("2"));
        r_fullscreen_modes.Set(String("1920x1080"));
        r_fullscreen_refreshes.Set(String("0"));
        g_commands.clear();
        // The renderer's own "vid_restart" is registered at start-up: the recorder takes its place.
        CCommands::GetRegistry().Remove(String("vid_restart"));
        CCommands::Register(&RecordVidRestart, String("vid_restart"));
    }
    void TearDown() override {
        CCommands::GetRegistry().Remove(String("vid_restart"));
        // The menus are torn down while g_renderer still points to this renderer; only then is the
        // old pointer put back and the renderer destroyed.
        OptionsFixture::TearDown();
        g_renderer = m_previousRenderer;
        m_renderer.reset();
        // Matches the saved state by index, which works because Touched() returns the same order
        // on each call.
        for (size_t i = 0; i < Touched().size(); ++i) {
            CVar* v = Touched()[i];
            v->SetDescriptor(m_saved[i].desc);
            v->SetDefault(m_saved[i].defaultValue);
            v->Set(m_saved[i].value);
        }
    }
    // The variables that are saved and restored around each test. A test that changes another one
    // must add it here, or its value carries over into later tests.
    static std::vector<CVar*> Touched() {
        return {&r_fullscreen_monitor, &r_fullscreen_aspect,
                &r_fullscreen_modes,   &r_fullscreen_refreshes,
                &r_fullscreen,         &r_stereo_enable,
                &r_gameplay_fov,       &r_gamma,
                &r_tripple_buffering,  &r_vsync,
                &r_aa_quality,         &r_sync,
                &r_texture_quality,    &r_anisotropy,
                &r_shadows_quality,    &pp_quality,
                &r_particle_quality,   &g_physics_quality,
                &g_remains_quality};
    }
    // Returns null when the current window is not the video page, so callers assert the result.
    // The calls recorded while opening are dropped, leaving only those the test itself causes.
    CGameMenuOptionsGraphics* Open() {
        SetStack({"options", "options/video"});
        EXPECT_TRUE(StartAndShow("options/video"));
        TakeCalls();
        return dynamic_cast<CGameMenuOptionsGraphics*>(GetGameMenuManager().GetCurrentMenuWindow().Get());
    }
    // The variable must have a row on the page; the control is not checked for null.
    static bool ReadOnly(const CGameMenuOptionsBase& page, const CVar& variable) {
        return ControlOf(page, variable)->readOnly;
    }
    // Sets the value through the row's control, as a player's choice would, so the page reacts and
    // updates the dependent rows. Setting the variable directly would skip that. The value is
    // printed when the control refuses it.
    static void Choose(const CGameMenuOptionsBase& page, const CVar& variable, const char* value) {
        ASSERT_TRUE(ControlOf(page, variable)->SetValueFromString(String(value))) << value;
    }

    // Holds copies, the descriptor included, because a test may replace a variable's list of
    // values as well as its value.
    struct CSaved {
        CVarDesc desc;
        String defaultValue;
        String value;
    };
    std::vector<CSaved> m_saved;
    gfx::RecordingSystem* m_system = nullptr;
    std::unique_ptr<CRenderer> m_renderer;
    CRenderer* m_previousRenderer = nullptr;
};

TEST_F(OptionsVideoTest, EmptyDisplayVariablesTakeTheRenderersDefaults) {
    // Descriptor, default and value are all cleared, so that nothing but the renderer can supply
    // what the page shows.
    for (CVar* v : {&r_fullscreen_monitor, &r_fullscreen_aspect, &r_fullscreen_modes}) {
        v->SetDescriptor(CVarDesc());
        v->SetDefault(String());
        v->Set(String());
        ASSERT_TRUE(v->GetValue().IsEmpty());
    }
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    // The expected values come from the same renderer functions, for monitor 0, rather than from
    // fixed numbers.
    const int32_t aspect = m_renderer->BuildFullscreenAspectList(0);
    const String mode = m_renderer->BuildFullscreenModeList(0, aspect);
    ASSERT_FALSE(mode.IsEmpty());
    EXPECT_STREQ(r_fullscreen_monitor.GetValue().c_str(), "0");
    EXPECT_EQ(r_fullscreen_aspect.GetInt(), aspect);
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), mode.c_str());
    EXPECT_EQ(page->GetMonitor(), 0);
    EXPECT_EQ(page->GetAspect(), aspect);
    EXPECT_STREQ(page->GetResolution().c_str(), mode.c_str());
    // More than one entry means that the list holds a real rate besides "0".
    EXPECT_GT(Values(r_fullscreen_refreshes).size(), 1u);
}

TEST_F(OptionsVideoTest, TwentyTwoRowsWithTheirApplyKinds) {
    // An empty translation leaves only the indent of the label: four spaces plus nothing gives the
    // "    " expected at index 18.
    ASSERT_TRUE(Run("::texts.UI_option_video_pp <- \"\""));
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->title.c_str(), "UI_menu_label_options_video");
    Texts labels;
    std::vector<int> kinds;
    for (const CGameMenuOptionsBase::CRowInfo& row : page->GetRows()) {
        labels.push_back(row.label.c_str());
        // Rows without a variable are recorded as -1. These are the gamma picture and text at 2
        // and 3 and the preset row at 14.
        const CGameMenuOptionsBase::CVarInfo* info = row.variable ? page->FindVarInfo(row.variable) : nullptr;
        kinds.push_back(info ? info->applyKind : -1);
    }
    EXPECT_EQ(labels, (Texts{"UI_option_video_fov",
                             "UI_option_video_gamma",
                             " ",
                             " ",
                             "UI_option_video_full_screen",
                             "    UI_option_video_full_screen_monitor",
                             "    UI_option_video_full_screen_refresh_rate",
                             "UI_option_video_full_screen_aspect",
                             "UI_option_video_full_screen_resolution",
                             "UI_option_video_3d",
                             "UI_option_video_tripple_buf",
                             "UI_option_video_vert_synchr",
                             "UI_option_video_anti_alias",
                             "UI_option_video_render_synchr",
                             "UI_option_video_overall",
                             "    UI_option_video_textures",
                             "    UI_option_video_anizotropy",
                             "    UI_option_video_shadows",
                             "    ",
                             "    UI_option_video_particles",
                             "    UI_option_video_physics",
                             "    UI_option_video_remains"}));
    // The device is not at full screen and 120 Hz here: the stereo row goes through the restart.
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, -1, -1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, -1, 2, 0, 2, 0, 0, 0, 0}));
    // The preset row is found by position and flag, since it has no variable of its own.
    EXPECT_TRUE(page->GetRows()[14].isPreset);
    EXPECT_EQ(page->GetRows()[2].control.Get(), page->GetGammaPicture().Get());
    EXPECT_EQ(page->GetRows()[3].control.Get(), page->GetGammaText().Get());
    EXPECT_STREQ(page->GetGammaPicture()->imageName.c_str(), "gamma_test");
    EXPECT_TRUE(page->GetGammaPicture()->drawBackground);
    EXPECT_TRUE(page->GetGammaPicture()->GetStretchImageToWidth());
    EXPECT_EQ(page->GetGammaText()->GetFontName(), GetGameMenuManager().GetWindowSkin()->fontName5);
}

TEST_F(OptionsVideoTest, ThePresetRowRecognisesItsValues) {
    // The value columns below follow this order: particles, shadows, post-processing, textures,
    // anisotropy, remains, physics. Texture quality counts the other way round from the rest: 0 in
    // the high preset and 2 in the low one.
    CVar* details[] = {&r_particle_quality, &r_shadows_quality, &pp_quality,       &r_texture_quality,
                       &r_anisotropy,       &g_remains_quality, &g_physics_quality};
    const struct {
        std::vector<const char*> values;
        const char* shown;
    } cases[] = {
        {{"2", "2", "2", "0", "3", "2", "0"}, "UI_option_quality_high"},
        {{"3", "2", "2", "0", "4", "3", "1"}, "UI_option_quality_ultra"},
        {{"0", "0", "0", "2", "0", "0", "0"}, "UI_option_quality_low"},
        {{"2", "2", "2", "0", "4", "2", "0"}, ""},  // high but for anisotropy: custom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The variables are set before the page opens, so the preset is recognised from their
        // values and not from a choice made on the page.
        for (int i = 0; i < 7; ++i) details[i]->Set(String(c.values[i]));
        auto* page = Open();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->GetQualityCombo());
        EXPECT_STREQ(page->GetQualityCombo()->GetValueText().c_str(), c.shown);
        // A preset decides the detail rows; custom leaves them to the player.
        EXPECT_EQ(ReadOnly(*page, r_anisotropy), *c.shown != '\0');
        // Closes this page and runs a frame, so that the next case opens the page anew with its
        // own values.
        page->Close();
        Frame();
    }
}

TEST_F(OptionsVideoTest, WindowedDisablesMonitorRefreshAndStereoUntilFullScreenIsTicked) {
    r_fullscreen.Set(String("0"));
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    // Set before Open(), the windowed state is what the page starts from.
    EXPECT_FALSE(page->GetFullscreen());
    EXPECT_TRUE(ReadOnly(*page, r_fullscreen_monitor));
    EXPECT_TRUE(ReadOnly(*page, r_fullscreen_refreshes));
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable));
    // The aspect row stays usable, since a window has a size to choose too.
    EXPECT_FALSE(ReadOnly(*page, r_fullscreen_aspect));
    // Ticks the control only. The page enables its rows from its own state at once, while the
    // variable keeps 0.
    ControlOf(*page, r_fullscreen)->SetBool(true);
    EXPECT_EQ(r_fullscreen.GetInt(), 0) << "applied only by Apply or OK";
    EXPECT_FALSE(ReadOnly(*page, r_fullscreen_monitor));
    EXPECT_FALSE(ReadOnly(*page, r_fullscreen_refreshes));
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable)) << "no stereo driver";
}

TEST_F(OptionsVideoTest, TheFullScreenCascades) {
    // Set before opening, so the later steps can tell whether a choice keeps the value or clears
    // it.
    r_stereo_enable.Set(String("1"));
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(ReadOnly(*page, r_fullscreen_monitor));

    // Another monitor brings its default aspect (a 4:3 desktop).
    Choose(*page, r_fullscreen_monitor, "1");
    EXPECT_EQ(page->GetMonitor(), 1);
    // Aspect 0 is the group that 1024x768 on adapter 1 falls into.
    EXPECT_EQ(page->GetAspect(), 0);
    EXPECT_STREQ(r_fullscreen_aspect.GetValue().c_str(), "0");
    // The variable and the control are checked separately, since a cascade has to update both.
    EXPECT_STREQ(CVar::GetControlValueText(&r_fullscreen_aspect, ControlOf(*page, r_fullscreen_aspect)).c_str(), "0");
    Choose(*page, r_fullscreen_monitor, "0");
    // An aspect brings its default mode, a mode its refresh rates.
    Choose(*page, r_fullscreen_aspect, "0");
    // 1280x1024 is the only mode of adapter 0 in aspect group 0. It has just the 60 Hz entry, so
    // the rates become "0" and "60".
    EXPECT_STREQ(page->GetResolution().c_str(), "1280x1024");
    EXPECT_STREQ(r_fullscreen_modes.GetValue().c_str(), "1280x1024");
    EXPECT_EQ(Values(r_fullscreen_refreshes), (Texts{"0", "60"}));
    Choose(*page, r_fullscreen_aspect, "2");
    // 1680x1050 is 16:10 and so missing here, and 1920x1080 appears once although the adapter
    // lists it at two rates.
    EXPECT_EQ(Values(r_fullscreen_modes), (Texts{"1280x720", "1920x1080"}));
    // The test leaves open which mode the aspect brings as its default. It chooses the other one,
    // so the choice is a real change either way: from 1920x1080 it goes to 1280x720 and expects 60
    // Hz only, otherwise to 1920x1080 and expects 120 Hz as well.
    const bool wideFirst = r_fullscreen_modes.GetValue() == String("1920x1080");
    Choose(*page, r_fullscreen_modes, wideFirst ? "1280x720" : "1920x1080");
    EXPECT_EQ(Values(r_fullscreen_refreshes), wideFirst ? (Texts{"0", "60"}) : (Texts{"0", "60", "120"}));
    // Both paths must end at 1920x1080, because the next step needs the 120 Hz entry that only
    // this mode has.
    if (wideFirst) Choose(*page, r_fullscreen_modes, "1920x1080");
    EXPECT_EQ(Values(r_fullscreen_refreshes), (Texts{"0", "60", "120"}));
    EXPECT_STREQ(page->GetResolution().c_str(), "1920x1080");

    // 120 Hz keeps the stereo value; 60 Hz clears it and the row.
    Choose(*page, r_fullscreen_refreshes, "120");
    EXPECT_EQ(page->GetRefreshRate(), 120);
    EXPECT_EQ(r_stereo_enable.GetInt(), 1);
    // Read-only even at 120 Hz, while the value is kept: the row's state and the variable are
    // decided separately.
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable));
    Choose(*page, r_fullscreen_refreshes, "60");
    EXPECT_EQ(r_stereo_enable.GetInt(), 0);
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable));

    // Windowed: stereo off and the monitor, refresh and stereo rows read-only.
    r_stereo_enable.Set(String("1"));
    // The value was set back to 1 just before, so the 0 expected below can come only from leaving
    // full screen.
    ControlOf(*page, r_fullscreen)->SetBool(false);
    EXPECT_FALSE(page->GetFullscreen());
    EXPECT_EQ(r_stereo_enable.GetInt(), 0);
    EXPECT_EQ(StereoShown(*page), "0");
    EXPECT_TRUE(ReadOnly(*page, r_fullscreen_monitor));
    EXPECT_TRUE(ReadOnly(*page, r_fullscreen_refreshes));
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable));
    // 120 Hz while windowed keeps the value.
    r_stereo_enable.Set(String("1"));
    Choose(*page, r_fullscreen_refreshes, "120");
    EXPECT_EQ(r_stereo_enable.GetInt(), 1);
    EXPECT_TRUE(ReadOnly(*page, r_stereo_enable));
}

TEST_F(OptionsVideoTest, TheStereoEventRefreshesItsRow) {
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    r_stereo_enable.Set(String("1"));
    // Writing the variable does not touch the row, which still shows the old value until the event
    // arrives.
    EXPECT_EQ(StereoShown(*page), "0");
    // The event carries the variable's name; the row shows the new value after the frame that
    // follows.
    g_eventManager->PostEvent(String("r_stereo_enable"), 0, page);
    Frame();
    EXPECT_EQ(StereoShown(*page), "1");
    // An event named after another variable is not handled, even though r_vsync has a row on this
    // page.
    EXPECT_FALSE(page->OnEvent(String("r_vsync"), 0, 0, 0.0f));
}

TEST_F(OptionsVideoTest, TheGammaTextFollowsTheValueColumnOneFrameLate) {
    // Added before the page opens, since the text is what gets wrapped and compared below.
    ASSERT_TRUE(Run("::texts.UI_option_video_gamma_info <- \"Move the slider until the middle square disappears\""));
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    const Ptr<CUIControlLabel> picture = page->GetGammaPicture();
    const Ptr<CUIControlLabel> text = page->GetGammaText();
    // After the first frame there is no column width yet, so the text is empty and the picture's
    // width is 0. The second frame fills in both.
    Frame();
    EXPECT_STREQ(text->GetValueText().c_str(), "");
    EXPECT_FLOAT_EQ(picture->maxImageSize.x, 0.0f);
    Frame();
    // The value column: the control's place in the list, narrower than its cell with the caption.
    const float width = page->ValueColumnWidth();
    // Stops here on a zero width, for which WrapTextForLabel() gives an empty string and the
    // comparisons below would mean nothing.
    ASSERT_GT(width, 0.0f);
    EXPECT_LT(width, ControlOf(*page, r_fullscreen_monitor)->size.x);
    EXPECT_FLOAT_EQ(picture->maxImageSize.x, width);
    // Its height is left to the picture's aspect.
    EXPECT_FLOAT_EQ(picture->maxImageSize.y, 9999.0f);
    const String font = GetGameMenuManager().GetWindowSkin()->fontName5;
    // Wraps the same sentence with the same font and width as the page should use, so the check
    // does not depend on where the lines break.
    const String wrapped = CGameMenuOptionsGraphics::WrapTextForLabel(
        String("Move the slider until the middle square disappears"), font, width);
    EXPECT_FALSE(wrapped.IsEmpty());
    EXPECT_STREQ(text->GetValueText().c_str(), wrapped.c_str());
    EXPECT_EQ(picture->imageRenderList, 24u);

    // Any open dialog puts the picture in the ordinary layer.
    CUIDialog::s_nOpenDialogs = 1;
    Frame();
    EXPECT_EQ(picture->imageRenderList, 23u);
    // The counter is static and shared by all dialogs, so it has to go back to 0 before the test
    // ends.
    CUIDialog::s_nOpenDialogs = 0;
    Frame();
    EXPECT_EQ(picture->imageRenderList, 24u);

    // A new screen, of another height or only narrower, clears the text and the picture's width for a frame.
    for (const Vec2 screen : {Vec2{1024.0f, 600.0f}, Vec2{900.0f, 600.0f}}) {
        // The first size changes only the height, from 768 to 600; the second keeps 600 and
        // changes only the width, from 1024 to 900. Each change must be noticed by itself.
        recorder.SetScreenSize(uint32_t(screen.x), uint32_t(screen.y));
        Frame();
        EXPECT_STREQ(text->GetValueText().c_str(), "") << screen.x << "x" << screen.y;
        EXPECT_FLOAT_EQ(picture->maxImageSize.x, 0.0f) << screen.x << "x" << screen.y;
        // The second frame after a change has the new column width, so the text is back.
        Frame();
        EXPECT_FALSE(text->GetValueText().IsEmpty()) << screen.x << "x" << screen.y;
    }
    // Returns the recorder to the size in use before the loop.
    recorder.SetScreenSize(1024, 768);
}

TEST_F(OptionsVideoTest, WrapTextForLabelJoinsLinesAndGivesNothingWithoutWidth) {
    const String font("velmora_30");
    EXPECT_STREQ(CGameMenuOptionsGraphics::WrapTextForLabel(String("some words"), font, 0.0f).c_str(), "");
    // A positive width this small counts as no width at all and gives an empty string as well.
    EXPECT_STREQ(CGameMenuOptionsGraphics::WrapTextForLabel(String("some words"), font, 9e-8f).c_str(), "");
    EXPECT_STREQ(CGameMenuOptionsGraphics::WrapTextForLabel(String(), font, 500.0f).c_str(), "");
    // A width that fits just "words" forces "some words here" to break, so there is a line join to
    // check.
    const float oneWord = recorder.GetTextWidth(font, "words");
    TUITextLines lines;
    WrapTextToWidth(String("some words here"), font, oneWord, lines);
    // With a single line there would be no separator and the comparison would prove nothing about
    // joining.
    ASSERT_GE(lines.Count(), 2u);
    std::string expected;
    // A line break goes between lines, with none before the first or after the last. Three lines
    // "some", "words" and "here" would give "some\nwords\nhere".
    for (uint32_t i = 0; i < lines.Count(); ++i) expected += (i ? "\n" : "") + std::string(lines[i].c_str());
    EXPECT_EQ(CGameMenuOptionsGraphics::WrapTextForLabel(String("some words here"), font, oneWord).c_str(), expected);
}

TEST_F(OptionsVideoTest, RestartVideoRunsTheCommandAndFreesTheCursor) {
    // Static, so that the lambda below can use it without a capture. It outlives the test, hence
    // the clear() before use.
    static std::vector<bool> captures;
    captures.clear();
    CMenuShellServices services = GetMenuShellServices();
    // Only this service is replaced; the rest are kept from the copy.
    services.setCaptureWanted = [](bool wanted) { captures.push_back(wanted); };
    SetMenuShellServices(&services);
    auto* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->RestartVideo());
    // Exactly one entry: the command ran once, and g_commands was emptied in SetUp().
    EXPECT_EQ(g_commands, (Texts{"vid_restart"}));
    // A single call with false: the capture is released once and not requested again during the
    // call.
    EXPECT_EQ(captures, (std::vector<bool>{false}));
}

}  // namespace
