// CGameMenuManager: the window skin's fonts and metrics for the screen height, and the survival HUD.
#include <cmath>

#include "console/CVarTable.h"
#include "core/EventManager.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuSurvival.h"
#include "render/FontRes.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"
#include "resources/ResourceManager.h"
#include "script/host/ScriptCall.h"
#include "ui/UIFonts.h"
#include "ui/UIFormsManager.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuHudFontsLocal {

const String kEventViewportResized("eventViewportResized");

// Screen height, font size, frame margin, padding, the float after the padding, jitter amplitude.
struct CSizeRow {
    // Rows must stay in descending order of this: the search takes the first row that is not
    // taller than the screen.
    float height;
    float fontSize;
    float frameMargin;
    float padding;
    // Ends up in the skin's scrollBarSize.
    float afterPadding;
    // Ends up in the skin's spacing.
    float jitter;
};
constexpr CSizeRow kSizeTable[] = {
    {1400, 41, 28, 14, 22, 7}, {1200, 39, 27, 13, 21, 6}, {1080, 37, 26, 12, 20, 5}, {960, 34, 22, 10, 18, 4},
    {768, 26, 18, 8, 16, 3},   {720, 23, 15, 7, 15, 2},   {600, 23, 14, 6, 14, 2},   {480, 19, 10, 4, 10, 2},
};

bool FontManagerHasFont(const String& fontName) {
    const CFontRes* font = GetFontRes(fontName);
    // Both names are normalised, so a mere difference in spelling the path does not count as a
    // missing font.
    return font && NormaliseResourceName(font->name) == NormaliseResourceName(fontName);
}

HudFontProbe g_fontProbe = &FontManagerHasFont;

// The limits are read from the console variables at each call, so a change takes effect at the
// next font update.
int32_t ClampFontSize(int32_t size) {
    const int32_t low = ui_font_size_min.GetInt();
    const int32_t high = ui_font_size_max.GetInt();
    return size < low ? low : (size > high ? high : size);
}

// The family already ends in an underscore: "menu_" and 23 give "menu_23", and with an upper limit
// of 40 a size of 50 gives "menu_40".
String FontOfSize(const String& family, int32_t size) {
    return String::Format("%s%d", family.c_str(), int(ClampFontSize(size)));
}

Ptr<CUIWindow> CreateSurvivalHudWindow(const ScriptObject& controller) {
    return Ptr<CUIWindow>(static_cast<CUIWindow*>(new CGameMenuSurvival(controller)));
}

}  // namespace GameMenuHudFontsLocal

void SetHudFontProbe(HudFontProbe probe) {
    GameMenuHudFontsLocal::g_fontProbe = probe ? probe : &GameMenuHudFontsLocal::FontManagerHasFont;
}

// The event's payload is not needed, since ApplyHudFonts reads the new height from the 2D drawing
// interface.
bool CGameMenuManager::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    if (event != GameMenuHudFontsLocal::kEventViewportResized) {
        return false;
    }
    ApplyHudFonts();
    return true;
}

// Works in two stages: the table gives the metrics and a starting font size for the screen height,
// then the fit moves that size until its measured line height suits ui_font_scale. The other fonts
// are derived from the result, and the survival HUD is built again at the end. Without a skin only
// the cursor and the survival HUD are dealt with.
void CGameMenuManager::ApplyHudFonts() {
    using namespace GameMenuHudFontsLocal;
    IDraw2D& draw = GetDraw2D();
    const Ptr<CUIWindowSkin> skin = m_windowSkin;
    if (skin) {
        const float h = float(draw.GetScreenHeight());
        const String family = String::Format("%s_", ui_font.GetValue().c_str());

        // Table step: rows between two heights are interpolated; below the last row nothing changes.
        if (h >= 480.0f) {
            // Stands for every height from 1400 up; nothing is extrapolated beyond the table.
            CSizeRow row = kSizeTable[0];
            if (h < kSizeTable[0].height) {
                for (size_t i = 1; i < std::size(kSizeTable); ++i) {
                    // Since h is at least 480 here, some row matches. A height of 1140 lies
                    // between 1080 and 1200, so f is 60 / 120 = 0.5, the font size 38 and the
                    // padding 12.5.
                    if (kSizeTable[i].height <= h) {
                        const CSizeRow& r = kSizeTable[i];
                        const CSizeRow& q = kSizeTable[i - 1];
                        const float f = (h - r.height) / (q.height - r.height);
                        row = CSizeRow{h,
                                       r.fontSize + (q.fontSize - r.fontSize) * f,
                                       r.frameMargin + (q.frameMargin - r.frameMargin) * f,
                                       r.padding + (q.padding - r.padding) * f,
                                       r.afterPadding + (q.afterPadding - r.afterPadding) * f,
                                       r.jitter + (q.jitter - r.jitter) * f};
                        break;
                    }
                }
            }
            skin->fontName = FontOfSize(family, int32_t(row.fontSize));
            skin->paddingOverride.x = row.frameMargin;
            skin->padding = row.padding;
            skin->scrollBarSize = row.afterPadding;
            skin->spacing = row.jitter;
        }
        // Also runs below 480, where it uses the side margin the skin already has. At 1080 the
        // margin of 26 gives 20.8.
        skin->paddingOverride.y = 0.8f * skin->paddingOverride.x;
        // Must be read before labelFontName is replaced; the floating messages move by the
        // difference.
        const int32_t previousSize = GetUIFontSize(skin->labelFontName);

        // Line-height fit: the first font moves one size at a time towards the wanted share of the screen height.
        const float target = ui_font_scale.GetFloat() * h;
        int32_t size = GetUIFontSize(skin->fontName);
        // Settled once from the starting font and never turned round, so the loop cannot swing
        // between two sizes.
        const int32_t direction = target >= draw.GetFontLineHeight(skin->fontName) ? 1 : -1;
        while (true) {
            const int32_t next = ClampFontSize(size + direction);
            // At a limit the clamp returns the current size again, and this test is what ends the
            // loop there.
            if (next == size) {
                break;
            }
            const String candidate = String::Format("%s%d", family.c_str(), int(next));
            // A size the family lacks ends the fit: the default font would stand in with the wrong height.
            if (!g_fontProbe(candidate)) {
                break;
            }
            const float lineHeight = draw.GetFontLineHeight(candidate);
            // The candidate that crosses the target is not taken. Growing towards 40 through line
            // heights 38, 40 and 42 ends at 40.
            if ((direction > 0 && lineHeight > target) || (direction < 0 && lineHeight <= target)) {
                break;
            }
            skin->fontName = candidate;
            size = next;
        }

        // Each size is clamped by itself, so near a limit several fonts can coincide: with a
        // maximum of 40 and a fitted size of 38, both +4 and +2 give 40.
        skin->labelFontName = FontOfSize(family, size + 4);
        skin->fontName4 = FontOfSize(family, size + 2);
        skin->fontName5 = FontOfSize(family, size - 2);
        skin->fontName6 = FontOfSize(family, size - 4);
        skin->captionFontName = skin->labelFontName;
        for (const String* font : {&skin->fontName, &skin->labelFontName, &skin->captionFontName, &skin->fontName4,
                                   &skin->fontName5, &skin->fontName6}) {
            GetFontRes(*font);
        }
        GetUIFormsManager().LoadArrowCursor();
        if (g_eventManager) {
            // Posted after the last font name is set, so listeners read the finished skin. The
            // payload is a raw pointer and holds no reference.
            g_eventManager->PostEvent(g_strGEventSkinChanged, reinterpret_cast<uintptr_t>(skin.Get()));
        }

        // Floating messages keep their lines and move to the new size.
        const int32_t delta = GetUIFontSize(skin->labelFontName) - previousSize;
        for (TMapIterator<int32_t, CFloatingMessage> it(m_hud.floatingMessages); !it.IsEnd(); it.Advance()) {
            // Shifting by the difference keeps a message's own step from the label font: if that
            // goes from 27 to 31, a message at 25 goes to 29, within the limits.
            it->value.font = FontOfSize(family, GetUIFontSize(it->value.font) + delta);
        }
    } else {
        GetUIFormsManager().LoadArrowCursor();
    }
    if (m_survivalHud) {
        ReskinSurvivalHud(m_survivalHud);
    }
    CreateSurvivalHud();
}

void CGameMenuManager::ReskinSurvivalHud(const Ptr<CUIWindow>& window) {
    if (!window || !m_windowSkin) {
        return;
    }
    // The window gets its own copy, because zeroing these fields in m_windowSkin would change the
    // menus that use it.
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    skin->Assign(*m_windowSkin);
    skin->topGapFactor = 0.0f;
    skin->paddingOverride.x = 0.0f;
    window->SetSkin(skin);
}

bool CGameMenuManager::IsSurvivalHudActive() { return bool(m_survivalHud); }

void CGameMenuManager::OnSurvivalPointsAdded(float points, const String& reason) {
    // The cast gives null for an empty slot, so points that arrive without a survival HUD are
    // dropped.
    if (auto* hud = dynamic_cast<CGameMenuSurvival*>(m_survivalHud.Get())) {
        hud->AddPoints(points, reason);
    }
}

void CGameMenuManager::CreateSurvivalHud() {
    // The old window goes before the search, so every early return below leaves the slot empty and
    // IsSurvivalHudActive false.
    if (m_survivalHud) {
        m_survivalHud->ClearContent();
        m_survivalHud.Release();
    }
    const ScriptObject area = GetWorldArea();
    if (area.IsNull()) {
        return;
    }
    const ScriptObject world = GameMenuHud::GetQWorld();
    const ScriptObject areaObject = world.IsNull() ? world : world.GetValueByName("qm_Area");
    if (areaObject.IsNull()) {
        return;
    }
    ScriptObject controller;
    CScriptCall()
        .BeginMethodByName(areaObject, "GetObjectByTags")
        .PushString("survival_controller")
        .CallWithResult(controller);
    if (controller.IsNull()) {
        return;
    }
    const ScriptObject templ = controller.GetValueByName("qm_Template");
    const ScriptObject info = templ.IsNull() ? templ : templ.GetValueByName("InfoObject");
    // The info object may be null when the controller has no template; the window is made all the
    // same.
    m_survivalHud = GameMenuHudFontsLocal::CreateSurvivalHudWindow(info);
}
