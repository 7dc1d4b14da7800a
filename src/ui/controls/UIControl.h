// CUIControl: the base of the UI controls: the value binding, the input every control shares, and the text
// fitting and drawing they share.
#pragma once

// Every control has one native value of one of five kinds (text, i32, u32, float, bool) with storage of its
// own, and may be bound to one outside variable of any kind. The native pointer always points at the own
// storage or at an outside variable of the native kind; of the other pointers at most one is set, to the
// outside variable of another kind. The value travels two ways only: PullBoundValue (on bind and before
// drawing) reads the outside variable into the native value, CommitValue (after every change through the
// setters) writes the native value out and tells the observers. Outside variables are borrowed: whoever
// binds keeps them alive while the control is bound.
//
// Conversions follow one table (ConvertUIValue); numbers go through the core's parsing and formatting, and
// floats saturate when they become integers (NaN gives 0, values beyond the range its nearest end).
//
// Focus travel: Tab and Shift+Tab move the focus while no game menu is open; the arrow keys move it while
// one is, along the axes whose navigation flag is set. Main thread only; DrawControlText is not re-entrant
// (its symbol list is shared).

#include <cstdint>

#include "core/String.h"
#include "core/Vec.h"
#include "ui/UIColor.h"
#include "ui/UIItem.h"

enum EValueKind : uint32_t {
    kUIValueText = 0,
    kUIValueInt = 1,
    kUIValueUInt = 2,
    kUIValueFloat = 3,
    kUIValueBool = 4,
    kUIValueNone = 5,
};

// A value of one kind, for the conversions.
struct CUIValue {
    uint32_t kind = kUIValueNone;
    String text;
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0.0f;
    bool b = false;
};

// The value converted into another kind.
CUIValue ConvertUIValue(const CUIValue& value, uint32_t toKind);
// value + 0.5 truncated toward zero, saturated to the i32 range; NaN gives 0.
int32_t UIFloatToInt(float value);
// value + 0.5 truncated to 64 bits (saturated; NaN gives 0), low 32 bits kept.
uint32_t UIFloatToUInt(float value);

struct CUIControlValueRef {
    uint32_t kind = kUIValueNone;
    String* text = nullptr;
    float* floatValue = nullptr;
    int32_t* intValue = nullptr;
    uint32_t* uintValue = nullptr;
    bool* flag = nullptr;
    String ownText;
    float ownFloat = 0.0f;
    int32_t ownInt = 0;
    uint32_t ownUInt = 0;
    bool ownFlag = false;
};

// A control that is also a container takes its characters, keys and pointer through the container part, so they
// reach its sub-controls (both bases give these operations; the class must name one).
#define IQ_UI_CONTROL_INPUT_FROM(Container)                                                                          \
    bool OnChar(int character) override { return Container::OnChar(character); }                                     \
    bool OnKey(int key, bool pressed) override { return Container::OnKey(key, pressed); }                            \
    bool OnMouseButton(Vec2 position, bool pressed) override { return Container::OnMouseButton(position, pressed); } \
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override {                                                 \
        return Container::OnMouseMove(position, offsetFromPress);                                                    \
    }                                                                                                                \
    void OnMouseEnter(Vec2 position) override { Container::OnMouseEnter(position); }                                 \
    void OnMouseLeave() override { Container::OnMouseLeave(); }

class CUIControl : public virtual CUIItem {
public:
    explicit CUIControl(uint32_t valueKind = kUIValueNone);
    const char* GetClassName() const override { return "CUIControl"; }

    // --- The control's own operations ---
    virtual void OnTooltipChanged() {}
    virtual String GetTypeName() = 0;
    // Writes the native value into a bound variable of another kind, then tells every observer.
    virtual void CommitValue();
    // After every bind: pulls the bound value.
    virtual void OnBindingChanged(uint32_t valueKind);

    // --- Binding (a null variable drops the binding) ---
    void BindValue(String* variable);
    void BindValue(int32_t* variable);
    void BindValue(uint32_t* variable);
    void BindValue(float* variable);
    void BindValue(bool* variable);
    void ClearBinding(bool notify);
    // The bound variable of another kind into the native value.
    void PullBoundValue();

    // --- Reading ---
    int32_t GetValueAsInt();
    uint32_t GetValueAsUInt();
    float GetValueAsFloat();
    String GetValueText();
    // The bound value as a flag, tried in the order bool, integer, unsigned, float, text: the bool itself, a
    // number not 0, a text neither empty nor "0". False for a control bound to nothing.
    bool GetBoolValue() const;
    // With skipNative false the pointer of the target kind is read when set; otherwise the other kinds are
    // tried in their order. False (output untouched) when nothing could be read.
    bool ReadValueAsString(String* out, bool skipNative);
    bool ReadValueAsInt(int32_t* out, bool skipNative);
    bool ReadValueAsUInt(uint32_t* out, bool skipNative);
    bool ReadValueAsFloat(float* out, bool skipNative);
    bool ReadValueAsBool(bool* out, bool skipNative);

    // --- Changing (true when the native value changed; a change commits) ---
    bool SetString(const String& value);
    bool SetInt(int32_t value);
    bool SetUInt(uint32_t value);
    bool SetFloat(float value);
    bool SetBool(bool value);
    virtual bool SetValueFromString(const String& text);
    bool SetValueFromInt(int32_t value);
    bool SetValueFromFloat(float value);
    // Writes the text through the text pointer without a commit.
    void StoreBoundString(const String& text);
    void SetBoundString(const String& text) { StoreBoundString(text); }
    void SetTooltip(const String& text);

    // --- Item operations every control shares ---
    bool IsControl() override { return true; }
    void OnReadOnlyChanged() override;
    bool OnChar(int character) override;
    bool OnKey(int key, bool pressed) override;
    bool OnMouseButton(Vec2 position, bool pressed) override;
    bool OnMouseMove(Vec2 position, Vec2 offsetFromPress) override;
    void OnMouseEnter(Vec2 position) override;
    void OnMouseLeave() override;

    // --- Text shared by the controls ---
    // The text itself when it is at most 1 pixel too wide, else its longest leading part that fits (possibly
    // empty). No ellipsis is added.
    static String FitTextToWidth(const String& text, const String& fontName, float width);
    // One line at the position (top-left corner, UI units) in the font, or in the skin's font when empty.
    void DrawControlText(Vec2 position, Color colour, float scale, const String& text, const String& fontName);

    CUIControlValueRef value;
    String tooltip;
    bool verticalNavigation = true;
    bool horizontalNavigation = true;

protected:
    // Every observer in registration order, each with the control.
    void NotifyChanged();
    void PlaySkinSound(const String& key);

private:
    // Reads the bound value of fromKind into out as toKind.
    void ReadInto(uint32_t fromKind, uint32_t toKind, CUIValue& out);
    void ApplyBindingRule();
};

// Bisection over prefix lengths: lo fits, hi does not; the length of the longest fitting prefix.
int32_t FindFittingPrefixLength(float width, int32_t lo, int32_t hi, const String& text, const String& fontName);
// The scale to draw the text with so that it fits the width: first the scale drops in steps of 0.05 to 1.0,
// then the font steps down through the UI font family, not below minimumSize. textWidth -1 measures the
// text. The font name may be replaced; with no smaller font the text stays too wide.
float ShrinkTextToFit(float textWidth, float width, String* fontName, float scale, int32_t minimumSize,
                      const String& text);
