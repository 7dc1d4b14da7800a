// The tweakables window: adding, finding and removing values, and the control events that call the scripts.
#include "app/ScriptValueTweaker.h"

#include <cstring>

#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIWindow.h"
#include "ui/controls/UIControl.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlLineEditWithSlider.h"
#include "ui/controls/UIControlVector.h"

namespace ScriptValueTweakerLocal {

// Keeps a list of named script values in step with the editing controls in one window. AddValue
// drops a record of the same name, builds a control suited to the value's kind and enters it in
// both the window's column and the list; RemoveValue and the destructor take it out of both. The
// tweaker observes the controls, so an edit arrives at OnItemChanged, which finds the record by
// its control, stores the new value and hands it to the record's callback. The window is made by
// the first AddValue. A control stops being observed before its record is deleted.
constexpr uint32_t kTweakWindowStyle = 0x7B;
constexpr UIAlign kTweakControlAlign = 0x400;

// A null name compares as the empty string, so null never reaches strcmp as the name.
bool SameName(const String& stored, const char* name) { return std::strcmp(stored.c_str(), name ? name : "") == 0; }

void DestroyTweaker(CScriptValueTweaker* tweaker) { delete tweaker; }

// A control out of the window: its own parts hold their parent, so the whole tree is taken apart.
void DetachTree(CUIItem* item) {
    // Holds the item through the recursion, since leaving its parent could otherwise drop the last
    // reference while it is still in use.
    const Ptr<CUIItem> keep(item);
    TDynArray<Ptr<CUIItem>> parts;
    // The children are copied before one is detached, because a child leaving its parent would
    // change the set being walked. Parts go before their owner: with a field inside a control, the
    // field is detached first.
    for (TTreeIterator<TUIItemSet> it(item->children); !it.IsEnd(); it.Advance()) parts.Add(*it);
    for (uint32_t i = 0; i < parts.Count(); ++i) DetachTree(parts[i].Get());
    item->Detach();
}

}  // namespace ScriptValueTweakerLocal

CScriptValueTweaker::~CScriptValueTweaker() {
    // The controls leave the window first and are taken apart: a window whose close still animates keeps its
    // tree for a while, and a closed one lets its controls go without taking them apart.
    CUIContainerGrid* column = m_window ? dynamic_cast<CUIContainerGrid*>(m_window->GetContainer().Get()) : nullptr;
    for (CValueControl* record : m_values) {
        if (record->control) {
            record->control->RemoveObserver(this);
            if (column) {
                column->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(record->control.Get())));
            }
            ScriptValueTweakerLocal::DetachTree(record->control.Get());
        }
        // Deleted last, as the record's reference keeps the control alive through the steps above.
        delete record;
    }
    m_values.Clear();
    if (m_window && !m_window->closed) {
        m_window->Close();
    }
    m_window.Release();
}

void CScriptValueTweaker::CreateWindow() {
    Ptr<CUIContainerOrder> column(new CUIContainerOrder(true, -1.0f, UIAlign(-1)));
    m_window = Ptr<CUIWindow>(new CUIWindow(ScriptValueTweakerLocal::kTweakWindowStyle, Ptr<CUIContainer>(column.Get()),
                                            String("Script tweakables")));
    m_window->SetVisible(true);
    m_window->SetMinimized(false);
}

Ptr<CUIControl> CScriptValueTweaker::MakeControl(const SScriptTweakValue& value) {
    switch (value.kind) {
        case SScriptTweakValue::KIND_INT:
            if (value.bounded) {
                return Ptr<CUIControl>(new CUIControlLineEditWithSlider(
                    kUIValueInt, float(value.i), float(value.minInt), float(value.maxInt), true, -1, -1));
            } else {
                Ptr<CUIControl> edit(new CUIControlLineEdit(kUIValueInt, -1, -1));
                edit->SetValueFromInt(value.i);
                return edit;
            }
        case SScriptTweakValue::KIND_FLOAT:
            if (value.bounded) {
                return Ptr<CUIControl>(new CUIControlLineEditWithSlider(kUIValueFloat, value.f[0], value.minFloat,
                                                                        value.maxFloat, true, -1, -1));
            } else {
                Ptr<CUIControl> edit(new CUIControlLineEdit(kUIValueFloat, -1, -1));
                edit->SetValueFromFloat(value.f[0]);
                return edit;
            }
        default: {
            CUIControlVector* vector = new CUIControlVector();
            Ptr<CUIControl> held(vector);
            for (int i = 0; i < 3; ++i) vector->ownVector[i] = value.f[i];
            // A tweaked vector has three components; the fourth is fixed here and OnItemChanged
            // does not read it back.
            vector->ownVector[3] = 0.0f;
            vector->RebindComponents();
            if (value.bounded) {
                // One pair of bounds serves the components separately: 0 to 1 limits x, y and z on
                // their own, not the vector's length.
                for (const Ptr<CUIControlLineEdit>& component : vector->components) {
                    if (!component) continue;
                    component->minValue = value.minFloat;
                    component->maxValue = value.maxFloat;
                }
            }
            return held;
        }
    }
}

void CScriptValueTweaker::AddValue(const SScriptTweakValue& value) {
    if (!m_window) {
        CreateWindow();
    }
    // Passing false keeps the window from being hidden when the replaced value was the only one.
    // The new record is appended, so adding a again to the list a, b gives b, a.
    RemoveValue(value.name.c_str(), false);
    if (!m_window->visible) {
        m_window->SetVisible(true);
    }
    if (m_window->minimized) {
        m_window->SetMinimized(false);
    }
    CUIContainerOrder* column = dynamic_cast<CUIContainerOrder*>(m_window->GetContainer().Get());
    if (!column) {
        return;
    }
    const Ptr<CUIControl> control = MakeControl(value);
    if (!control) {
        return;
    }
    control->SetName(value.name);
    control->AddObserver(this);
    column->AddItem(ScriptValueTweakerLocal::kTweakControlAlign, false,
                    Ptr<CUIItem>(static_cast<CUIItem*>(control.Get())), value.name);
    CValueControl* record = new CValueControl{control, value};
    // When the list cannot take the record, the observer and the column entry are undone, so no
    // control stays in the window without a record behind it.
    if (!m_values.Add(record)) {
        control->RemoveObserver(this);
        column->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(control.Get())));
        delete record;
    }
}

// Linear search that stops at the first match; -1 means no record has the name.
int32_t CScriptValueTweaker::FindIndex(const char* name) const {
    for (uint32_t i = 0; i < m_values.Count(); ++i) {
        if (ScriptValueTweakerLocal::SameName(m_values[i]->value.name, name)) {
            return int32_t(i);
        }
    }
    return -1;
}

// The pointer leads into the record itself, so it is valid only until RemoveValue, or AddValue
// with the same name, deletes that record.
const SScriptTweakValue* CScriptValueTweaker::FindValue(const char* name) const {
    const int32_t index = FindIndex(name);
    return index < 0 ? nullptr : &m_values[uint32_t(index)]->value;
}

void CScriptValueTweaker::RemoveValue(const char* name, bool hideWhenEmpty) {
    // The name is read only for this lookup, so it may point into the record that is about to be
    // deleted.
    const int32_t index = FindIndex(name);
    if (index >= 0) {
        CValueControl* record = m_values[uint32_t(index)];
        if (record->control) {
            record->control->RemoveObserver(this);
            if (m_window) {
                if (CUIContainerGrid* column = dynamic_cast<CUIContainerGrid*>(m_window->GetContainer().Get())) {
                    column->RemoveItem(Ptr<CUIItem>(static_cast<CUIItem*>(record->control.Get())));
                }
            }
            ScriptValueTweakerLocal::DetachTree(record->control.Get());
        }
        m_values.Remove(record);
        delete record;
    }
    // Tested even when no record matched: removing an unknown name with hideWhenEmpty set still
    // hides the window if the list is empty.
    if (hideWhenEmpty && m_values.IsEmpty() && m_window) {
        m_window->SetVisible(false);
    }
}

void CScriptValueTweaker::OnItemChanged(const Ptr<CUIItem>& item) {
    // Keeps the sending control alive for the whole walk, even if a callback removes its value.
    const Ptr<CUIItem> sender(item);
    // A callback may add or remove values: each record's callback and value are copied before its call, and
    // the walk re-reads the list after every call.
    for (uint32_t i = 0; i < m_values.Count(); ++i) {
        CValueControl& record = *m_values[i];
        if (static_cast<CUIItem*>(record.control.Get()) != sender.Get()) {
            continue;
        }
        SScriptTweakValue& value = record.value;
        switch (value.kind) {
            case SScriptTweakValue::KIND_INT:
                value.i = record.control->GetValueAsInt();
                break;
            case SScriptTweakValue::KIND_FLOAT:
                value.f[0] = record.control->GetValueAsFloat();
                break;
            default:
                if (CUIControlVector* vector = dynamic_cast<CUIControlVector*>(record.control.Get())) {
                    const Vec4 v = vector->GetValue();
                    value.f[0] = v.x;
                    value.f[1] = v.y;
                    value.f[2] = v.z;
                }
                break;
        }
        // The record is updated before the call, so a callback that looks the value up already
        // finds the new number. After Finish, neither reference may be used, because the callback
        // may have deleted the record.
        const ScriptObject callback(value.callback);
        const int32_t kind = value.kind;
        const int32_t integer = value.i;
        const float f[3] = {value.f[0], value.f[1], value.f[2]};
        CScriptCall call;
        call.BeginClosure(callback);
        if (kind == SScriptTweakValue::KIND_INT) {
            call.PushInt(integer);
        } else if (kind == SScriptTweakValue::KIND_FLOAT) {
            call.PushFloat(f[0]);
        } else {
            // A vector reaches the script as three separate arguments: (1, 2, 3) calls the
            // callback with 1.0, 2.0 and 3.0.
            call.PushFloat(f[0]).PushFloat(f[1]).PushFloat(f[2]);
        }
        call.Finish();
    }
}

CScriptValueTweaker* FindScriptValueTweaker() { return g_pScriptHost ? g_pScriptHost->valueTweaker : nullptr; }

CScriptValueTweaker* GetScriptValueTweaker() {
    if (!g_pScriptHost) {
        return nullptr;
    }
    if (!g_pScriptHost->valueTweaker) {
        g_pScriptHost->valueTweaker = new CScriptValueTweaker();
        // Set together with the pointer, so the host can destroy the tweaker through a plain
        // function pointer.
        g_pScriptHost->destroyValueTweaker = &ScriptValueTweakerLocal::DestroyTweaker;
    }
    return g_pScriptHost->valueTweaker;
}
