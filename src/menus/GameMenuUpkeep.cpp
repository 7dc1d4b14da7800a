// CGameMenuManager: the per-frame menu upkeep (skin jitter, focus pulse, automatic pause, mouse capture).
#include <cmath>

#include "console/CVarTable.h"
#include "console/Commands.h"
#include "core/CrtRand.h"
#include "menus/GameMenuLoad.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuUpkeepLocal {

// ARGB end colour of the primary focus pulse, reached when the pulse is 1; at 0 the colour is
// m_primaryFocusColour.
constexpr uint32_t kPulseColour = 0xFFCCEEE9u;

struct CHsl {
    float h = 0.0f;
    float s = 0.0f;
    float l = 0.0f;
};

// Ignores the alpha and gives hue, saturation and lightness in 0 to 1. For 0xFFCCEEE9 the highest
// channel is green, so l = 0.867, s = 0.133 / 0.267 = 0.5 and h = (0.853 + 2) / 6 = 0.475.
CHsl ToHsl(uint32_t colour) {
    const float r = float((colour >> 16) & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float(colour & 0xFF) / 255.0f;
    const float high = std::fmax(r, std::fmax(g, b));
    const float low = std::fmin(r, std::fmin(g, b));
    CHsl out;
    out.l = (high + low) * 0.5f;
    const float d = high - low;
    // Greys, black and white included, have no hue; leaving here with h and s at 0 avoids dividing
    // by zero below.
    if (d <= 0.0f) {
        return out;
    }
    out.s = out.l > 0.5f ? d / (2.0f - high - low) : d / (high + low);
    if (high == r) {
        // With red highest and green below blue the quotient is negative; adding 6 keeps the hue
        // within one turn.
        out.h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    } else if (high == g) {
        out.h = (b - r) / d + 2.0f;
    } else {
        out.h = (r - g) / d + 4.0f;
    }
    out.h /= 6.0f;
    return out;
}

// p is the lowest channel value and q the highest. The caller shifts t by a third either way, so a
// single wrap brings it back into 0 to 1.
float HueToChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

uint32_t FromHsl(const CHsl& c, uint32_t alpha) {
    float r = c.l, g = c.l, b = c.l;
    if (c.s > 0.0f) {
        // Undoes ToHsl: l = 0.867 and s = 0.5 give q = 0.933 and p = 0.8, the green and red of
        // 0xFFCCEEE9.
        const float q = c.l < 0.5f ? c.l * (1.0f + c.s) : c.l + c.s - c.l * c.s;
        const float p = 2.0f * c.l - q;
        r = HueToChannel(p, q, c.h + 1.0f / 3.0f);
        g = HueToChannel(p, q, c.h);
        b = HueToChannel(p, q, c.h - 1.0f / 3.0f);
    }
    auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    return (alpha << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Each HSL component moved from `from` towards `to` by w; the alpha moves alike.
uint32_t BlendHsl(uint32_t from, uint32_t to, float w) {
    const CHsl a = ToHsl(from);
    const CHsl b = ToHsl(to);
    // The hue moves linearly, not by the shorter way round the circle: halfway from 0.9 to 0.1 is
    // 0.5.
    const CHsl mixed{a.h + (b.h - a.h) * w, a.s + (b.s - a.s) * w, a.l + (b.l - a.l) * w};
    const float fromAlpha = float(from >> 24);
    const float alpha = fromAlpha + (float(to >> 24) - fromAlpha) * w;
    return FromHsl(mixed, uint32_t(alpha) & 0xFF);
}

float Unit() { return float(CrtRand()) / float(kCrtRandMax); }

}  // namespace GameMenuUpkeepLocal

// The skin animates first, so it keeps moving even when the pause check below ends the frame's
// work. Automatic pause comes before the mouse capture, which reads the menu stack again and so
// sees a menu opened in this call.
void CGameMenuManager::UpdateMenuUpkeep() {
    using namespace GameMenuUpkeepLocal;
    const CMenuShellServices& shell = GetMenuShellServices();
    const float dt = MenuShellRealFrameTime();

    if (m_windowSkin) {
        CUIWindowSkin& skin = *m_windowSkin;
        m_jitterTimer += dt;
        if (m_jitterTimer > m_jitterInterval) {
            m_jitterTimer = 0.0f;
            // Each jitter leg lasts 0.2 to 0.5 seconds. The old target becomes the new start, so
            // the shadow moves on without a jump.
            m_jitterInterval = 0.5f - Unit() * 0.3f;
            m_jitterPrevious[0] = m_jitterNext[0];
            m_jitterPrevious[1] = m_jitterNext[1];
            const float a = skin.spacing;
            m_jitterNext[1] = -a + Unit() * 2.0f * a;
            m_jitterNext[0] = -a + Unit() * 2.0f * a;
            skin.shadowOffset = Vec2{m_jitterPrevious[0], m_jitterPrevious[1]};
        } else {
            // The test avoids 0 / 0 while both the timer and the interval are zero.
            const float f = m_jitterInterval > 0.0f ? m_jitterTimer / m_jitterInterval : 0.0f;
            skin.shadowOffset = Vec2{m_jitterPrevious[0] + (m_jitterNext[0] - m_jitterPrevious[0]) * f,
                                     m_jitterPrevious[1] + (m_jitterNext[1] - m_jitterPrevious[1]) * f};
        }

        const uint32_t* focus = skin.values.FindValue(g_strSkinFocus);
        // The stored alpha is last frame's pulse, so it is stripped before a new one is ORed in.
        // The copy also means the pointer is not needed once Set changes the table.
        const uint32_t focusRgb = focus ? (*focus & 0x00FFFFFFu) : 0u;
        if (m_keyboardNavigation || m_padConnected) {
            const double t = shell.getRealTimeNow ? shell.getRealTimeNow() : MenuShellRealTime();
            // At 7 radians a second one full pulse takes about 0.9 seconds.
            const float pulse = float((std::sin(t * 7.0) + 1.0) * 0.5);
            // The alpha swings between 10 and 60; a pulse of 0.5 gives 35.
            skin.values.Set(g_strSkinFocus, focusRgb | (uint32_t(int32_t(pulse * 50.0f + 10.0f)) << 24));
            // Blends from the kept base colour, not from the skin's current value, so the blend
            // does not build up over frames.
            skin.values.Set(g_strSkinPrimaryFocus, BlendHsl(m_primaryFocusColour, kPulseColour, pulse));
        } else {
            skin.values.Set(g_strSkinFocus, focusRgb);
            skin.values.Set(g_strSkinPrimaryFocus, m_primaryFocusColour);
        }
    }

    const uint32_t pauseFlags = MenuShellGetPauseFlags();
    // Matches only when the upper half is exactly 1: 0x10001 returns, 0x30000 goes on. Queued
    // events and mouse capture wait too.
    if ((pauseFlags & 0xFFFF0000u) == 0x10000u) {
        return;
    }

    if (g_autopause_enabled.GetInt() != 0 && pauseFlags == 0 && m_videoMode == 0 && GetMenuStackSize() == 0 &&
        !GetWorldArea().IsNull() && !MenuShellIsInputBlocked() && !m_benchmarkRun) {
        const double now = MenuShellRealTime();
        // Without the shell callbacks the window counts as active, not minimised and just used, so
        // only a time limit of zero or less could trigger the pause.
        const double lastInput = shell.getLastInputTime ? shell.getLastInputTime() : now;
        const bool minimised = shell.isWindowMinimised && shell.isWindowMinimised();
        const bool active = !shell.isWindowActive || shell.isWindowActive();
        if (minimised || !active || now - lastInput >= double(g_autopause_time.GetFloat())) {
            // Restarts the idle time first, so the same idle spell does not run the command again
            // next frame.
            MenuShellSetLastInputTime(now);
            CCommands::ExecuteString(String("menu"));
        }
    }

    UpdateQueuedEvents();

    bool menuShown = GetMenuStackSize() != 0;
    // A completed-level entry without a window, or with the statistics page from the console, does
    // not hold the mouse free.
    if (menuShown && IsTopMenu(g_strMenuLevelCompleted) && (!GetCurrentMenuWindow() || IsStatisticsPageFromConsole())) {
        menuShown = false;
    }
    const bool wanted = shell.isCaptureWanted && shell.isCaptureWanted();
    if (shell.setCaptureWanted) {
        // The setter is called only on a change. Releasing works in any startup state, while
        // taking the capture needs state 5.
        if (menuShown && wanted) {
            shell.setCaptureWanted(false);
        } else if (!menuShown && !wanted && shell.getStartupState && shell.getStartupState() == 5) {
            shell.setCaptureWanted(true);
        }
    }
}
