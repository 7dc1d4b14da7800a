// CGameMenuOptionsGraphics: the video options page (display mode, gamma test, quality presets and details).
#pragma once

// The page keeps its own copy of the full-screen choices (monitor, aspect, resolution, refresh rate) and
// rebuilds the renderer's option lists from them as the user edits: a monitor brings its default aspect, an
// aspect its default mode, a mode its refresh rates. The monitor and refresh rows are disabled while
// windowed; the stereo row only while stereo 3D is available at full screen and 120 Hz. The gamma text is laid
// out one frame after a change of the screen height, once the value column's width is known. Main thread only.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/controls/UIControlLabel.h"

class CGameMenuOptionsGraphics : public CGameMenuOptionsBase {
public:
    explicit CGameMenuOptionsGraphics(int32_t pageArgument = 0);
    ~CGameMenuOptionsGraphics() override;
    const char* GetClassName() const override { return "CGameMenuOptionsGraphics"; }
    void ClearContent() override { CUIWindow::Close(); }

    void Draw(float x, float y, float width, float height, const Rect16* clip) override;
    // "vid_restart", then the cursor is let go.
    bool RestartVideo() override;
    // The full-screen cascades and the stereo row's state.
    void OnOptionChanged(CVar* variable, const String& controlText) override;
    // The window's stereo toggle sends an event named after r_stereo_enable.
    bool OnEvent(const String& event, uintptr_t parameter, uint32_t framesSincePosted,
                 float secondsSincePosted) override;

    // Refills a row's control from its variable (list and value), then the preset row.
    void RefreshOptionRow(CVar* variable);
    // The laid-out width of the monitor row's control: the width of the value column; 0 before the first layout.
    float ValueColumnWidth() const;
    // The text broken into lines of that width in the font, joined by "\n"; empty below a width of 1e-7.
    static String WrapTextForLabel(const String& text, const String& fontName, float width);

    Ptr<CUIControlLabel> GetGammaPicture() const { return gammaPicture; }
    Ptr<CUIControlLabel> GetGammaText() const { return gammaText; }
    int32_t GetMonitor() const { return monitor; }
    int32_t GetAspect() const { return aspect; }
    const String& GetResolution() const { return resolution; }
    int32_t GetRefreshRate() const { return refreshRate; }
    bool GetFullscreen() const { return fullscreen; }

private:
    void UpdateStereoRow();

    int32_t monitor = 0;
    String resolution;
    int32_t aspect = 0;
    int32_t refreshRate = 0;
    bool fullscreen = false;
    Ptr<CUIControlLabel> gammaPicture;
    Ptr<CUIControlLabel> gammaText;
    int32_t lastScreenHeight = 0;
    int32_t lastScreenWidth = 0;
};
