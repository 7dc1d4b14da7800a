// CGameMenuOptionsBase: clicks, applying, restoring and committing, the dialogs' answers and the keep-changes
// countdown.
#include <cmath>

#include "console/Configuration.h"
#include "menus/GameMenuManager.h"
#include "menus/GameMenuOptionsBase.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "script/host/ScriptCall.h"
#include "ui/UIFormsManager.h"

namespace GameMenuOptionsApplyLocal {

// The longest real frame the countdown counts. Ordinary frames, slow ones included, count in full so the
// question reverts 20 s after it was asked by the clock; only a stall (the mode change itself, a hitch over
// half a second) counts less, so it does not eat the player's time to answer.
constexpr float kMaxCountdownStep = 0.5f;

String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// Sets a control's text even while it is disabled: Default and presets reach disabled rows too.
void SetControlText(const Ptr<CUIControl>& control, const String& text) {
    // A variable's row may have no control, in which case there is nothing to set.
    if (!control) {
        return;
    }
    // The lock is lifted just for the assignment and put back afterwards; a control that was
    // editable is left editable.
    const bool wasReadOnly = control->readOnly;
    if (wasReadOnly) {
        control->SetReadOnly(false);
    }
    control->SetValueFromString(text);
    if (wasReadOnly) {
        control->SetReadOnly(true);
    }
}

}  // namespace GameMenuOptionsApplyLocal

// --- Clicks

void CGameMenuOptionsBase::OnItemActivated(const Ptr<CUIItem>& item) {
    // Only the footer's buttons are clicked; their change report that follows is ignored below.
    const CUIItem* raw = item.Get();
    // Footer buttons reach OnItemClicked from here and the option controls reach it from
    // OnItemChanged, so one user action is handled once. The test for null comes first because a
    // footer button that does not exist is null too and would compare equal.
    if (raw && (raw == defaultButton.Get() || raw == okButton.Get() || raw == applyButton.Get() ||
                raw == cancelButton.Get())) {
        OnItemClicked(item);
    }
}

void CGameMenuOptionsBase::OnItemChanged(const Ptr<CUIItem>& item) {
    const CUIItem* raw = item.Get();
    if (!raw || raw == defaultButton.Get() || raw == okButton.Get() || raw == applyButton.Get() ||
        raw == cancelButton.Get()) {
        return;
    }
    OnItemClicked(item);
}

void CGameMenuOptionsBase::OnItemClicked(const Ptr<CUIItem>& item) {
    using namespace GameMenuOptionsApplyLocal;
    // A click may close the page: it stays alive until the handler ends.
    const Ptr<CUIWindow> self(this);
    CUIItem* raw = item.Get();
    if (!raw) {
        return;
    }
    if (qualityCombo && raw == qualityCombo.Get()) {
        const String value = qualityCombo->GetValueText();
        // A value that names a preset fills in the controls of the variables it lists. Those
        // changes are then applied or discarded like changes made by hand.
        if (const TPresetValues* values = presets.FindValue(value)) {
            syncingPreset = true;
            // The loop works on a copy, so it does not depend on the map entry staying in place
            // while controls change and report it.
            const TPresetValues chosen = *values;
            for (uint32_t i = 0; i < chosen.Count(); ++i) {
                SetOptionDisabled(chosen[i].first, false);
                if (const CVarInfo* info = FindInfo(chosen[i].first)) {
                    SetControlText(info->control, chosen[i].second);
                }
            }
            // The rows were unlocked above so that they could be filled; their proper enabled
            // state is worked out again once the values are in.
            UpdatePresetRowStates();
            syncingPreset = false;
        } else if (presetOrder.Count() > 0) {
            // The chosen text names no preset, so the rows become free to edit. The first preset's
            // list stands in for the set of variables that presets govern.
            if (const TPresetValues* first = presets.FindValue(presetOrder[0])) {
                for (uint32_t i = 0; i < first->Count(); ++i) {
                    SetOptionDisabled((*first)[i].first, false);
                }
            }
        }
    } else if (defaultButton && raw == defaultButton.Get()) {
        for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
            CVar* variable = variableInfo[i].variable;
            const Ptr<CUIControl> control = variableInfo[i].control;
            // Controls already showing the default are left alone, which avoids needless change
            // reports.
            if (!variable->DefaultEquals(CVar::GetControlValueText(variable, control))) {
                SetControlText(control, variable->GetDefault());
            }
        }
        RevertExtrasToDefaults();
        UpdateButtons();
        // Default takes effect at once by running the Apply branch, provided that button is
        // enabled after the refresh above. The nested call ends with its own UpdateButtons, hence
        // the return.
        if (applyButton && !applyButton->readOnly) {
            OnItemClicked(AsItem(applyButton.Get()));
            return;
        }
    } else if (cancelButton && raw == cancelButton.Get()) {
        // False means that restoring the video mode failed and an error dialog is open. The page
        // then has to stay until OnDialogClosed sees closeAfterDialog.
        if (RestoreValues()) {
            ClosePage();
        } else {
            closeAfterDialog = true;
        }
    } else if (applyButton && raw == applyButton.Get()) {
        // False means a dialog is open and the outcome is not settled. Committing now would make
        // an undo return to the new values, so the save is left to OnDialogClosed through
        // saveAfterDialog.
        if (ApplyChanges()) {
            CommitValues();
            WriteProfileConfig();
        } else {
            saveAfterDialog = true;
        }
    } else if (okButton && raw == okButton.Get()) {
        if (ApplyChanges()) {
            CommitValues();
            ClosePage();
            WriteProfileConfig();
        } else {
            saveAfterDialog = true;
            closeAfterDialog = true;
        }
    } else if (auto* control = dynamic_cast<CUIControl*>(raw)) {
        if (CVar* const* found = controlVariables.FindValue(Ptr<CUIControl>(control))) {
            CVar* variable = *found;
            CVarInfo* info = FindInfo(variable);
            if (info) {
                const String text = CVar::GetControlValueText(variable, Ptr<CUIControl>(control));
                // Kind 0 options act immediately, before OK or Apply; the other kinds are merely
                // reported and wait for ApplyChanges. Cancel can still take kind 0 back, because
                // committedValue is not touched here.
                if (info->applyKind == 0) {
                    variable->Set(text);
                    // The variable's callbacks may have added rows: look the info up again.
                    if (CVarInfo* again = FindInfo(variable)) {
                        again->appliedValue = variable->GetValue();
                    }
                    OnOptionApplied(variable);
                } else {
                    OnOptionChanged(variable, text);
                }
            }
        }
    }
    // This also runs after a branch that closed the page, which is why self must be held from the
    // start of the handler.
    UpdateButtons();
}

// --- Applying, restoring, committing

bool CGameMenuOptionsBase::ApplyChanges() {
    // Sets the variables whose control differs from the value last applied. True means the caller
    // may commit right away; false means a dialog was opened and OnDialogClosed carries on from
    // its answer.
    bool needsConfirmation = false;
    bool needsRestart = false;
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        CVar* variable = variableInfo[i].variable;
        const String text = CVar::GetControlValueText(variable, variableInfo[i].control);
        if (ValuesEqual(variable, text, variableInfo[i].appliedValue)) {
            continue;
        }
        variable->Set(text);
        // The value is read back from the variable, so later comparisons use what it really holds
        // and not the control's text.
        variableInfo[i].appliedValue = variable->GetValue();
        needsConfirmation |= variableInfo[i].applyKind == 2;
        needsRestart |= variableInfo[i].applyKind == 3;
    }
    // Remembered for the case where one apply changes both kind 2 and kind 3 options: the
    // keep-changes question comes first, and its OK answer then leads to the restart notice.
    restartPending = needsRestart;
    if (needsConfirmation) {
        // -1 marks a countdown that has not begun; Draw turns it into 0 on the first frame that
        // sees the question.
        keepChangesTime = -1.0f;
        if (RestartVideo()) {
            keepChangesDialog = OpenDialog(kTagKeepChanges, "UI_question_keep_changes", "UI_label_ok", "UI_label_undo");
        } else {
            OpenDialog(kTagChangesError, "UI_info_changes_error", "UI_label_ok", nullptr);
        }
        return false;
    }
    if (needsRestart) {
        OpenDialog(kTagRestartRequired, "UI_info_changes_requires_restart", "UI_label_ok", nullptr);
        return false;
    }
    UpdatePresetSelection();
    return true;
}

bool CGameMenuOptionsBase::RestoreValues() {
    // While this is set, the audio page's OnOptionApplied does not open its restart notice for
    // values being put back.
    restoring = true;
    bool videoChangedBack = false;
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        CVar* variable = variableInfo[i].variable;
        const Ptr<CUIControl> control = variableInfo[i].control;
        const String committed = variableInfo[i].committedValue;
        switch (variableInfo[i].applyKind) {
            case 0:
                // Kind 0 was applied while the user was editing, so the applied value may have
                // moved away from the committed one without Apply being pressed.
                if (!ValuesEqual(variable, variableInfo[i].appliedValue, committed)) {
                    variableInfo[i].appliedValue = committed;
                    variable->Set(committed);
                    CVar::UpdateControl(variable, control);
                }
                break;
            case 2:
                if (ValuesEqual(variable, CVar::GetControlValueText(variable, control), committed)) {
                    CVar::UpdateControl(variable, control);
                    break;
                }
                // A restart is needed only if the new mode was really applied. With committed 1,
                // applied 1 and the control at 2, the control goes back to 1 and the video is left
                // alone.
                if (!ValuesEqual(variable, variableInfo[i].appliedValue, committed)) {
                    variableInfo[i].appliedValue = committed;
                    videoChangedBack = true;
                }
                variable->Set(committed);
                CVar::UpdateControl(variable, control);
                break;
            default:
                // Kinds 1 and 3 keep what the last apply set.
                break;
        }
    }
    restoring = false;
    // One restart after the loop covers all restored video options. If it fails, the caller must
    // not close the page yet, since the error dialog belongs to it.
    if (videoChangedBack && !RestartVideo()) {
        OpenDialog(kTagRestoreError, "UI_info_restore_changes_error", "UI_label_ok", nullptr);
        UpdatePresetSelection();
        return false;
    }
    UpdatePresetSelection();
    return true;
}

// Takes the applied values and not the control texts, so an edit that was not applied does not
// become the state that Cancel returns to.
void CGameMenuOptionsBase::CommitValues() {
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        variableInfo[i].committedValue = variableInfo[i].appliedValue;
    }
}

void CGameMenuOptionsBase::ApplyOnClose() {
    const Ptr<CUIWindow> self(this);
    // A disabled OK button means there is nothing to apply. If ApplyChanges returns false it has
    // opened a dialog, and nothing is committed here.
    if (okButton && !okButton->readOnly && ApplyChanges()) {
        CommitValues();
        WriteProfileConfig();
    }
}

void CGameMenuOptionsBase::ReloadFromVariables() {
    for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
        CVar* variable = variableInfo[i].variable;
        // Both records start from the variable's present value, so edits still pending in the
        // controls are dropped.
        variableInfo[i].committedValue = variable->GetValue();
        variableInfo[i].appliedValue = variableInfo[i].committedValue;
        const Ptr<CUIControl> control = variableInfo[i].control;
        // The choices are filled in before the control is updated, so that the entry for the
        // current value is there to be selected.
        CVar::FillEnumControl(variable, control);
        CVar::UpdateControl(variable, control);
    }
    UpdatePresetSelection();
}

void CGameMenuOptionsBase::WriteProfileConfig() { WriteConfigFile(String()); }

// --- Dialogs and closing

Ptr<CUIDialogQuestion> CGameMenuOptionsBase::OpenDialog(int tag, const char* textKey, const char* button0,
                                                        const char* button1) {
    using namespace GameMenuOptionsApplyLocal;
    const Ptr<CUIItem> owner = AsItem(static_cast<CUIItem*>(this));
    // Without a second button text this is a plain message; with one it is a question whose answer
    // reaches OnDialogClosed as button 0 or 1.
    const Ptr<CUIDialogQuestion> dialog =
        button1
            ? CUIDialogQuestion::Ask(this, owner, String(), LocalizeKey(textKey), LocalizeKey(button0),
                                     LocalizeKey(button1), skin)
            : CUIDialogQuestion::ShowMessage(this, owner, String(), LocalizeKey(textKey), LocalizeKey(button0), skin);
    // The tag is what OnDialogClosed switches on, so a dialog opened here without one would be
    // ignored there.
    if (dialog) {
        dialog->m_nTag = tag;
    }
    return dialog;
}

void CGameMenuOptionsBase::ClosePage() {
    const Ptr<CUIWindow> self(this);
    // The window is closed later and not at once, so it is locked against further input for the
    // time it remains.
    SetReadOnly(true);
    CGameMenuManager& menus = GetGameMenuManager();
    // The name is taken before PopMenu, while this page's menu is still the current one.
    menus.SetPendingMenuName(menus.GetCurrentMenuName());
    CUIFormsManager::CloseWindowLater(self);
    menus.PopMenu();
}

// Finishes what ApplyChanges or RestoreValues left open. The flags saveAfterDialog and
// closeAfterDialog carry the intent of the button that started it: Apply sets the first, OK both,
// and a failed Cancel the second.
void CGameMenuOptionsBase::OnDialogClosed(int tag, int button) {
    const Ptr<CUIWindow> self(this);
    switch (tag) {
        case kTagChangesError:
            // If restoring fails as well, RestoreValues has opened its own error dialog, and the
            // page is closed from that dialog's case instead.
            if (RestoreValues() && closeAfterDialog) {
                ClosePage();
            }
            break;
        case kTagKeepChanges:
            keepChangesTime = -1.0f;
            // Released before anything else is done, so Draw stops counting and cannot answer the
            // question a second time.
            keepChangesDialog.Release();
            if (button == 0) {
                for (uint32_t i = 0; i < variableInfo.Count(); ++i) {
                    // The applied values are read again, in case the variables changed between the
                    // apply and the answer.
                    variableInfo[i].appliedValue = variableInfo[i].variable->GetValue();
                }
                // Saving and closing are put off once more: both flags stay set and are acted on
                // when the restart notice is closed.
                if (restartPending) {
                    OpenDialog(kTagRestartRequired, "UI_info_changes_requires_restart", "UI_label_ok", nullptr);
                    break;
                }
                if (saveAfterDialog) {
                    CommitValues();
                    WriteProfileConfig();
                }
                UpdateButtons();
                if (closeAfterDialog) {
                    ClosePage();
                } else {
                    UpdatePresetSelection();
                }
            } else {
                // Undo cancels the pending save and close before restoring, so the page stays open
                // even if OK had started the apply, and a restore error will not close it either.
                closeAfterDialog = false;
                saveAfterDialog = false;
                RestoreValues();
            }
            break;
        case kTagRestoreError:
            if (closeAfterDialog) {
                ClosePage();
            }
            break;
        case kTagRestartRequired:
            // The notice offers no way back, so the changes are saved as soon as it is closed.
            if (saveAfterDialog) {
                CommitValues();
                WriteProfileConfig();
            }
            UpdateButtons();
            if (closeAfterDialog) {
                ClosePage();
            } else {
                UpdatePresetSelection();
            }
            break;
        default:
            break;
    }
}

// --- The keep-changes countdown

void CGameMenuOptionsBase::Draw(float x, float y, float width, float height, const Rect16* clip) {
    using namespace GameMenuOptionsApplyLocal;
    CUIWindow::Draw(x, y, width, height, clip);
    if (!keepChangesDialog) {
        return;
    }
    // The frame that opened the question (or the first one drawn after it) does not count.
    if (keepChangesTime == -1.0f) {
        keepChangesTime = 0.0f;
        return;
    }
    // Pressing the button below can close the page and drop its references, so it is held for the
    // rest of the frame.
    const Ptr<CUIWindow> self(this);
    // A frame of 0.016 s counts in full, one of 2 s counts as 0.5 s, and a negative time counts as
    // zero.
    keepChangesTime += std::fmin(std::fmax(MenuShellRealFrameTime(), 0.0f), kMaxCountdownStep);
    if (keepChangesTime > kKeepChangesSeconds) {
        // Undo makes OnDialogClosed release keepChangesDialog, so a local reference keeps the
        // dialog alive until PressButton returns.
        const Ptr<CUIDialogQuestion> question = keepChangesDialog;
        question->PressButton(1);
        return;
    }
    // Rounded up, so that part of a second still shows as a whole one: with a limit of 20 s, 0.3 s
    // elapsed shows 20 and 19.2 s shows 1.
    const int32_t remaining = int32_t(std::ceil(kKeepChangesSeconds - keepChangesTime));
    keepChangesDialog->SetQuestionText(
        FormatMenuText(LocalizeKey("UI_question_keep_changes_time"), {CMenuTextArg(remaining)}));
}
