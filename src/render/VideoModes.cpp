// Display-mode tables, the four video option lists, mode validation and application, the windowed back buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"

namespace VideoModesLocal {

using TModeArray = TDynArray<gfx::DisplayMode, TaggedAllocator<MEMTAG_RENDER>>;

// Installs an option list on a variable: its default (when it has none), the list itself, and the computed
// default as the value when the variable is empty.
void InstallChoiceList(CVar& variable, const char* title, const TCVarEntries& pairs, const String& fallback) {
    // The default is set only where none exists, so a later rebuild with another fallback keeps
    // the first one. With no pairs, neither the default nor the descriptor is touched.
    if (pairs.Count() > 0) {
        if (variable.GetDefault().IsEmpty()) {
            variable.SetDefault(fallback);
        }
        const CVarDesc desc = CVarDesc::CreateEnumFromList(String(title), pairs);
        variable.SetDescriptor(desc);
    }
    // This stands outside the check on the pairs, so a caller with an empty list can still settle
    // the value, as the aspect list does before its labels are ready. An empty fallback is not
    // written, and a value already present wins.
    if (variable.GetValue().IsEmpty() && !fallback.IsEmpty()) {
        variable.Set(fallback);
    }
}

// True only when both numbers were read. A partial match still stores what it read: "1280" sets
// the width to 1280, leaves the height alone and returns false.
bool ParseModeText(const String& text, int32_t* width, int32_t* height) {
    return !text.IsEmpty() && std::sscanf(text.c_str(), "%dx%d", width, height) == 2;
}

// Text after the number is ignored, so "60Hz" gives 60. Empty text and text that does not start
// with a number give the fallback.
int32_t ParseInt(const String& text, int32_t fallback) {
    int32_t value = 0;
    return !text.IsEmpty() && std::sscanf(text.c_str(), "%d", &value) == 1 ? value : fallback;
}

// The larger operand comes first in either case, so the unsigned subtraction cannot wrap. A rate
// of 0 is 60 away, the same as 120.
uint32_t Distance60(uint32_t rate) { return rate > 60 ? rate - 60 : 60 - rate; }

}  // namespace VideoModesLocal

// Sorts a size into class 0 to 3 by its width-to-height ratio; callers use the result as an index
// into four entries. The ranges overlap, so the order of the tests decides: 1280x1024 (1.25) gives
// 0, 1920x1200 (1.6) gives 1, 1920x1080 (1.778) gives 2. Ratios between the ranges, such as 1.5,
// and wide ones such as 2.37 fall through to 3.
int32_t CRenderer::GetAspectClass(const VideoModeRecord& mode) {
    if (mode.height == 0) {
        return 3;
    }
    const double exact = double(mode.width) / double(mode.height);
    const double r = double(float(exact));
    const float single = float(exact);
    if (exact >= 1.2666666666666666 && r <= 1.4) {
        return 0;  // 4:3
    }
    if (single >= 1.1875f && single <= 1.3125f) {
        return 0;  // 5:4
    }
    if (r >= 1.52 && r <= 1.6800000000000002) {
        return 1;  // 16:10
    }
    if (r >= 1.6888888888888887 && r <= 1.8666666666666667) {
        return 2;  // 16:9
    }
    // The two tests above already took most of this range, so only ratios between 1.68 and about
    // 1.689 are decided here. 1280x768 (1.667) has returned 1 by then.
    if (r >= 1.5833333333333333 && r <= 1.7500000000000002) {
        return 2;  // 5:3, above 16:10
    }
    return 3;
}

// Enumerates adapters and modes, then fills the four option lists from the outside in: monitor,
// aspect, mode, refresh rate. Each list is filtered by the choice made in the one before, so the
// calls cannot be reordered. Returns the listed rate nearest 60 Hz for the chosen mode, or 0 when
// there is no system or no matching record.
uint32_t CRenderer::BuildVideoModeLists() {
    videoModes.Clear();
    videoAdapters.Clear();
    if (!system) {
        return 0;
    }
    bool namesUnique = true;
    const uint32_t adapterCount = system->GetAdapterCount();
    VideoModesLocal::TModeArray modes;
    for (uint32_t a = 0; a < adapterCount; ++a) {
        const uint32_t modeCount = system->GetAdapterModeCount(a, modeFormat);
        gfx::Rect monitor;
        system->GetAdapterMonitorRect(a, &monitor);
        gfx::AdapterIdentifier id;
        system->GetAdapterIdentifier(a, &id);
        VideoAdapterRecord record;
        record.name = String(id.description);
        record.desktopWidth = monitor.right - monitor.left;
        record.desktopHeight = monitor.bottom - monitor.top;
        // Compared before the record is added, so an adapter is never matched with itself.
        for (const VideoAdapterRecord& earlier : videoAdapters) {
            if (earlier.name == record.name) {
                namesUnique = false;
            }
        }
        videoAdapters.Add(record);

        modes.Clear();
        for (uint32_t i = 0; i < modeCount; ++i) {
            gfx::DisplayMode mode;
            // Modes narrower than 1024 pixels are left out here, so none of the lists built from
            // videoModes can offer them.
            if (gfx::Succeeded(system->EnumAdapterModes(a, modeFormat, i, &mode)) && mode.width >= 1024) {
                modes.Add(mode);
            }
        }
        // The merge below looks only at the previous mode, so equal sizes must end up next to each
        // other.
        std::sort(modes.Data(), modes.Data() + modes.Count(),
                  [](const gfx::DisplayMode& x, const gfx::DisplayMode& y) { return CompareDisplayModes(x, y) < 0; });
        for (uint32_t i = 0; i < modes.Count(); ++i) {
            const gfx::DisplayMode& mode = modes[i];
            // Modes of one size share a record: 1920x1080 at 60 and at 120 becomes a single record
            // with the rates 60 and 120. The check on i also ensures that the last record belongs
            // to this adapter, because an adapter's first mode adds one.
            if (i > 0 && mode.width == modes[i - 1].width && mode.height == modes[i - 1].height) {
                VideoModeRecord& current = videoModes[videoModes.Count() - 1];
                // A zero slot is free. Once all slots are taken, further rates of this size are
                // dropped.
                for (uint16_t& slot : current.refreshRates) {
                    if (slot == 0) {
                        slot = uint16_t(mode.refreshRate);
                        break;
                    }
                }
                continue;
            }
            VideoModeRecord record;
            record.adapter = a;
            record.width = mode.width;
            record.height = mode.height;
            record.refreshRates[0] = uint16_t(mode.refreshRate);
            videoModes.Add(record);
        }
    }
    // One repeated name renames every adapter, not just the equal ones: two adapters called "GPU"
    // become "GPU(#0)" and "GPU(#1)". This has to happen before BuildMonitorList, which uses the
    // names as labels.
    if (!namesUnique) {
        for (uint32_t a = 0; a < videoAdapters.Count(); ++a) {
            videoAdapters[a].name = String::Format("%s(#%d)", videoAdapters[a].name.c_str(), int(a));
        }
    }

    const int32_t defaultMonitor = BuildMonitorList();
    // A saved choice beats the computed default. A negative number is read as adapter 0 in the
    // calls below.
    const int32_t monitor = VideoModesLocal::ParseInt(r_fullscreen_monitor.GetValue(), defaultMonitor);
    const int32_t defaultAspect = BuildFullscreenAspectList(uint32_t(monitor < 0 ? 0 : monitor));
    // The default is -1 when the adapter has no modes. The mode and rate lists take -1 as no
    // filter on the aspect.
    const int32_t aspect = VideoModesLocal::ParseInt(r_fullscreen_aspect.GetValue(), defaultAspect);
    const String defaultMode = BuildFullscreenModeList(uint32_t(monitor < 0 ? 0 : monitor), aspect);
    const String chosenMode = r_fullscreen_modes.GetValue();
    return BuildRefreshRateList(uint32_t(monitor < 0 ? 0 : monitor), aspect,
                                chosenMode.IsEmpty() ? defaultMode : chosenMode);
}

// Walks the modes rather than the adapters, so a monitor without a usable mode is not offered.
// Returns the adapter of the first record, or 0 when there are no modes; in that case the variable
// gets no default either.
int32_t CRenderer::BuildMonitorList() {
    TCVarEntries pairs;
    int32_t first = -1;
    bool listed[64] = {};
    for (const VideoModeRecord& mode : videoModes) {
        // The limit of 64 is tested first because it bounds the index into listed.
        if (mode.adapter >= 64 || listed[mode.adapter] || mode.adapter >= videoAdapters.Count()) {
            continue;
        }
        listed[mode.adapter] = true;
        if (first < 0) {
            first = int32_t(mode.adapter);
        }
        pairs.Add(TCVarEntry(String::Format("%u", mode.adapter), videoAdapters[mode.adapter].name));
    }
    VideoModesLocal::InstallChoiceList(r_fullscreen_monitor, "Full screen monitors", pairs,
                                       first >= 0 ? String::Format("%d", first) : String());
    return first < 0 ? 0 : first;
}

// Prefers the class of the desktop's own size, then the lowest class that has a mode, and returns
// -1 when the adapter has no modes at all.
int32_t CRenderer::BuildFullscreenAspectList(uint32_t adapter) {
    bool present[4] = {};
    int32_t chosen = -1;
    for (const VideoModeRecord& mode : videoModes) {
        if (mode.adapter != adapter) {
            continue;
        }
        const int32_t aspect = GetAspectClass(mode);
        present[aspect] = true;
        // The adapter index is checked before videoAdapters is read, since it may come from a
        // saved setting that names a monitor no longer there.
        if (adapter < videoAdapters.Count() && int32_t(mode.width) == videoAdapters[adapter].desktopWidth &&
            int32_t(mode.height) == videoAdapters[adapter].desktopHeight) {
            chosen = aspect;
        }
    }
    int32_t firstPresent = -1;
    // The loop condition ends the search at the first class found, so the lowest number wins.
    for (int32_t c = 0; c < 4 && firstPresent < 0; ++c) {
        firstPresent = present[c] ? c : -1;
    }
    // Both hooks are tested before use: either may be unset, and the labels can only be looked up
    // once the string table reports itself available.
    const bool labelsReady =
        shellHooks.stringTableAvailable && shellHooks.stringTableAvailable() && shellHooks.localize;
    TCVarEntries pairs;
    if (labelsReady) {
        for (int32_t c = 0; c < 4; ++c) {
            if (present[c]) {
                pairs.Add(TCVarEntry(String::Format("%d", c),
                                     shellHooks.localize(String::Format("UI_option_video_full_screen_aspect_%d", c))));
            }
        }
    }
    // Labels need the scripts' string table; until then only the default is settled.
    if (chosen < 0) {
        chosen = firstPresent;
    }
    VideoModesLocal::InstallChoiceList(r_fullscreen_aspect, "Full screen aspect", pairs,
                                       chosen >= 0 ? String::Format("%d", chosen) : String());
    return chosen;
}

// Lists the adapter's sizes in one aspect class, or in all of them for -1. Returns the desktop's
// size when it passes the filter, otherwise the first size that does, and empty text when nothing
// matches.
String CRenderer::BuildFullscreenModeList(uint32_t adapter, int32_t aspect) {
    TCVarEntries pairs;
    String chosen;
    String first;
    for (const VideoModeRecord& mode : videoModes) {
        if (mode.adapter != adapter || (aspect != -1 && GetAspectClass(mode) != aspect)) {
            continue;
        }
        // The same text serves as value and label, and ParseModeText reads this form back, so the
        // two formats must stay in step.
        const String text = String::Format("%ux%u", mode.width, mode.height);
        pairs.Add(TCVarEntry(text, text));
        if (first.IsEmpty()) {
            first = text;
        }
        if (adapter < videoAdapters.Count() && int32_t(mode.width) == videoAdapters[adapter].desktopWidth &&
            int32_t(mode.height) == videoAdapters[adapter].desktopHeight) {
            chosen = text;
        }
    }
    if (chosen.IsEmpty()) {
        chosen = first;
    }
    VideoModesLocal::InstallChoiceList(r_fullscreen_modes, "Full screen modes", pairs, chosen);
    return chosen;
}

// Offers the rates stored for one size. The returned rate is only a suggestion for the caller: the
// variable itself defaults to "0". Returns 0 and leaves the list as it was when the text cannot be
// parsed or no record fits.
uint32_t CRenderer::BuildRefreshRateList(uint32_t adapter, int32_t aspect, const String& modeText) {
    int32_t width = 0;
    int32_t height = 0;
    if (!VideoModesLocal::ParseModeText(modeText, &width, &height)) {
        return 0;
    }
    const VideoModeRecord* record = nullptr;
    for (const VideoModeRecord& mode : videoModes) {
        if (mode.adapter == adapter && int32_t(mode.width) == width && int32_t(mode.height) == height &&
            (aspect == -1 || GetAspectClass(mode) == aspect)) {
            record = &mode;
            break;
        }
    }
    if (!record) {
        return 0;
    }
    const bool labelsReady =
        shellHooks.stringTableAvailable && shellHooks.stringTableAvailable() && shellHooks.localize;
    TCVarEntries pairs;
    // The "0" entry always comes first, so a mode can be used without asking for a particular
    // rate. Its label stays empty until the string table is ready.
    pairs.Add(TCVarEntry(
        String("0"),
        labelsReady ? shellHooks.localize(String("UI_option_video_full_screen_refresh_rate_default")) : String()));
    // Starting from 0 makes the distance to beat 60. With 60 and 75 the result is 60; with 144
    // alone, which is 84 away, it stays 0.
    uint32_t best = 0;
    for (uint32_t i = 0; i < kVideoModeRateCount && record->refreshRates[i] != 0; ++i) {
        const uint32_t rate = record->refreshRates[i];
        pairs.Add(TCVarEntry(String::Format("%u", rate), String::Format("%uHz", rate)));
        // On a tie the higher rate wins; nothing beyond 120 Hz beats "none".
        if (VideoModesLocal::Distance60(rate) <= VideoModesLocal::Distance60(best)) {
            best = rate;
        }
    }
    VideoModesLocal::InstallChoiceList(r_fullscreen_refreshes, "Fullscreen refresh rates for current mode", pairs,
                                       String("0"));
    return best;
}

// Checks the requested back buffer against the enumerated modes. A known size with a listed rate
// is left untouched; a known size with another rate loses only the rate; an unknown size is
// replaced by the desktop's and loses its rate too.
void CRenderer::ValidateFullscreenMode() {
    // Without a system the count is 0, so any index is reset to adapter 0.
    const uint32_t adapterCount = system ? system->GetAdapterCount() : 0;
    if (adapterIndex >= adapterCount) {
        adapterIndex = 0;
        r_fullscreen_monitor.Set(String("0"));
    }
    gfx::PresentParameters& pp = presentParameters;
    const VideoModeRecord* record = nullptr;
    for (const VideoModeRecord& mode : videoModes) {
        if (mode.adapter == adapterIndex && mode.width == pp.backBufferWidth && mode.height == pp.backBufferHeight) {
            record = &mode;
            break;
        }
    }
    if (record) {
        const String chosenRate = r_fullscreen_refreshes.GetValue();
        for (uint32_t i = 0; i < kVideoModeRateCount && record->refreshRates[i] != 0; ++i) {
            // A saved "0" never matches, because the loop stops at the first zero slot. It falls
            // through and is simply written again below.
            if (String::Format("%u", uint32_t(record->refreshRates[i])) == chosenRate) {
                return;
            }
        }
    } else if (adapterIndex < videoAdapters.Count()) {
        const VideoAdapterRecord& adapter = videoAdapters[adapterIndex];
        // The renderer's mode, its back buffer and the device parameters are changed together, so
        // they cannot disagree about the size.
        modeWidth = backBufferWidth = pp.backBufferWidth = uint32_t(adapter.desktopWidth);
        modeHeight = backBufferHeight = pp.backBufferHeight = uint32_t(adapter.desktopHeight);
        r_fullscreen_modes.Set(String::Format("%dx%d", adapter.desktopWidth, adapter.desktopHeight));
    }
    r_fullscreen_refreshes.Set(String("0"));
    pp.fullScreenRefreshRate = 0;
}

// Turns the console variables into the renderer's sizes. Full screen, and windows without the
// fixed back buffer, follow the mode text; a window with the fixed back buffer uses the display
// area limited by the window and leaves modeWidth and modeHeight alone.
void CRenderer::ApplyVideoMode(bool clampToWindow) {
    fullscreen = r_fullscreen.intValue != 0;
    // Settled before the sizes, because IsDesktopSize and the mode list below both use
    // adapterIndex. A locked adapter keeps its index whatever the variable says.
    if (!adapterLocked) {
        adapterIndex = uint32_t(r_fullscreen_monitor.intValue < 0 ? 0 : r_fullscreen_monitor.intValue);
    }
    if (fullscreen || !r_windowed_fixed_backbuffer.intValue) {
        String modeText = r_fullscreen_modes.GetValue();
        if (modeText.IsEmpty()) {
            // The records must exist before a mode can be picked. The second call passes -1 to
            // search every aspect, so a size is found even if the saved aspect has none.
            BuildVideoModeLists();
            modeText = BuildFullscreenModeList(adapterIndex, -1);
            r_fullscreen_modes.TrySet(modeText);
        }
        // Preset with the current mode, so text that cannot be parsed leaves the size as it was.
        int32_t width = int32_t(modeWidth);
        int32_t height = int32_t(modeHeight);
        VideoModesLocal::ParseModeText(modeText, &width, &height);
        refreshRate = uint32_t(VideoModesLocal::ParseInt(r_fullscreen_refreshes.GetValue(), int32_t(refreshRate)));
        // A window's mode is the window: the back buffer and every full-size target take its size, rather than
        // the desktop's that the mode list defaults to. A mode the player chose other than the desktop's stays.
        if (!fullscreen && IsDesktopSize(width, height)) {
            width = r_win_width.GetInt();
            height = r_win_height.GetInt();
        }
        // Each side is limited separately: a 1280x720 window with a 1024x768 mode gives 1024x720.
        if (!fullscreen && clampToWindow) {
            width = std::min(r_win_width.GetInt(), width);
            height = std::min(r_win_height.GetInt(), height);
        }
        // A minimised or zero-sized window still yields at least one pixel each way.
        modeWidth = backBufferWidth = uint32_t(width > 0 ? width : 1);
        modeHeight = backBufferHeight = uint32_t(height > 0 ? height : 1);
        // A resized window re-sizes the device at the end of the frame, as a mode change does.
        if (clampToWindow && device &&
            (presentParameters.backBufferWidth != modeWidth || presentParameters.backBufferHeight != modeHeight)) {
            GetWritingFrameState()->modeChangeRequested = 1;
        }
    } else {
        uint32_t w = 0;
        uint32_t h = 0;
        GetWindowedBackBufferSize(&w, &h);
        // The window caps the area: a 1600x900 window on a 3840x1080 desktop gets a 1600x900 back
        // buffer.
        const int32_t width = std::min(r_win_width.GetInt(), int32_t(w));
        const int32_t height = std::min(r_win_height.GetInt(), int32_t(h));
        backBufferWidth = uint32_t(width > 0 ? width : 1);
        backBufferHeight = uint32_t(height > 0 ? height : 1);
        UpdateSafeRegion();
    }
    // The render size follows the targets once the device exists; until then it is the back buffer.
    if (!device) {
        viewportWidth = backBufferWidth;
        viewportHeight = backBufferHeight;
    }
    // The 2-D drawing space is the back buffer, as the screen matrix of the 2-D passes is: the UI, the HUD and
    // the Animatix lay out in it and their scissor rectangles are in its pixels.
    IDraw2D& draw = GetDraw2D();
    draw.SetScreenSize(backBufferWidth, backBufferHeight);
    draw.SetViewport(Vec2{0.0f, 0.0f}, backBufferWidth, backBufferHeight);
    // Posted last, after the new sizes are in place.
    if (g_eventManager) {
        g_eventManager->PostEvent(String("eventViewportResized"), 0);
    }
}

// Asks the system directly instead of reading videoAdapters, which may still be empty:
// ApplyVideoMode builds the lists only when no mode is saved. False when there is no system or the
// rectangle cannot be read.
bool CRenderer::IsDesktopSize(int32_t width, int32_t height) {
    gfx::Rect monitor;
    return system && gfx::Succeeded(system->GetAdapterMonitorRect(adapterIndex, &monitor)) &&
           monitor.right - monitor.left == width && monitor.bottom - monitor.top == height;
}

void CRenderer::GetWindowedBackBufferSize(uint32_t* width, uint32_t* height) {
    if (!fullscreen && !s_use_steam.intValue && r_windowed_fixed_backbuffer.intValue && system) {
        // The virtual screen: every display's rectangle together.
        gfx::Rect all{0, 0, 0, 0};
        bool any = false;
        for (uint32_t a = 0; a < system->GetAdapterCount(); ++a) {
            gfx::Rect r;
            if (!gfx::Succeeded(system->GetAdapterMonitorRect(a, &r))) {
                continue;
            }
            // The first rectangle replaces the zero one instead of being merged with it. Otherwise
            // a lone display spanning 1920 to 3840 would count as 3840 wide, not 1920. Displays at
            // -1280 to 0 and 0 to 1920 together give 3200.
            if (!any) {
                all = r;
                any = true;
            } else {
                all.left = std::min(all.left, r.left);
                all.top = std::min(all.top, r.top);
                all.right = std::max(all.right, r.right);
                all.bottom = std::max(all.bottom, r.bottom);
            }
        }
        // When no display could be read, the size falls back to the current mode below.
        if (any) {
            *width = uint32_t(all.right - all.left);
            *height = uint32_t(all.bottom - all.top);
            return;
        }
    }
    *width = modeWidth;
    *height = modeHeight;
}
