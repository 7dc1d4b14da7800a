// CScriptValueTweaker: the "Script tweakables" window, one editing control per value a script tweaks.
#pragma once

// Scripts add named integers, floats and vectors (Debug.TweakInt and its siblings); each gets a control in
// the window, and every control event stores the control's value in the record and calls the record's
// script callback with it, also when the value did not change. The tweaker belongs to the script host's
// record (GetScriptValueTweaker makes it on first use); the host destroys it while the VM is still open,
// and it leaves its controls and closes its window first, so no control event reaches it afterwards.
// Main thread only.

#include <cstdint>

#include "core/DynArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/host/ScriptObject.h"
#include "ui/UIItem.h"

class CUIControl;
class CUIWindow;

// What a tweak function hands to AddValue.
struct SScriptTweakValue {
    enum EKind : int32_t { KIND_INT = 1, KIND_FLOAT = 2, KIND_VECTOR = 3 };

    String name;
    int32_t kind = KIND_INT;
    // Kind 1 uses i; kind 2 f[0]; kind 3 f[0..2].
    int32_t i = 0;
    float f[3] = {0.0f, 0.0f, 0.0f};
    bool bounded = false;
    // Kind 1 uses the integer bounds, the others the float ones.
    int32_t minInt = 0;
    int32_t maxInt = 0;
    float minFloat = 0.0f;
    float maxFloat = 0.0f;
    ScriptObject callback;
};

class CScriptValueTweaker : public CUIItemObserver {
public:
    struct CValueControl {
        Ptr<CUIControl> control;
        SScriptTweakValue value;
    };

    CScriptValueTweaker() = default;
    ~CScriptValueTweaker() override;

    // Replaces a value of the same name; makes, shows and restores the window; appends the value's control.
    void AddValue(const SScriptTweakValue& value);
    // The first value of that name (the whole name compared), or null.
    const SScriptTweakValue* FindValue(const char* name) const;
    // Removes the first value of that name and its control; hides the window when asked and none is left.
    void RemoveValue(const char* name, bool hideWhenEmpty);

    // Control event: the control's value into its records, then their callbacks.
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    const Ptr<CUIWindow>& GetWindow() const { return m_window; }
    uint32_t GetValueCount() const { return m_values.Count(); }
    const CValueControl& GetValue(uint32_t index) const { return *m_values[index]; }

private:
    void CreateWindow();
    static Ptr<CUIControl> MakeControl(const SScriptTweakValue& value);
    int32_t FindIndex(const char* name) const;

    Ptr<CUIWindow> m_window;
    // Records in the order they were added, each in its own block.
    TDynArray<CValueControl*> m_values;
};

// The script host's tweaker, made (empty, without a window) on first use; null without a host.
CScriptValueTweaker* GetScriptValueTweaker();
// The tweaker when one exists, else null; makes none.
CScriptValueTweaker* FindScriptValueTweaker();
