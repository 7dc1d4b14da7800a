// The UI forms manager: start-up with the default skin, and the input entry points (placeholders until the
// forms exist).
#include "ui/UIFormsManager.h"

#include <string>

#include "core/ShellTrace.h"
#include "core/Placeholder.h"
#include "console/CVarTable.h"
#include "render/scene/Draw2D.h"
#include "core/StringConstants.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

CUIFormsManager::CUIFormsManager() = default;
CUIFormsManager::~CUIFormsManager() = default;

void CUIFormsManager::Init() {
    // The resize cursors and the arrow cursor come with the cursor code.
    IQ_PLACEHOLDER();
    Ptr<CUIWindowSkin> skin(new CUIWindowSkin());
    skin->topGapFactor = 1.0f;
    skin->inactiveOpacity = ui_transparency.GetFloat();
    skin->padding = GetDraw2D().GetFontLineHeight(g_strGeneric) * 0.5f;
    skin->scrollBarSize = 16.0f;
    skin->spacing = 4.0f;
    const uint32_t primary = uint32_t(ui_color_primary.GetInt());
    const uint32_t inside = uint32_t(ui_color_window_inside.GetInt());
    skin->values.Set(g_strSkinPrimary, primary);
    skin->values.Set(g_strSkinPrimaryFocus, primary);
    skin->values.Set(g_strSkinPrimaryRO, uint32_t(ui_color_primary_ro.GetInt()));
    skin->values.Set(g_strSkinFocus, uint32_t(ui_color_focus.GetInt()));
    skin->values.Set(g_strSkinCursor, uint32_t(ui_color_cursor.GetInt()));
    skin->values.Set(g_strSkinWindowBorder, uint32_t(ui_color_window_border.GetInt()));
    skin->values.Set(g_strSkinWindowTop, uint32_t(ui_color_window_top.GetInt()));
    skin->values.Set(g_strSkinWindowInside, inside);
    skin->values.Set(g_strSkinComboBackground, inside);
    skin->fontName = g_strGeneric;
    defaultSkin_ = skin;
}

Ptr<CUIWindowSkin> CUIFormsManager::GetDefaultSkin() const { return defaultSkin_; }

bool CUIFormsManager::WantsKey(int code) const {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::WantsKey", std::to_string(code).c_str());
    return m_standInWantsKeys;
}

bool CUIFormsManager::OnKey(int code, bool down) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnKey", (std::to_string(code) + (down ? " 1" : " 0")).c_str());
    return m_standInTakesKeys;
}

bool CUIFormsManager::OnChar(int code) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnChar", std::to_string(code).c_str());
    return m_standInTakesChars;
}

bool CUIFormsManager::OnMouseMove(float x, float y) {
    IQ_PLACEHOLDER();
    ShellTrace("CUIFormsManager::OnMouseMove", (std::to_string(int(x)) + " " + std::to_string(int(y))).c_str());
    return m_standInTakesMouseMoves;
}

CUIFormsManager& GetUIFormsManager() {
    static CUIFormsManager s_formsManager;
    return s_formsManager;
}
