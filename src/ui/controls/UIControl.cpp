// The control base: value conversions, binding, the setters and readers, and the input every control shares.
#include "ui/controls/UIControl.h"

#include <cmath>
#include <cstdint>

#include "core/CrtFormat.h"
#include "core/CrtNumbers.h"
#include "ui/UIFormsManager.h"
#include "ui/UIInput.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace UIControlLocal {

// Gives each control one native value, chosen by its kind, and lets a variable of the same or
// another kind be bound to it. Binding resets the pointers, sets the new one and pulls the
// variable's value into the native slot; a setter writes its slot, CommitValue copies the native
// value out to a bound variable, and the observers are told last. Readers take the native value or
// convert from whichever other kind is bound. The input methods pass events to the observers and
// move the focus through the parent.
constexpr int kUIKeyTab = 9;
constexpr int kUIKeyUp = 132;
constexpr int kUIKeyDown = 133;
constexpr int kUIKeyLeft = 134;
constexpr int kUIKeyRight = 135;
constexpr int kUIKeyLeftShift = 138;
constexpr int kUIKeyRightShift = 139;

// The kinds a reader of each target kind tries, in order, when it does not read its own.
constexpr uint32_t kReadOrder[5][4] = {
    {kUIValueInt, kUIValueUInt, kUIValueBool, kUIValueFloat},   // into text
    {kUIValueUInt, kUIValueBool, kUIValueFloat, kUIValueText},  // into i32
    {kUIValueInt, kUIValueBool, kUIValueFloat, kUIValueText},   // into u32
    {kUIValueInt, kUIValueUInt, kUIValueBool, kUIValueText},    // into float
    {kUIValueUInt, kUIValueInt, kUIValueFloat, kUIValueText},   // into bool
};

// Whether the value of a kind is bound; kinds past the last have none.
bool IsBound(const CUIControlValueRef& value, uint32_t kind) {
    // A true result is what allows ReadInto to dereference the pointer of that kind.
    switch (kind) {
        case kUIValueText:
            return value.text != nullptr;
        case kUIValueInt:
            return value.intValue != nullptr;
        case kUIValueUInt:
            return value.uintValue != nullptr;
        case kUIValueFloat:
            return value.floatValue != nullptr;
        case kUIValueBool:
            return value.flag != nullptr;
        default:
            return false;
    }
}

// No bound value for a read to take.
constexpr uint32_t kNoSource = 5;

// The kind a read into toKind takes its value from: its own unless skipped, else the first bound one of the
// others; kNoSource when none is bound, so a read that finds nothing copies no value records.
uint32_t SourceKind(const CUIControlValueRef& value, uint32_t toKind, bool skipNative) {
    // The kind is used as a row number in kReadOrder, so anything past the five rows has to stop
    // here.
    if (toKind >= 5) {
        return kNoSource;
    }
    if (!skipNative && IsBound(value, toKind)) {
        return toKind;
    }
    // The first bound kind in the row wins: a read into float with both an unsigned value and text
    // bound takes the unsigned one.
    for (uint32_t kind : kReadOrder[toKind]) {
        if (IsBound(value, kind)) {
            return kind;
        }
    }
    return kNoSource;
}

// Only empty text and exactly "0" are false; "0.0" counts as true.
bool TextIsFalse(const String& text) { return text.IsEmpty() || text == String("0"); }

String FormatFloat(float value) {
    char buffer[64];
    // %g keeps six significant digits and drops trailing zeros, so 3.14159265 becomes 3.14159 and
    // 2.0 becomes 2.
    CrtSnprintf(buffer, sizeof(buffer), "%g", double(value));
    return String(buffer);
}

}  // namespace UIControlLocal

int32_t UIFloatToInt(float value) {
    // Adds a half and cuts the fraction: 2.6 gives 3.1 and then 3. The half is added to negative
    // values too, so -2.5 gives -2.
    const double shifted = std::trunc(double(value) + 0.5);
    if (std::isnan(shifted)) {
        return 0;
    }
    // The limits are tested before the cast, because converting an out of range floating value to
    // an integer is undefined in C++.
    if (shifted >= double(INT32_MAX)) {
        return INT32_MAX;
    }
    if (shifted <= double(INT32_MIN)) {
        return INT32_MIN;
    }
    return int32_t(shifted);
}

// Rounds like UIFloatToInt but goes through 64 bits and keeps the low 32, so values wrap instead
// of stopping at the limits: 4294967296 gives 0 and -2 gives 4294967295.
uint32_t UIFloatToUInt(float value) {
    const double shifted = std::trunc(double(value) + 0.5);
    if (std::isnan(shifted)) {
        return 0;
    }
    int64_t wide;
    // This bound is the largest double below 2^63. From there on the result is INT64_MAX, whose
    // low half is 0xFFFFFFFF; at the negative end INT64_MIN leaves 0.
    if (shifted >= 9.2233720368547748e18) {
        wide = INT64_MAX;
    } else if (shifted <= -9.2233720368547758e18) {
        wide = INT64_MIN;
    } else {
        wide = int64_t(shifted);
    }
    return uint32_t(uint64_t(wide));
}

// Fills the text and all four number forms whatever toKind is; toKind only labels the result, and
// the caller picks the member it wants.
CUIValue ConvertUIValue(const CUIValue& from, uint32_t toKind) {
    using namespace UIControlLocal;
    CUIValue out;
    out.kind = toKind;
    switch (from.kind) {
        case kUIValueText:
            out.text = from.text;
            out.i = CrtAtoi(from.text.c_str());
            // The unsigned form comes from the signed one, so an i of -1 becomes a u of
            // 4294967295.
            out.u = uint32_t(out.i);
            out.f = float(CrtAtof(from.text.c_str()));
            out.b = !TextIsFalse(from.text);
            break;
        case kUIValueInt:
            out.text = CStringBuffer::FromInt(from.i);
            out.i = from.i;
            out.u = uint32_t(from.i);
            out.f = float(from.i);
            out.b = from.i != 0;
            break;
        case kUIValueUInt:
            out.text = CStringBuffer::FromUInt(from.u);
            // Keeps the bits: 4294967295 becomes -1.
            out.i = int32_t(from.u);
            out.u = from.u;
            out.f = float(from.u);
            out.b = from.u != 0;
            break;
        case kUIValueFloat:
            out.text = FormatFloat(from.f);
            out.i = UIFloatToInt(from.f);
            out.u = UIFloatToUInt(from.f);
            out.f = from.f;
            out.b = from.f != 0.0f;  // NaN counts as true
            break;
        case kUIValueBool:
            out.text = String(from.b ? "1" : "0");
            out.i = from.b ? 1 : 0;
            out.u = from.b ? 1u : 0u;
            out.f = from.b ? 1.0f : 0.0f;
            out.b = from.b;
            break;
        default:
            // A source of no known kind yields a value marked as none, whatever kind was asked
            // for.
            out.kind = kUIValueNone;
            break;
    }
    return out;
}

// The kind has to be stored before ApplyBindingRule, which chooses the pointer by it. A control of
// another kind ends up with every pointer null, so its setters refuse and its reads find nothing.
CUIControl::CUIControl(uint32_t valueKind) {
    value.kind = valueKind;
    ApplyBindingRule();
    switch (valueKind) {
        case kUIValueText:
            BindValue(&value.ownText);
            break;
        case kUIValueInt:
            BindValue(&value.ownInt);
            break;
        case kUIValueUInt:
            BindValue(&value.ownUInt);
            break;
        case kUIValueFloat:
            BindValue(&value.ownFloat);
            break;
        case kUIValueBool:
            BindValue(&value.ownFlag);
            break;
        default:
            break;
    }
}

// --- Binding ---

void CUIControl::ApplyBindingRule() {
    // Afterwards the native kind points at the control's own storage and the other four are null.
    // Whatever was bound before is forgotten, so at most one outside variable is bound at a time.
    value.text = value.kind == kUIValueText ? &value.ownText : nullptr;
    value.intValue = value.kind == kUIValueInt ? &value.ownInt : nullptr;
    value.uintValue = value.kind == kUIValueUInt ? &value.ownUInt : nullptr;
    value.floatValue = value.kind == kUIValueFloat ? &value.ownFloat : nullptr;
    value.flag = value.kind == kUIValueBool ? &value.ownFlag : nullptr;
}

void CUIControl::BindValue(String* variable) {
    ApplyBindingRule();
    // Null simply leaves the control on its own storage. The address itself is kept, so the
    // variable must outlive the binding.
    if (variable) {
        value.text = variable;
    }
    OnBindingChanged(kUIValueText);
}

void CUIControl::BindValue(int32_t* variable) {
    ApplyBindingRule();
    if (variable) {
        // On an int control this replaces the native slot and ownInt goes unused. On a control of
        // another kind the native slot stays and the variable is a second one kept in step with
        // it.
        value.intValue = variable;
    }
    OnBindingChanged(kUIValueInt);
}

void CUIControl::BindValue(uint32_t* variable) {
    ApplyBindingRule();
    if (variable) {
        value.uintValue = variable;
    }
    OnBindingChanged(kUIValueUInt);
}

void CUIControl::BindValue(float* variable) {
    ApplyBindingRule();
    if (variable) {
        // An int control bound to a float holding 2.6 keeps intValue on ownInt, and the pull that
        // follows sets it to 3.
        value.floatValue = variable;
    }
    OnBindingChanged(kUIValueFloat);
}

void CUIControl::BindValue(bool* variable) {
    ApplyBindingRule();
    if (variable) {
        value.flag = variable;
    }
    OnBindingChanged(kUIValueBool);
}

// Only the pointers change: the last value of a bound variable of the native kind is not copied
// into the control's own storage.
void CUIControl::ClearBinding(bool notify) {
    ApplyBindingRule();
    if (notify) {
        OnBindingChanged(value.kind);
    }
}

// The variable wins at binding time: its value replaces what the control held.
void CUIControl::OnBindingChanged(uint32_t) { PullBoundValue(); }

// --- Reading ---

void CUIControl::ReadInto(uint32_t fromKind, uint32_t toKind, CUIValue& out) {
    // Callers get fromKind from SourceKind, so the pointer dereferenced below is known to be set;
    // the default case stands for bool.
    CUIValue read;
    read.kind = fromKind;
    switch (fromKind) {
        case kUIValueText:
            read.text = *value.text;
            break;
        case kUIValueInt:
            read.i = *value.intValue;
            break;
        case kUIValueUInt:
            read.u = *value.uintValue;
            break;
        case kUIValueFloat:
            read.f = *value.floatValue;
            break;
        default:
            read.b = *value.flag;
            break;
    }
    // A read of the same kind skips the conversion, which would also format text.
    out = fromKind == toKind ? read : ConvertUIValue(read, toKind);
}

bool CUIControl::ReadValueAsString(String* out, bool skipNative) {
    if (out && !skipNative && value.text) {
        // A text value read as text is the text itself: no value records copied in between.
        if (out != value.text) {
            *out = *value.text;
        }
        return true;
    }
    const uint32_t from = UIControlLocal::SourceKind(value, kUIValueText, skipNative);
    if (!out || from == UIControlLocal::kNoSource) {
        return false;
    }
    CUIValue v;
    ReadInto(from, kUIValueText, v);
    *out = v.text;
    return true;
}

bool CUIControl::ReadValueAsInt(int32_t* out, bool skipNative) {
    const uint32_t from = UIControlLocal::SourceKind(value, kUIValueInt, skipNative);
    // On failure the output is left as it was, which the GetValueAs readers use for their default.
    if (!out || from == UIControlLocal::kNoSource) {
        return false;
    }
    CUIValue v;
    ReadInto(from, kUIValueInt, v);
    *out = v.i;
    return true;
}

bool CUIControl::ReadValueAsUInt(uint32_t* out, bool skipNative) {
    const uint32_t from = UIControlLocal::SourceKind(value, kUIValueUInt, skipNative);
    if (!out || from == UIControlLocal::kNoSource) {
        return false;
    }
    CUIValue v;
    ReadInto(from, kUIValueUInt, v);
    *out = v.u;
    return true;
}

bool CUIControl::ReadValueAsFloat(float* out, bool skipNative) {
    // With skipNative the float slot is passed over, so the value comes from another bound kind
    // and can be written into that slot.
    const uint32_t from = UIControlLocal::SourceKind(value, kUIValueFloat, skipNative);
    if (!out || from == UIControlLocal::kNoSource) {
        return false;
    }
    CUIValue v;
    ReadInto(from, kUIValueFloat, v);
    *out = v.f;
    return true;
}

bool CUIControl::ReadValueAsBool(bool* out, bool skipNative) {
    const uint32_t from = UIControlLocal::SourceKind(value, kUIValueBool, skipNative);
    if (!out || from == UIControlLocal::kNoSource) {
        return false;
    }
    CUIValue v;
    ReadInto(from, kUIValueBool, v);
    *out = v.b;
    return true;
}

int32_t CUIControl::GetValueAsInt() {
    // Stays 0 when nothing is bound, since a failed read does not touch it.
    int32_t v = 0;
    ReadValueAsInt(&v, false);
    return v;
}

uint32_t CUIControl::GetValueAsUInt() {
    uint32_t v = 0;
    ReadValueAsUInt(&v, false);
    return v;
}

float CUIControl::GetValueAsFloat() {
    float v = 0.0f;
    ReadValueAsFloat(&v, false);
    return v;
}

bool CUIControl::GetBoolValue() const {
    // A bool control bound to another kind keeps its own flag as the native value: the bound one counts.
    if (value.flag && value.flag != &value.ownFlag) {
        return *value.flag;
    }
    if (value.intValue) {
        return *value.intValue != 0;
    }
    if (value.uintValue) {
        return *value.uintValue != 0;
    }
    if (value.floatValue) {
        return *value.floatValue != 0.0f;
    }
    if (value.text) {
        // Same rule as TextIsFalse: empty text and "0" are false.
        return !value.text->IsEmpty() && *value.text != String("0");
    }
    return value.flag && *value.flag;
}

String CUIControl::GetValueText() {
    // As ReadValueAsString reads a bound text: the text itself.
    if (value.text) {
        return *value.text;
    }
    String v;
    ReadValueAsString(&v, false);
    return v;
}

// Fills the native slot from a bound variable of another kind. If the variable has the native
// kind, or none is bound, no other source exists and the read changes nothing, because the native
// slot already is the variable.
void CUIControl::PullBoundValue() {
    switch (value.kind) {
        case kUIValueText:
            ReadValueAsString(value.text, true);
            break;
        case kUIValueInt:
            ReadValueAsInt(value.intValue, true);
            break;
        case kUIValueUInt:
            ReadValueAsUInt(value.uintValue, true);
            break;
        case kUIValueFloat:
            ReadValueAsFloat(value.floatValue, true);
            break;
        case kUIValueBool:
            ReadValueAsBool(value.flag, true);
            break;
        default:
            break;
    }
}

void CUIControl::NotifyChanged() {
    // The reference keeps the control alive should an observer drop the last other one during the
    // loop.
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    // The count is read again each round: an observer may leave during the call.
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemChanged(self);
    }
}

// The opposite direction of PullBoundValue. Skipping the target's own kind leaves only the native
// slot as a source, because no more than one outside variable is bound; an int control bound to
// text writes its number out as text.
void CUIControl::CommitValue() {
    if (value.text && value.kind != kUIValueText) {
        ReadValueAsString(value.text, true);
    }
    if (value.floatValue && value.kind != kUIValueFloat) {
        ReadValueAsFloat(value.floatValue, true);
    }
    if (value.intValue && value.kind != kUIValueInt) {
        ReadValueAsInt(value.intValue, true);
    }
    if (value.uintValue && value.kind != kUIValueUInt) {
        ReadValueAsUInt(value.uintValue, true);
    }
    if (value.flag && value.kind != kUIValueBool) {
        ReadValueAsBool(value.flag, true);
    }
    // Comes last, so observers that read the bound variable already find the new value.
    NotifyChanged();
}

// --- Changing ---

bool CUIControl::SetString(const String& v) {
    // Two cases return false without notifying anyone: the control has no slot of this kind, or
    // the value is already the same. The other setters follow the same rule.
    if (!value.text || *value.text == v) {
        return false;
    }
    *value.text = v;
    CommitValue();
    return true;
}

bool CUIControl::SetInt(int32_t v) {
    if (!value.intValue || *value.intValue == v) {
        return false;
    }
    *value.intValue = v;
    CommitValue();
    return true;
}

bool CUIControl::SetUInt(uint32_t v) {
    if (!value.uintValue || *value.uintValue == v) {
        return false;
    }
    *value.uintValue = v;
    CommitValue();
    return true;
}

bool CUIControl::SetFloat(float v) {
    if (!value.floatValue || *value.floatValue == v) {  // NaN never equals: always a change
        return false;
    }
    *value.floatValue = v;
    CommitValue();
    return true;
}

bool CUIControl::SetBool(bool v) {
    if (!value.flag || *value.flag == v) {
        return false;
    }
    *value.flag = v;
    CommitValue();
    return true;
}

bool CUIControl::SetValueFromString(const String& text) {
    CUIValue source;
    source.kind = kUIValueText;
    source.text = text;
    const CUIValue v = ConvertUIValue(source, value.kind);
    // Goes by the control's native kind, not by the bound variable's: "12" on a float control
    // calls SetFloat(12), and CommitValue then updates the variable.
    switch (value.kind) {
        case kUIValueText:
            return SetString(text);
        case kUIValueInt:
            return SetInt(v.i);
        case kUIValueUInt:
            return SetUInt(v.u);
        case kUIValueFloat:
            return SetFloat(v.f);
        case kUIValueBool:
            return SetBool(v.b);
        default:
            return false;
    }
}

bool CUIControl::SetValueFromInt(int32_t v) {
    switch (value.kind) {
        case kUIValueText:
            return SetString(CStringBuffer::FromInt(v));
        case kUIValueInt:
            return SetInt(v);
        case kUIValueUInt:
            // Negative numbers stop at 0 here, while ConvertUIValue would turn -1 into 4294967295.
            return SetUInt(v < 0 ? 0u : uint32_t(v));
        case kUIValueFloat:
            return SetFloat(float(v));
        case kUIValueBool:
            return SetBool(v != 0);
        default:
            return false;
    }
}

bool CUIControl::SetValueFromFloat(float v) {
    switch (value.kind) {
        case kUIValueText:
            return SetString(UIControlLocal::FormatFloat(v));
        case kUIValueInt:
            return SetInt(UIFloatToInt(v));
        case kUIValueUInt:
            // NaN and negative values give 0 before the conversion, which would otherwise wrap
            // them.
            return SetUInt(std::isnan(v) || v < 0.0f ? 0u : UIFloatToUInt(v));
        case kUIValueFloat:
            return SetFloat(v);
        case kUIValueBool:
            return SetBool(v != 0.0f);
        default:
            return false;
    }
}

void CUIControl::StoreBoundString(const String& text) {
    // Changes the text without CommitValue, so neither the observers nor a native value of another
    // kind hear of it.
    if (value.text && *value.text != text) {
        *value.text = text;
    }
}

void CUIControl::SetTooltip(const String& text) {
    if (text != tooltip) {
        tooltip = text;
    }
    // Called even if the text is unchanged.
    OnTooltipChanged();
}

// --- Input ---

void CUIControl::PlaySkinSound(const String& key) { CUIWindowSkin::PlaySound(GetSkin().Get(), key); }

void CUIControl::OnReadOnlyChanged() {
    // Only a control that has the focus and has just become read-only needs to act: it gives up
    // the focus and asks its parent to move on to the next item.
    if (!readOnly || !focused) {
        return;
    }
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    SetFocused(false, true);
    if (parent) {
        // A separate reference keeps the parent alive during the call, even if this control is
        // detached meanwhile.
        const Ptr<CUIItem> up = parent;
        up->FocusNext(self, true, 0);
    }
}

bool CUIControl::OnChar(int character) {
    using namespace UIControlLocal;
    if (readOnly) {
        return false;
    }
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    // Observers see the character before it is handled, Tab included.
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemChar(self, character);
    }
    // Tab moves the focus only while no menu is open; with a menu open OnKey does so with the
    // arrow keys.
    if (character != kUIKeyTab || GetUIMenuStackSize() != 0) {
        return false;
    }
    PlaySkinSound(g_strSndFocusNext);
    // Either shift key turns the direction round.
    const bool forward = !IsUIKeyHeld(kUIKeyLeftShift) && !IsUIKeyHeld(kUIKeyRightShift);
    if (parent) {
        const Ptr<CUIItem> up = parent;
        up->FocusNext(self, forward, 0);
    }
    return true;
}

bool CUIControl::OnKey(int key, bool pressed) {
    using namespace UIControlLocal;
    // Scrolling is tried before the read-only test, so a read-only control can still be scrolled.
    if (HandleScrollKey(key, pressed)) {
        return true;
    }
    if (readOnly) {
        return false;
    }
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    if (pressed && GetUIMenuStackSize() >= 1) {
        int axis = 0;
        bool forward = true;
        // Each arrow pair works only if its navigation flag is set. Down gives axis 1 forward,
        // right gives axis 2 forward, and up and left give the same axes backwards.
        if ((verticalNavigation && key == kUIKeyDown) || (horizontalNavigation && key == kUIKeyRight)) {
            axis = key == kUIKeyDown ? 1 : 2;
        } else if ((verticalNavigation && key == kUIKeyUp) || (horizontalNavigation && key == kUIKeyLeft)) {
            axis = key == kUIKeyUp ? 1 : 2;
            forward = false;
        }
        if (axis != 0) {
            PlaySkinSound(g_strSndFocusNext);
            if (parent) {
                const Ptr<CUIItem> up = parent;
                up->FocusNext(self, forward, axis);
            }
            // The press is used up even without a parent, and the observers do not get it; the
            // release has pressed false and does reach them.
            return true;
        }
    }
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemKey(self, key, pressed);
    }
    return false;
}

bool CUIControl::OnMouseButton(Vec2 position, bool pressed) {
    // With nobody listening the click is left unhandled; otherwise it counts as taken whatever the
    // observers do.
    if (readOnly || observers.IsEmpty()) {
        return false;
    }
    const Ptr<CUIItem> self(static_cast<CUIItem*>(this));
    for (uint32_t i = 0; i < observers.Count(); ++i) {
        observers[i]->OnItemMouseButton(self, position, pressed);
    }
    return true;
}

bool CUIControl::OnMouseMove(Vec2, Vec2) {
    // An empty tooltip leaves the manager's current text alone while the mouse moves.
    if (!tooltip.IsEmpty()) {
        GetUIFormsManager().SetTooltip(tooltip);
    }
    return false;
}

// Entering also sets an empty tooltip, which clears text left by another control.
void CUIControl::OnMouseEnter(Vec2) { GetUIFormsManager().SetTooltip(tooltip); }

void CUIControl::OnMouseLeave() { GetUIFormsManager().SetTooltip(String()); }
