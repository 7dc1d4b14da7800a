// The controls that edit console variables: which control each variable type gets, and the value both ways.
#include <cstdio>

#include "console/CVar.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlCheckBox.h"
#include "ui/controls/UIControlColor.h"
#include "ui/controls/UIControlComboBox.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"
#include "ui/controls/UIControlSlider.h"

namespace UICVarControlsLocal {

// Connects console variables with the controls that edit them. CreateControl picks a control by
// variable type and gives it the current value, UpdateControl pushes a later value into an
// existing control, and GetControlValueText turns the control's value back into text for the
// variable. FillEnumControl rebuilds the options of an enumeration. Colours travel as unsigned bit
// patterns in both directions, while the other types go through text once the control exists.
bool CVarHasRange(const CVar& v) { return v.desc.minValue != -1.0f && v.desc.maxValue != -1.0f; }

bool CVarIsColour(const CVar& v) {
    return v.desc.type == int32_t(ECVarType::Color) || v.desc.type == int32_t(ECVarType::ColorAlpha);
}

TUIListRows CVarEnumRows(const CVar& v) {
    TUIListRows rows;
    // Rows keep the order of the entries, with the pair's first and second passed on unchanged.
    for (const TCVarEntry& entry : v.desc.entries) {
        rows.Add(TUIListRow(entry.first, entry.second));
    }
    return rows;
}

// An enumeration of 5 to 7 options drops down all of them; other counts keep the combo box's own size.
void CVarSetDropRows(CUIControlComboBox& combo, uint32_t count) {
    if (count >= 5 && count <= 7) {
        combo.dropRows = int32_t(count);
    }
}

}  // namespace UICVarControlsLocal

Ptr<CUIControl> CVar::CreateControl(CVar* variable, bool flag) {
    using namespace UICVarControlsLocal;
    if (!variable) {
        return {};
    }
    CVar& v = *variable;
    switch (ECVarType(v.desc.type)) {
        case ECVarType::Bool:
            // Only the value 1 ticks the box.
            return Ptr<CUIControl>(new CUIControlCheckBox(v.intValue == 1));
        case ECVarType::Int:
        case ECVarType::Float: {
            const bool isFloat = v.desc.type == int32_t(ECVarType::Float);
            const uint32_t kind = isFloat ? kUIValueFloat : kUIValueInt;
            // A limit of exactly -1 counts as unset, so both limits must differ from -1 for the
            // variable to get a slider; otherwise it gets a plain field.
            if (!CVarHasRange(v)) {
                Ptr<CUIControlLineEdit> edit(new CUIControlLineEdit(kind, -1, -1));
                if (edit) {
                    if (isFloat) {
                        edit->SetValueFromFloat(v.floatValue);
                    } else {
                        edit->SetValueFromInt(v.intValue);
                    }
                }
                return Ptr<CUIControl>(edit.Get());
            }
            const float initial = isFloat ? float(v.floatValue) : float(int32_t(v.intValue));
            // Reads as (!isFloat || flag) ? -1 : 2, so only a float without the flag asks for 2
            // decimals; integers and flagged floats pass -1.
            const int32_t decimals = !isFloat || flag ? -1 : 2;
            Ptr<CUIControlLineEditWithSlider> composite(
                new CUIControlLineEditWithSlider(kind, initial, v.desc.minValue, v.desc.maxValue, false, 3, decimals));
            if (!composite) {
                return {};
            }
            // The field and the slider are tested separately, since either may be absent.
            if (composite->field) {
                composite->field->alignment = 2;
                // The field next to the slider only shows the number; the slider changes it.
                composite->field->displayOnly = true;
                if (isFloat) {
                    composite->field->showPercent = flag;
                }
            }
            if (isFloat && composite->slider) {
                composite->slider->step = 0.05f;
            }
            return Ptr<CUIControl>(composite.Get());
        }
        case ECVarType::Color:
        case ECVarType::ColorAlpha: {
            // The integer is reinterpreted, not clamped: -1 becomes 0xFFFFFFFF.
            const uint32_t colour = uint32_t(int32_t(v.intValue));
            return Ptr<CUIControl>(new CUIControlColor(v.desc.type == int32_t(ECVarType::ColorAlpha), &colour));
        }
        case ECVarType::Enum: {
            Ptr<CUIControlComboBox> combo(new CUIControlComboBox(CVarEnumRows(v), v.GetValue()));
            if (combo) {
                CVarSetDropRows(*combo, v.desc.entries.Count());
            }
            return Ptr<CUIControl>(combo.Get());
        }
        // Types without a case of their own are edited as plain text.
        default:
            return Ptr<CUIControl>(new CUIControlLineEdit(v.GetValue()));
    }
}

void CVar::FillEnumControl(CVar* variable, const Ptr<CUIControl>& control) {
    using namespace UICVarControlsLocal;
    if (!variable || variable->desc.type != int32_t(ECVarType::Enum)) {
        return;
    }
    // The cast gives null for another kind of control and for an empty pointer alike, so both are
    // left untouched.
    auto* combo = dynamic_cast<CUIControlComboBox*>(control.Get());
    if (!combo) {
        return;
    }
    combo->SetRows(CVarEnumRows(*variable));
    CVarSetDropRows(*combo, variable->desc.entries.Count());
}

void CVar::UpdateControl(CVar* variable, const Ptr<CUIControl>& control) {
    using namespace UICVarControlsLocal;
    if (!variable || !control) {
        return;
    }
    // The setters store into a read-only control only while its flag is down.
    const bool wasReadOnly = control->readOnly;
    if (wasReadOnly) {
        control->SetReadOnly(false);
    }
    if (CVarIsColour(*variable)) {
        // The whole bit pattern: a colour with its top bit set is a negative integer.
        control->SetUInt(uint32_t(int32_t(variable->intValue)));
    } else {
        control->SetValueFromString(variable->GetValue());
    }
    // Restores the state found on entry, so the caller sees no change in whether the control can
    // be edited.
    if (wasReadOnly) {
        control->SetReadOnly(true);
    }
}

String CVar::GetControlValueText(CVar* variable, const Ptr<CUIControl>& control) {
    if (!variable || !control) {
        return String();
    }
    if (variable->desc.type == int32_t(ECVarType::Color)) {
        // This type carries no alpha of its own, so the top byte is forced on: 0x00336699 is
        // written as 0xFF336699.
        return String::Format("0x%08X", control->GetValueAsUInt() | 0xFF000000u);
    }
    if (variable->desc.type == int32_t(ECVarType::ColorAlpha)) {
        // Here the alpha is part of the value and is kept: 0x80336699 stays 0x80336699.
        return String::Format("0x%08X", control->GetValueAsUInt());
    }
    return control->GetValueText();
}
