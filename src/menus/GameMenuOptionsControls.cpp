// CGameMenuOptionsControls: the controls page's rows, its pad-dependent states and its two link buttons.
#include "menus/GameMenuOptionsControls.h"

#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "menus/MenuShellServices.h"
#include "script/host/ScriptCall.h"

namespace GameMenuOptionsControlsLocal {

// Declares the mouse and pad rows of a page, keeps the pad rows in step with the pad's presence
// and lets two buttons lead on to further pages. The constructor adds the rows, registers both
// buttons for focus restore and builds the layout last. Draw then sets the pad rows' states anew
// on every call. A click on a link button replaces this page with its target, while reports from
// other items go to the base.
String LocalizeKey(const char* key) { return Localize(String(key)); }
String Indented(const char* key) { return String::Format("    %s", LocalizeKey(key).c_str()); }
// A link button's caption: four blanks on both sides.
String Padded(const char* key) { return String::Format("    %s    ", LocalizeKey(key).c_str()); }

// A pad variable that gets a row in the constructor also belongs here, or its row stays enabled
// without a pad. The layout button has no variable, so Draw handles it separately.
CVar* const kPadRows[] = {&s_pad_look_sensitivity_x, &s_pad_look_sensitivity_y, &s_pad_look_invert, &s_pad_vibration,
                          &s_pad_autoaim};

}  // namespace GameMenuOptionsControlsLocal

CGameMenuOptionsControls::CGameMenuOptionsControls(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_controls"))) {
    using namespace GameMenuOptionsControlsLocal;
    // The base constructor has already given back its own hold, so this one needs a new hold for
    // the links made below.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    AddCaptionRow(LocalizeKey("UI_option_controls_mouse_settings"));
    // Every variable row here has apply kind 0, so BuildLayout makes no Apply button.
    AddOptionRow(&s_mouse_sensitivity, 0, 0, Indented("UI_option_controls_mouse_sens"));
    AddOptionRow(&s_mouse_invert, 0, 0, Indented("UI_option_controls_mouse_invert"));
    AddOptionRow(&s_mouse_smooth, 0, 0, Indented("UI_option_controls_mouse_smooth"));
    AddCaptionRow(LocalizeKey("UI_option_controls_pad_settings"));
    padLayoutButton = Ptr<CUIControlButton>(new CUIControlButton(Padded("UI_option_controls_pad_layout2")));
    // AddControlRow does not observe the control, so without this call the click would never reach
    // OnItemActivated.
    padLayoutButton->AddObserver(this);
    AddControlRow(Indented("UI_option_controls_pad_layout"), padLayoutButton, UIAlign(-1), false);
    AddOptionRow(&s_pad_autoaim, 0, 0, Indented("UI_option_controls_pad_autoaim"));
    AddOptionRow(&s_pad_look_sensitivity_x, 0, 0, Indented("UI_option_controls_pad_sens_x"));
    AddOptionRow(&s_pad_look_sensitivity_y, 0, 0, Indented("UI_option_controls_pad_sens_y"));
    AddOptionRow(&s_pad_look_invert, 0, 0, Indented("UI_option_controls_pad_invert"));
    AddOptionRow(&s_pad_vibration, 0, 0, Indented("UI_option_controls_pad_vibration"));

    keysButton = Ptr<CUIControlButton>(new CUIControlButton(Padded("UI_menu_options_controls_keys")));
    keysButton->AddObserver(this);
    // Must be set before BuildAndShow, which reads it to place the button at the left of the
    // footer.
    extraButton = keysButton;
    // The names are the same ones OnItemActivated opens, so the base's focus restore finds the
    // button that led to the page.
    AddNamedItem(g_strMenuOptionsControlsKeys, Ptr<CUIItem>(keysButton.Get()));
    AddNamedItem(g_strMenuOptionsControlsPad, Ptr<CUIItem>(padLayoutButton.Get()));
    BuildAndShow();
    --refCount;
}

CGameMenuOptionsControls::~CGameMenuOptionsControls() {
    // These are only this class's links; the base holds more in its rows, named items and
    // extraButton, and drops them in its own destructor afterwards.
    padLayoutButton = Ptr<CUIControlButton>();
    keysButton = Ptr<CUIControlButton>();
}

void CGameMenuOptionsControls::Draw(float x, float y, float width, float height, const Rect16* clip) {
    using namespace GameMenuOptionsControlsLocal;
    // The base draws first, so a pad plugged in or removed shows in the rows from the next draw
    // on.
    CGameMenuOptionsBase::Draw(x, y, width, height, clip);
    const bool padConnected = MenuShellIsPadConnected();
    for (CVar* variable : kPadRows) {
        SetOptionDisabled(variable, !padConnected);
    }
    if (padLayoutButton) {
        padLayoutButton->SetReadOnly(!padConnected);
    }
}

void CGameMenuOptionsControls::OnItemActivated(const Ptr<CUIItem>& item) {
    const CUIItem* raw = item.Get();
    const String* target = nullptr;
    // The test of raw keeps a null item from matching a null button link; such an item goes on to
    // the base.
    if (raw && raw == keysButton.Get()) {
        target = &g_strMenuOptionsControlsKeys;
    } else if (raw && raw == padLayoutButton.Get()) {
        target = &g_strMenuOptionsControlsPad;
    }
    if (!target) {
        CGameMenuOptionsBase::OnItemActivated(item);
        return;
    }
    // Closing drops the manager's hold on the page; it stays alive until the next page is asked for.
    const Ptr<CUIWindow> self(this);
    CGameMenuManager& menus = GetGameMenuManager();
    // Close first: after ShowMenu the current window could already be the new page. target points
    // to a global string, so it does not depend on this page.
    menus.CloseCurrentMenuWindow(false, false);
    menus.ShowMenu(*target, 0);
}

void CGameMenuOptionsControls::OnItemChanged(const Ptr<CUIItem>& item) {
    // The link buttons' change report after their click is no option change.
    const CUIItem* raw = item.Get();
    if (raw && (raw == keysButton.Get() || raw == padLayoutButton.Get())) {
        return;
    }
    CGameMenuOptionsBase::OnItemChanged(item);
}
