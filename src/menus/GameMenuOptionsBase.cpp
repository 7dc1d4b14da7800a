// CGameMenuOptionsBase: the rows, the layout with its footer, the preset row, the buttons' states, keys and focus.
#include "menus/GameMenuOptionsBase.h"

#include <cmath>
#include <cstdlib>

#include "menus/GameMenuManager.h"
#include "script/host/ScriptCall.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuOptionsBaseLocal {

// Turns the rows a page declares into controls, and keeps its buttons, preset selector and
// read-only states in step with them. The Add calls fill rows and variableInfo; BuildLayout then
// walks rows, creates the controls, ties them to their variables through controlVariables and
// CVarInfo::control, and adds the footer. From then on UpdateButtons and UpdatePresetSelection
// judge the page by its controls' texts, compared with the committed, applied, default and preset
// values. Escape takes the same path as a click on Cancel, and an event posted at the end of the
// layout restores the focus.
constexpr int kKeyEscape = 27;
// The share of the screen height the captions of the option list may take.
constexpr float kListCaptionShare = 0.27f;
constexpr int32_t kFooterButtonChars = 6;

String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// A label that fills what is left of its cell and disappears when it has no text.
Ptr<CUIControlLabel> MakeFillerLabel(const String& text) {
    Ptr<CUIControlLabel> label(new CUIControlLabel(text));
    if (label) {
        label->SetMaxExtent({99999.0f, 99999.0f});
        label->SetCollapseWhenEmpty(true);
    }
    return label;
}

// The gap between items comes from the skin's padding, so lists and footer follow the skin in use.
// Callers test the returned link before they use it.
Ptr<CUIContainerOrder> MakeOrder(bool vertical, UIAlign align, const Ptr<CUIWindowSkin>& skin) {
    Ptr<CUIContainerOrder> order(new CUIContainerOrder(vertical, 0.0f, align));
    if (order) {
        order->SetSpacing(CUIWindowSkin::GetPadding(skin));
    }
    return order;
}

}  // namespace GameMenuOptionsBaseLocal

CGameMenuOptionsBase::CGameMenuOptionsBase(const String& pageTitle) : IMenuWindow(pageTitle) {
    using namespace GameMenuOptionsBaseLocal;
    // The counted links made here must not free the page before its creator holds it.
    ++refCount;
    // Starts from the low seven style bits, takes out moving, minimizing, closing and resizing,
    // and adds the local focus cycle.
    styleFlags = (0x7Fu & ~uint32_t(UIWS_MOVABLE | UIWS_MINIMIZE | UIWS_CLOSE | UIWS_RESIZABLE)) |
                 uint32_t(UIWS_LOCAL_FOCUS_CYCLE);
    CGameMenuManager& menus = GetGameMenuManager();
    SetSkin(menus.GetWindowSkin());
    openBlendTime = menus.GetMenuWindowFadeIn();
    closeBlendTime = menus.GetMenuWindowFadeOut();
    animateClose = menus.GetMenuWindowReverseOnDestroy();
    playSounds = animateClose;
    const Ptr<CUIContainerOrder> order = MakeOrder(true, UIAlign(-1), skin);
    if (order) {
        SetContainer(Ptr<CUIContainer>(order.Get()));
    }
    // A plain decrement instead of a link's release: the count may return to zero here without
    // deleting the page.
    --refCount;
}

// Only the counted items are released here; the CVar pointers in these containers are plain
// pointers that the page does not own.
CGameMenuOptionsBase::~CGameMenuOptionsBase() {
    namedItems.Clear();
    controlVariables.Clear();
    variableInfo.Clear();
    rows.Clear();
}

// --- Rows

CGameMenuOptionsBase::CVarInfo* CGameMenuOptionsBase::FindInfo(const CVar* variable) {
    // Matches by address, not by name. The result points into the array, so do not keep it across
    // a variableInfo.Add.
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        if (variableInfo[i].variable == variable) {
            return &variableInfo[i];
        }
    }
    return nullptr;
}

const CGameMenuOptionsBase::CVarInfo* CGameMenuOptionsBase::FindVarInfo(const CVar* variable) const {
    // The cast is sound because FindInfo only reads; the result becomes const again on return.
    return const_cast<CGameMenuOptionsBase*>(this)->FindInfo(variable);
}

// Each call appends a row, but a variable has one info entry. Adding the same variable first with
// kind 0 and then with kind 1 gives two rows, and both follow kind 1. A null variable adds
// nothing.
void CGameMenuOptionsBase::AddOptionRow(CVar* variable, int32_t applyKind, int32_t controlStyle, const String& label) {
    if (!variable) {
        return;
    }
    CVarInfo* info = FindInfo(variable);
    if (!info) {
        CVarInfo fresh;
        fresh.variable = variable;
        variableInfo.Add(fresh);
        // Point at the stored element: fresh is a local, and fields written to it now would be
        // lost.
        info = &variableInfo[variableInfo.Count() - 1];
    }
    info->applyKind = applyKind;
    info->controlStyle = controlStyle;
    // Both texts start equal to the variable's value, so a new row counts as neither changed nor
    // unapplied.
    info->committedValue = variable->GetValue();
    info->appliedValue = info->committedValue;
    CRowInfo row;
    row.label = label;
    row.variable = variable;
    rows.Add(row);
}

// What the row becomes is decided in BuildLayout: with a null control it is a caption, and with an
// empty label as well it adds nothing.
void CGameMenuOptionsBase::AddControlRow(const String& label, const Ptr<CUIControl>& control, UIAlign alignment,
                                         bool stretch) {
    CRowInfo row;
    row.label = label;
    row.control = control;
    row.alignment = alignment;
    row.stretch = stretch;
    rows.Add(row);
}

void CGameMenuOptionsBase::AddQualityPresetRow(const TPresetMap& presetValues, const TPresetNames& order,
                                               const String& label) {
    presets = presetValues;
    presetOrder = order;
    CRowInfo row;
    row.label = label;
    row.isPreset = true;
    rows.Add(row);
}

void CGameMenuOptionsBase::SetOptionDisabled(CVar* variable, bool disabled) {
    CVarInfo* info = FindInfo(variable);
    if (!info) {
        return;
    }
    // The flag is kept even while there is no control yet; BuildLayout passes it on when it
    // creates one.
    info->disabled = disabled;
    if (info->control) {
        info->control->SetReadOnly(disabled);
    }
}

// --- Layout

void CGameMenuOptionsBase::BuildLayout() {
    using namespace GameMenuOptionsBaseLocal;
    if (layoutBuilt) {
        return;
    }
    // Set before the work starts, so a layout that returns early is not tried a second time.
    layoutBuilt = true;
    const Ptr<CUIContainerOrder> windowOrder(dynamic_cast<CUIContainerOrder*>(container.Get()));
    if (windowOrder) {
        // The window itself must not scroll; only the inner list may, which keeps the footer out
        // of the scrolled part.
        windowOrder->SetVerticalScrollAllowed(false);
    }

    const Ptr<CUIContainerOrder> list = MakeOrder(true, UIAlign(-1), skin);
    if (!list) {
        return;
    }
    list->SetVerticalScrollAllowed(listScrolls);
    list->maxLabelWidth = kListCaptionShare;
    list->Invalidate(false);

    int32_t deferredRows = 0;
    for (uint32_t i = 0; i < rows.Count(); ++i) {
        const CRowInfo row = rows[i];
        if (row.isPreset) {
            if (presets.Count() == 0) {
                continue;
            }
            TUIListRows entries;
            for (const String& name : presetOrder) {
                entries.Add(TUIListRow(name, name));
            }
            // The custom entry has an empty key, so an empty selected text, left when no preset
            // matches, picks it.
            entries.Add(TUIListRow(String(), LocalizeKey("UI_option_quality_custom")));
            String selected;
            for (const String& name : presetOrder) {
                const TPresetValues* values = presets.FindValue(name);
                // The controls of later rows do not exist yet, so this first guess compares the
                // variables' own texts, exactly. UpdatePresetSelection at the end of the layout
                // repeats it on the controls with the float tolerance: "0.5" against "0.50" fails
                // here and matches there.
                bool matches = values != nullptr;
                for (uint32_t v = 0; matches && v < values->Count(); ++v) {
                    matches = (*values)[v].first && (*values)[v].second == (*values)[v].first->GetValue();
                }
                if (matches) {
                    selected = name;
                    break;
                }
            }
            qualityCombo = Ptr<CUIControlComboBox>(new CUIControlComboBox(entries, selected));
            if (qualityCombo) {
                qualityCombo->AddObserver(this);
                // One drop row per entry, the custom one included: three presets give four.
                qualityCombo->dropRows = int32_t(entries.Count());
                list->AddItem(UIAlign(-1), false, AsItem(qualityCombo.Get()), row.label);
            }
        } else if (row.variable) {
            CVarInfo* info = FindInfo(row.variable);
            if (!info) {
                continue;
            }
            const Ptr<CUIControl> control = CVar::CreateControl(row.variable, info->controlStyle == 1);
            if (!control) {
                continue;
            }
            control->AddObserver(this);
            // The way back from a control to its variable. With two rows for one variable both
            // controls are entered here, while info->control below keeps only the later one.
            controlVariables.Set(control, row.variable);
            list->AddItem(UIAlign(-1), false, AsItem(control.Get()), row.label);
            info->control = control;
            control->SetReadOnly(info->disabled);
            // Only kinds 1 and 2 call for an Apply button. A page with just kinds 0 and 3 gets
            // none, and its kind 3 changes wait for OK.
            if (info->applyKind == 1 || info->applyKind == 2) {
                ++deferredRows;
            }
        } else if (row.control) {
            // The page's own control is not observed here; a page that wants its reports adds
            // itself as observer.
            list->AddItem(row.alignment, row.stretch, AsItem(row.control.Get()), row.label);
        } else if (!row.label.IsEmpty()) {
            const Ptr<CUIControlLabel> caption =
                CUIControlLabel::CUIControlLabelFixed(Color(0xFFFFFFFFu), 1, row.label);
            if (caption) {
                list->AddItem(UIAlign(-1), false, AsItem(caption.Get()), String());
            }
        }
    }

    // With at least one list item the main item goes below the rows inside the list; without any
    // it becomes the window's content by itself.
    if (list->children.Count() > 0) {
        content = AsItem(list.Get());
        if (windowOrder) {
            windowOrder->AddItem(UIAlign(-1), true, content, String());
        }
        if (mainItem) {
            if (!mainItemCaption.IsEmpty()) {
                const Ptr<CUIControlLabel> caption = MakeFillerLabel(mainItemCaption);
                if (caption) {
                    caption->alignment = -1;
                    list->AddItem(UIAlign(2), false, AsItem(caption.Get()), String());
                }
            }
            list->AddItem(mainItemAlignment, true, mainItem, String());
        }
    } else if (mainItem) {
        content = mainItem;
        if (windowOrder) {
            windowOrder->AddItem(mainItemAlignment, true, content, String());
        }
    }

    // The footer: the page's extra button on the left, the base's buttons on the right.
    footerRow = MakeOrder(false, extraButton ? UIAlign(-1) : UIAlign(4), skin);
    const Ptr<CUIControlLabel> spacer = MakeFillerLabel(String());
    if (windowOrder && spacer) {
        windowOrder->AddItem(UIAlign(-1), false, AsItem(spacer.Get()), String());
    }
    // makeButton uses footerRow unchecked, so the layout has to stop here without one. The update
    // methods test the button links and cope with missing buttons.
    if (!footerRow) {
        return;
    }
    if (extraButton) {
        footerRow->AddItem(UIAlign(1), true, AsItem(extraButton.Get()), String());
    }
    if (windowOrder) {
        windowOrder->AddItem(extraButton ? UIAlign(0x1000) : UIAlign(0x1004), false, AsItem(footerRow.Get()), String());
    }
    // Appends to the footer, so the order of the calls is the order in the row: default, OK,
    // Apply, Cancel. Every button but Cancel starts read-only until UpdateButtons finds a reason
    // to enable it.
    auto makeButton = [&](const char* key, bool disabled) {
        Ptr<CUIControlButton> button(new CUIControlButton(LocalizeKey(key)));
        if (button) {
            button->SetMinWidthChars(kFooterButtonChars);
            button->SetReadOnly(disabled);
            footerRow->AddItem(UIAlign(-1), false, AsItem(button.Get()), String());
        }
        return button;
    };
    if (showDefaultButton) {
        defaultButton = makeButton("UI_label_default", true);
        if (defaultButton) {
            defaultButton->AddObserver(this);
        }
    }
    okButton = makeButton("UI_label_ok", true);
    if (deferredRows != 0) {
        applyButton = makeButton("UI_label_apply", true);
        if (applyButton) {
            applyButton->AddObserver(this);
        }
    }
    cancelButton = makeButton("UI_label_cancel", false);
    if (okButton) {
        okButton->AddObserver(this);
    }
    if (cancelButton) {
        cancelButton->AddObserver(this);
    }

    UpdatePresetSelection();
    UpdateButtons();
    // Posted one frame ahead instead of called, so BuildAndShow can show and activate the window
    // before OnEvent moves the focus.
    if (g_eventManager) {
        g_eventManager->PostEventAfterFrames(g_strEventNameFocusPrevious, 1, this);
    }
}

void CGameMenuOptionsBase::BuildAndShow() {
    // Pages call this from their constructors, before their creator holds them.
    ++refCount;
    BuildLayout();
    SetVisible(true);
    SetActive(true, true);
    --refCount;
}

// --- Buttons and presets

bool CGameMenuOptionsBase::ValuesEqual(CVar* variable, const String& a, const String& b) {
    // Floats are compared as numbers because their texts may differ in form: "0.5" equals "0.50".
    // atof reads text without a number as 0, so an empty float text equals "0". Without a variable
    // the texts are compared.
    if (variable && variable->desc.type == int32_t(ECVarType::Float)) {
        return std::fabs(std::atof(a.c_str()) - std::atof(b.c_str())) < 0.0001;
    }
    return a == b;
}

void CGameMenuOptionsBase::UpdateButtons() {
    bool atDefault = true;
    bool changed = false;
    bool unapplied = false;
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        const CVarInfo& info = variableInfo[i];
        // The control's text is used, not the variable's value, so edits that still wait for Apply
        // count too.
        const String text = CVar::GetControlValueText(info.variable, info.control);
        if (!info.variable->DefaultEquals(text)) {
            atDefault = false;
        }
        // The second test catches a value that was applied but not committed. With committed "0",
        // applied "1" and control "1", OK is enabled while Apply stays read-only; with the control
        // back at "0" both are enabled.
        if (!ValuesEqual(info.variable, text, info.committedValue) ||
            !ValuesEqual(info.variable, info.appliedValue, info.committedValue)) {
            changed = true;
        }
        if (!ValuesEqual(info.variable, text, info.appliedValue)) {
            unapplied = true;
            break;
        }
    }
    if (applyButton) {
        applyButton->SetReadOnly(!unapplied);
    }
    if (okButton) {
        // OK and Default also ask the page, through HasExtraChanges and ExtrasAtDefaults, about
        // state that no variable row holds.
        okButton->SetReadOnly(!changed && !HasExtraChanges());
    }
    if (defaultButton) {
        defaultButton->SetReadOnly(atDefault && ExtrasAtDefaults());
    }
}

void CGameMenuOptionsBase::UpdatePresetSelection() {
    if (!qualityCombo || syncingPreset) {
        return;
    }
    String selected;
    // The first match in display order wins, so of two presets with the same values the earlier
    // one is shown.
    for (const String& name : presetOrder) {
        const TPresetValues* values = presets.FindValue(name);
        if (!values) {
            continue;
        }
        bool matches = true;
        for (uint32_t v = 0; matches && v < values->Count(); ++v) {
            // A preset that names a variable without a row can never match here, because there is
            // no control to compare.
            const CVarInfo* info = FindInfo((*values)[v].first);
            matches = info && ValuesEqual(info->variable, CVar::GetControlValueText(info->variable, info->control),
                                          (*values)[v].second);
        }
        if (matches) {
            selected = name;
            break;
        }
    }
    qualityCombo->StoreBoundString(selected);
    UpdatePresetRowStates();
}

void CGameMenuOptionsBase::UpdatePresetRowStates() {
    if (!qualityCombo) {
        return;
    }
    const String selected = qualityCombo->GetValueText();
    const TPresetValues* chosen = selected.IsEmpty() ? nullptr : presets.FindValue(selected);
    // Walks the variables of all presets, not just the chosen one, so rows locked by an earlier
    // choice are released. If A decides x and y but B only x, going from A to B keeps x disabled
    // and enables y; the custom entry enables both.
    for (const String& name : presetOrder) {
        const TPresetValues* values = presets.FindValue(name);
        if (!values) {
            continue;
        }
        for (uint32_t v = 0; v < values->Count(); ++v) {
            CVar* variable = (*values)[v].first;
            bool decided = false;
            if (chosen) {
                for (uint32_t c = 0; c < chosen->Count() && !decided; ++c) {
                    decided = (*chosen)[c].first == variable;
                }
            }
            SetOptionDisabled(variable, decided);
        }
    }
}

// --- Keys and focus

bool CGameMenuOptionsBase::IsKeyAccepted(int key) {
    // Escape is accepted on top of the window's own keys, so that OnKeyDown gets to see it.
    return CUIWindow::IsKeyAccepted(key) || key == GameMenuOptionsBaseLocal::kKeyEscape;
}

bool CGameMenuOptionsBase::OnKeyDown(int key, bool pressed) {
    if (key == GameMenuOptionsBaseLocal::kKeyEscape && pressed) {
        if (!readOnly) {
            // The cancel click may close the page; this link keeps it alive until the method
            // returns.
            const Ptr<CUIWindow> self(this);
            // Set before the click, as the readOnly test above is what keeps a second Escape from
            // cancelling again.
            SetReadOnly(true);
            if (cancelButton) {
                OnItemClicked(GameMenuOptionsBaseLocal::AsItem(cancelButton.Get()));
            }
        }
        return true;
    }
    return CUIWindow::OnKeyDown(key, pressed);
}

bool CGameMenuOptionsBase::OnEvent(const String& event, uintptr_t, uint32_t, float) {
    if (event != g_strEventNameFocusPrevious) {
        // False tells a derived page that the event is not the base's, so it can go on to its own
        // events.
        return false;
    }
    CGameMenuManager& menus = GetGameMenuManager();
    const String pending = menus.GetPendingMenuName();
    if (!pending.IsEmpty()) {
        if (const Ptr<CUIItem>* named = namedItems.FindValue(pending); named && *named) {
            (*named)->Focus();
        }
    }
    // Cleared even when no item has that name, so an old name cannot pull the focus on a page
    // opened later.
    menus.SetPendingMenuName(String());
    return true;
}
