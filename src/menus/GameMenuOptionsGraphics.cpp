// CGameMenuOptionsGraphics: the video page's rows, presets, full-screen cascades and gamma test.
#include "menus/GameMenuOptionsGraphics.h"

#include <cstdio>
#include <cstdlib>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainer.h"
#include "ui/UIFonts.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIDialog.h"

namespace GameMenuOptionsGraphicsLocal {

// Builds the video page and keeps the settings that depend on one another consistent. Monitor,
// aspect, resolution and refresh rate form a chain in which the list for each is built from the
// choices before it. The constructor walks that chain once, and OnOptionChanged renews the next
// link when a row changes. The members monitor, aspect, resolution, refreshRate and fullscreen
// hold the choices as the page shows them, which may be ahead of what the renderer uses. Draw also
// fits the gamma picture and its text to the value column on each frame.
constexpr uint32_t kGammaList = 24;
constexpr uint32_t kUIList = 23;
constexpr int32_t kStereoRefreshRate = 120;

String LocalizeKey(const char* key) { return Localize(String(key)); }
String Indented(const char* key) { return String::Format("    %s", LocalizeKey(key).c_str()); }

// The picture's height is left to its aspect: it takes the value column's width.
constexpr float kGammaPictureMaxHeight = 9999.0f;

String GammaFont() {
    const Ptr<CUIWindowSkin> skin = GetGameMenuManager().GetWindowSkin();
    return skin ? skin->fontName5 : String();
}

// Without a renderer stereo counts as not available.
bool StereoAvailable() { return g_renderer && g_renderer->IsStereoAvailable(); }

// The detail variables in preset order, and the four presets' values for them.
CVar* const kPresetVariables[] = {&r_particle_quality, &r_shadows_quality, &pp_quality,       &r_texture_quality,
                                  &r_anisotropy,       &g_remains_quality, &g_physics_quality};
// One preset: the key of its name and one value for each entry of kPresetVariables, matched by
// position. Reordering or extending either array means changing the other and the count of 7.
struct CPreset {
    const char* nameKey;
    const char* values[7];
};
// The order here is the order of the names in the preset row. In the "high" preset, for example,
// the fifth value, "3", belongs to r_anisotropy, the fifth variable.
const CPreset kPresets[] = {
    {"UI_option_quality_ultra", {"3", "2", "2", "0", "4", "3", "1"}},
    {"UI_option_quality_high", {"2", "2", "2", "0", "3", "2", "0"}},
    {"UI_option_quality_medium", {"1", "1", "1", "1", "2", "1", "0"}},
    {"UI_option_quality_low", {"0", "0", "0", "2", "0", "0", "0"}},
};

}  // namespace GameMenuOptionsGraphicsLocal

CGameMenuOptionsGraphics::CGameMenuOptionsGraphics(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_video"))) {
    using namespace GameMenuOptionsGraphicsLocal;
    // Keeps the page alive while it is being built, when references to it may be taken and
    // dropped.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));

    // The display lists; an empty variable takes the renderer's default. Emptiness is read before each list
    // is installed, because installing a list replaces an empty value with the list's first entry.
    const bool monitorEmpty = r_fullscreen_monitor.GetValue().IsEmpty();
    // Each list needs the choice before it, so the order is monitor, aspect, mode, refresh rate.
    // Without a renderer the defaults are 0 and an empty mode.
    const int32_t defaultMonitor = g_renderer ? g_renderer->BuildMonitorList() : 0;
    if (monitorEmpty) {
        monitor = defaultMonitor;
        // The default is written back so that the variable, its row and the member start out
        // equal.
        r_fullscreen_monitor.SetInt(monitor);
    } else {
        monitor = r_fullscreen_monitor.GetInt();
    }
    const bool aspectEmpty = r_fullscreen_aspect.GetValue().IsEmpty();
    const int32_t defaultAspect = g_renderer ? g_renderer->BuildFullscreenAspectList(uint32_t(monitor)) : 0;
    if (aspectEmpty) {
        aspect = defaultAspect;
        r_fullscreen_aspect.SetInt(aspect);
    } else {
        aspect = r_fullscreen_aspect.GetInt();
    }
    const bool modeEmpty = r_fullscreen_modes.GetValue().IsEmpty();
    const String defaultMode = g_renderer ? g_renderer->BuildFullscreenModeList(uint32_t(monitor), aspect) : String();
    resolution = r_fullscreen_modes.GetValue();
    // Tests the flag taken earlier, not the string just read, which may by now hold the list's
    // first entry instead of the renderer's default.
    if (modeEmpty) {
        resolution = defaultMode;
        r_fullscreen_modes.Set(resolution);
    }
    if (g_renderer) {
        g_renderer->BuildRefreshRateList(uint32_t(monitor), aspect, resolution);
    }

    AddOptionRow(&r_gameplay_fov, 0, 0, LocalizeKey("UI_option_video_fov"));
    AddOptionRow(&r_gamma, 0, 0, LocalizeKey("UI_option_video_gamma"));

    gammaPicture = Ptr<CUIControlLabel>(
        new CUIControlLabel({0.0f, kGammaPictureMaxHeight}, Color(0xFFFFFFFFu), String(), String("gamma_test")));
    if (const Ptr<CUIWindowSkin> skin = GetGameMenuManager().GetWindowSkin()) {
        gammaPicture->backgroundColour = skin->GetValue(g_strSkinPrimary);
    }
    gammaPicture->drawBackground = true;
    // Puts the picture in a render list of its own; Draw moves it to the UI list while a dialog is
    // open.
    gammaPicture->imageRenderList = kGammaList;
    gammaPicture->SetStretchImageToWidth(true);
    AddControlRow(String(" "), Ptr<CUIControl>(gammaPicture.Get()), UIAlign(1), false);

    gammaText = Ptr<CUIControlLabel>(new CUIControlLabel({99999.0f, 99999.0f}, Color(0xFFFFFFFFu), String(), String()));
    gammaText->SetFontName(GammaFont());
    AddControlRow(String(" "), Ptr<CUIControl>(gammaText.Get()), UIAlign(1), false);

    fullscreen = r_fullscreen.GetInt() != 0;
    // An empty or non-numeric value gives 0, which leaves the stereo row disabled.
    refreshRate = atoi(r_fullscreen_refreshes.GetValue().c_str());
    AddOptionRow(&r_fullscreen, 2, 0, LocalizeKey("UI_option_video_full_screen"));
    AddOptionRow(&r_fullscreen_monitor, 2, 0, Indented("UI_option_video_full_screen_monitor"));
    AddOptionRow(&r_fullscreen_refreshes, 2, 0, Indented("UI_option_video_full_screen_refresh_rate"));
    AddOptionRow(&r_fullscreen_aspect, 2, 0, LocalizeKey("UI_option_video_full_screen_aspect"));
    AddOptionRow(&r_fullscreen_modes, 2, 0, LocalizeKey("UI_option_video_full_screen_resolution"));
    // If the renderer already runs full screen at 120 Hz, the stereo row is added with 0, like the
    // gamma row; otherwise with 2, like the display rows around it.
    const bool stereoAtOnce =
        g_renderer && g_renderer->IsFullscreen() && g_renderer->GetRefreshRate() == uint32_t(kStereoRefreshRate);
    AddOptionRow(&r_stereo_enable, stereoAtOnce ? 0 : 2, 0, LocalizeKey("UI_option_video_3d"));
    AddOptionRow(&r_tripple_buffering, 2, 0, LocalizeKey("UI_option_video_tripple_buf"));
    AddOptionRow(&r_vsync, 2, 0, LocalizeKey("UI_option_video_vert_synchr"));
    AddOptionRow(&r_aa_quality, 2, 0, LocalizeKey("UI_option_video_anti_alias"));
    AddOptionRow(&r_sync, 0, 0, LocalizeKey("UI_option_video_render_synchr"));

    TPresetMap presetValues;
    TPresetNames presetNames;
    for (const CPreset& preset : kPresets) {
        const String name = LocalizeKey(preset.nameKey);
        TPresetValues values;
        for (uint32_t i = 0; i < 7; ++i) {
            // Pairs each variable with the preset's value at the same index.
            values.Add(TPair<CVar*, String>(kPresetVariables[i], String(preset.values[i])));
        }
        presetValues.Set(name, values);
        presetNames.Add(name);
    }
    AddQualityPresetRow(presetValues, presetNames, LocalizeKey("UI_option_video_overall"));
    AddOptionRow(&r_texture_quality, 2, 0, Indented("UI_option_video_textures"));
    AddOptionRow(&r_anisotropy, 0, 0, Indented("UI_option_video_anizotropy"));
    AddOptionRow(&r_shadows_quality, 2, 0, Indented("UI_option_video_shadows"));
    AddOptionRow(&pp_quality, 0, 0, Indented("UI_option_video_pp"));
    AddOptionRow(&r_particle_quality, 0, 0, Indented("UI_option_video_particles"));
    AddOptionRow(&g_physics_quality, 0, 0, Indented("UI_option_video_physics"));
    AddOptionRow(&g_remains_quality, 0, 0, Indented("UI_option_video_remains"));

    // Outside full screen only the monitor and refresh rate rows are disabled here. The aspect and
    // resolution rows stay usable.
    SetOptionDisabled(&r_fullscreen_monitor, !fullscreen);
    SetOptionDisabled(&r_fullscreen_refreshes, !fullscreen);
    UpdateStereoRow();
    BuildAndShow();
    --refCount;
}

CGameMenuOptionsGraphics::~CGameMenuOptionsGraphics() {
    gammaText = Ptr<CUIControlLabel>();
    gammaPicture = Ptr<CUIControlLabel>();
    resolution = String();
}

// Stereo can be chosen only with a renderer that offers it, full screen selected and 120 Hz
// selected. It uses the page's members, so the row reacts to choices not yet applied: picking 60
// Hz disables it at once.
void CGameMenuOptionsGraphics::UpdateStereoRow() {
    using namespace GameMenuOptionsGraphicsLocal;
    SetOptionDisabled(&r_stereo_enable, !(StereoAvailable() && fullscreen && refreshRate == kStereoRefreshRate));
}

void CGameMenuOptionsGraphics::Draw(float x, float y, float width, float height, const Rect16* clip) {
    using namespace GameMenuOptionsGraphicsLocal;
    CGameMenuOptionsBase::Draw(x, y, width, height, clip);
    if (!gammaPicture || !gammaText) {
        return;
    }
    const int32_t screenWidth = int32_t(GetDraw2D().GetScreenWidth());
    const int32_t screenHeight = int32_t(GetDraw2D().GetScreenHeight());
    // The picture and the text hold the value column at the width they were given: on a new screen, narrower
    // at the same height too, they let go of it for a frame so the column is laid out for that screen first.
    if (screenHeight != lastScreenHeight || screenWidth != lastScreenWidth) {
        lastScreenHeight = screenHeight;
        lastScreenWidth = screenWidth;
        // A zero width and an empty text let the column shrink. The next frame takes the other
        // branch and measures the column laid out without them.
        gammaPicture->SetMaxExtent({0.0f, kGammaPictureMaxHeight});
        gammaText->SetValueFromString(String());
    } else {
        const float columnWidth = ValueColumnWidth();
        gammaPicture->SetMaxExtent({columnWidth, kGammaPictureMaxHeight});
        const String font = GammaFont();
        const String text = WrapTextForLabel(LocalizeKey("UI_option_video_gamma_info"), font, columnWidth);
        // The text is wrapped on every frame but set only when the result differs, which spares a
        // new layout each time.
        if (gammaText->GetValueText() != text) {
            gammaText->SetValueFromString(text);
            gammaText->SetFontName(font);
            gammaText->Invalidate(false);
        }
    }
    // Under a dialog the picture leaves the gamma layer, or it would be drawn over the dialog.
    gammaPicture->imageRenderList = CUIDialog::s_nOpenDialogs != 0 ? kUIList : kGammaList;
}

// Measures through the monitor row, which the constructor always adds, even when it is disabled.
float CGameMenuOptionsGraphics::ValueColumnWidth() const {
    // A control's own size is its whole grid cell, caption and padding included: sized to that, the picture and
    // the text would widen the column they measure, frame after frame. The list's placement of the control is the
    // column's width.
    const CVarInfo* monitorRow = FindVarInfo(&r_fullscreen_monitor);
    const auto* list = dynamic_cast<const CUIContainer*>(GetContent().Get());
    if (!monitorRow || !monitorRow->control || !list) {
        // Zero means the column cannot be measured yet. The picture then gets no width and
        // WrapTextForLabel returns an empty text, the same state as after a screen change.
        return 0.0f;
    }
    const CUIContainer::CChildInfo* placed = list->childInfos.FindValue(Ptr<CUIItem>(monitorRow->control.Get()));
    return placed ? placed->itemSize.x : 0.0f;
}

String CGameMenuOptionsGraphics::WrapTextForLabel(const String& text, const String& fontName, float width) {
    // Zero, negative and vanishingly small widths cannot hold a line, so nothing is wrapped.
    if (width < 1e-7f) {
        return String();
    }
    TUITextLines lines;
    WrapTextToWidth(text, fontName, width, lines);
    String joined;
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        // Puts a line break between lines but none at the end: "a", "b" and "c" become "a\nb\nc".
        joined = i == 0 ? lines[i] : String::Format("%s\n%s", joined.c_str(), lines[i].c_str());
    }
    return joined;
}

// Runs the restart command and then, if the shell supplies the function, tells it that mouse or
// input capture is not wanted while the menu stays up. It returns true in every case.
bool CGameMenuOptionsGraphics::RestartVideo() {
    CCommands::ExecuteString(String("vid_restart"));
    if (const auto setCaptureWanted = GetMenuShellServices().setCaptureWanted) {
        setCaptureWanted(false);
    }
    return true;
}

// Brings one row up to date after its variable or its list of choices was changed from code.
// Callers set the variable or rebuild the list first, because the control is filled from them.
void CGameMenuOptionsGraphics::RefreshOptionRow(CVar* variable) {
    const CVarInfo* info = FindVarInfo(variable);
    if (info && info->control) {
        // The entries are refilled before the value is shown, so that the value is looked up in
        // the new list.
        CVar::FillEnumControl(variable, info->control);
        CVar::UpdateControl(variable, info->control);
    }
    // Runs even when the variable has no row on the page, as the selected preset depends on the
    // variables as a whole.
    UpdatePresetSelection();
}

// Follows a row's change through to the rows that depend on it. The new value is read from
// controlText, because the variable itself may not have taken it yet. Variables outside the
// full-screen group need nothing here.
void CGameMenuOptionsGraphics::OnOptionChanged(CVar* variable, const String& controlText) {
    using namespace GameMenuOptionsGraphicsLocal;
    if (variable == &r_fullscreen) {
        fullscreen = atoi(controlText.c_str()) != 0;
        if (fullscreen) {
            SetOptionDisabled(&r_fullscreen_monitor, false);
            SetOptionDisabled(&r_fullscreen_refreshes, false);
            UpdateStereoRow();
        } else {
            // Stereo needs full screen, so leaving it switches stereo off in the variable first;
            // the loop below then shows that on its row.
            r_stereo_enable.SetInt(0);
            // Sets these five rows back to what their variables hold before some of them are
            // disabled.
            for (CVar* row : {&r_fullscreen_monitor, &r_fullscreen_aspect, &r_fullscreen_modes, &r_fullscreen_refreshes,
                              &r_stereo_enable}) {
                RefreshOptionRow(row);
            }
            SetOptionDisabled(&r_fullscreen_monitor, true);
            SetOptionDisabled(&r_fullscreen_refreshes, true);
            SetOptionDisabled(&r_stereo_enable, true);
        }
    } else if (variable == &r_fullscreen_monitor) {
        unsigned int chosen = 0;
        // A text that does not begin with a number selects monitor 0.
        monitor = sscanf(controlText.c_str(), "%u", &chosen) == 1 ? int32_t(chosen) : 0;
        aspect = g_renderer ? g_renderer->BuildFullscreenAspectList(uint32_t(monitor)) : 0;
        // An aspect chosen for the old monitor may not exist on the new one, so the renderer's
        // default for the new monitor replaces it, in the variable first and then on the row.
        r_fullscreen_aspect.SetInt(aspect);
        RefreshOptionRow(&r_fullscreen_aspect);
    } else if (variable == &r_fullscreen_aspect) {
        aspect = atoi(controlText.c_str());
        // A new aspect brings a new mode list, and the earlier resolution gives way to that list's
        // default.
        resolution = g_renderer ? g_renderer->BuildFullscreenModeList(uint32_t(monitor), aspect) : String();
        r_fullscreen_modes.Set(resolution);
        RefreshOptionRow(&r_fullscreen_modes);
    } else if (variable == &r_fullscreen_modes) {
        resolution = controlText;
        if (g_renderer) {
            // The refresh rates depend on all three choices, so the list is rebuilt before the row
            // is refilled from it.
            g_renderer->BuildRefreshRateList(uint32_t(monitor), aspect, resolution);
        }
        RefreshOptionRow(&r_fullscreen_refreshes);
    } else if (variable == &r_fullscreen_refreshes) {
        refreshRate = atoi(controlText.c_str());
        // Any rate other than 120 turns stereo off as well as disabling its row: going from 120 to
        // 60 sets the variable to 0, and going back to 120 enables the row but leaves stereo off.
        if (refreshRate != kStereoRefreshRate) {
            r_stereo_enable.SetInt(0);
            RefreshOptionRow(&r_stereo_enable);
        }
        UpdateStereoRow();
    }
}

bool CGameMenuOptionsGraphics::OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                                       float secondsSincePosted) {
    // The base sees the event first, and one it has handled goes no further.
    if (CGameMenuOptionsBase::OnEvent(event, parameter, framesSincePosted, secondsSincePosted)) {
        return true;
    }
    // An event with the variable's own name means that stereo was changed, possibly from outside
    // the page, so the row is read again from the variable.
    if (event == r_stereo_enable.GetName()) {
        RefreshOptionRow(&r_stereo_enable);
        return true;
    }
    return false;
}
