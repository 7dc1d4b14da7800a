// CVar: construction, the registry, the setters, validation, comparisons and change callbacks.
#include "console/CVar.h"

#include <cmath>
#include <cstdint>

#include "console/CommandNames.h"
#include "core/CrtNumbers.h"
#include "core/LowLevelMutex.h"
#include "core/StringConstants.h"

namespace {

// Keeps a variable's text, integer and float readings in step and tells its callbacks about
// changes. The three setters share one path: return if nothing differs, store the text and both
// readings, run Validate, then CallChangeCallbacks. Text writes take the same global lock as
// GetValue and GetDefault, while the readings are written outside it. The Try setters add only the
// read-only check in front.
const String& DefaultCommandPrefix() { return g_cmdDefaultPrefix; }

bool IsColorType(int32_t type) { return type == int32_t(ECVarType::Color) || type == int32_t(ECVarType::ColorAlpha); }

// The float-to-int conversion of the x86 instruction the readings were defined with: NaN and values
// outside the int range give INT32_MIN rather than undefined behaviour.
int32_t TruncateToInt(float f) {
    // The negated test also catches NaN, which fails both comparisons. The upper bound is
    // exclusive because 2147483648 is one more than an int32_t holds.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) {
        return INT32_MIN;
    }
    return int32_t(f);
}

}  // namespace

CVar::Registry& CVar::GetRegistry() {
    static Registry registry;
    return registry;
}

CVar::CVar(uint32_t flags, String name, String defaultValue, const CVarDesc& desc)
    : name(name), flags(flags), defaultValue(defaultValue), desc(desc) {
    // The callback list is still empty here, so this only fills in the text and the readings.
    Set(defaultValue);
    if (auto* entry = GetRegistry().FindOrInsert(name).element) {
        entry->value = this;
    }
    // One static handler serves both commands and finds the variable again from the command word,
    // so the registration passes no pointer to this object.
    CCommands::Register(&CVar::HandleCommand, name);
    const String& prefix = DefaultCommandPrefix();
    CCommands::Register(&CVar::HandleCommand, CStringBuffer::Concat(prefix, name.c_str(), name.Length()));
}

CVar::~CVar() { GetRegistry().Remove(name); }

CVar* CVar::Find(String name) {
    CVar* const* found = GetRegistry().FindValue(name);
    return found ? *found : nullptr;
}

CVar* CVar::FindOrNull(String name) { return Find(name); }

String CVar::GetDefault() const {
    ScopedGlobalLock lock;
    return defaultValue;
}

String CVar::GetValue() const {
    ScopedGlobalLock lock;
    return value;
}

void CVar::StoreValue(const String& text) {
    ScopedGlobalLock lock;
    value = text;
}

void CVar::Set(String text) {
    if (text == value) {
        return;
    }
    StoreValue(text);
    const char* chars = text.c_str();
    // "0xFF000000" is read as hex and its bits are kept in a signed int, giving -16777216. A bare
    // "0x" is too short and takes the decimal path.
    if (IsColorType(desc.type) && text.Length() > 2 && chars[0] == '0' && chars[1] == 'x') {
        const int32_t bits = int32_t(String(chars + 2).ToHex());
        intValue = bits;
        floatValue = float(bits);
    } else {
        // Each reading is parsed from the text on its own: "2.7" gives 2 and 2.7.
        intValue = CrtAtoi(chars);
        floatValue = float(CrtAtof(chars));
    }
    // Must come before the callbacks, so that they see the normalised value: "5" on a Bool is
    // already "1" by then.
    Validate(false);
    CallChangeCallbacks();
}

void CVar::SetInt(int32_t n) {
    // Only the integer reading is compared, so SetInt(2) on a variable holding "2.7" changes
    // nothing.
    if (intValue == n) {
        return;
    }
    intValue = n;
    floatValue = float(n);
    // Colours are written in the form Set parses as hex: 255 becomes "0x000000FF".
    const String text = IsColorType(desc.type) ? String::Format("0x%08X", uint32_t(n)) : CStringBuffer::FromInt(n);
    if (text != value) {
        StoreValue(text);
    }
    Validate(false);
    CallChangeCallbacks();
}

void CVar::SetFloat(float f) {
    if (floatValue == f) {
        return;
    }
    floatValue = f;
    intValue = TruncateToInt(f);
    const String text = CStringBuffer::FromFloat(f, -1, true);
    if (text != value) {
        StoreValue(text);
    }
    Validate(false);
    CallChangeCallbacks();
}

bool CVar::TrySet(String text) {
    if (IsReadOnly()) {
        return false;
    }
    Set(text);
    return true;
}

bool CVar::TrySetInt(int32_t n) {
    if (IsReadOnly()) {
        return false;
    }
    SetInt(n);
    return true;
}

bool CVar::TrySetFloat(float f) {
    if (IsReadOnly()) {
        return false;
    }
    SetFloat(f);
    return true;
}

void CVar::SetDefault(String text) {
    ScopedGlobalLock lock;
    defaultValue = text;
}

bool CVar::SetDescriptor(const CVarDesc& d) {
    desc = d;
    // Validate reads the new descriptor, so it follows the assignment. If the enumeration check
    // replaces the value, callbacks run twice: in the nested Set and again below.
    Validate(true);
    CallChangeCallbacks();
    return true;
}

void CVar::Validate(bool checkEnum) {
    if (desc.type == int32_t(ECVarType::Bool)) {
        // The integer reading decides, so "0.5" and "true" both read as 0 and turn the variable
        // off.
        const bool on = intValue != 0;
        intValue = on ? 1 : 0;
        floatValue = on ? 1.0f : 0.0f;
        const String& text = on ? g_str_1 : g_str_0;
        if (value != text) {
            // Stored directly, since going through Set would validate and notify a second time.
            StoreValue(text);
        }
    } else if (desc.type == int32_t(ECVarType::Enum) && checkEnum) {
        for (const TCVarEntry& entry : desc.entries) {
            if (entry.first == value) {
                return;
            }
        }
        // Set derives the readings from the option's text. It validates without the enumeration
        // check, so this does not recurse.
        Set(desc.entries.IsEmpty() ? g_emptyString : desc.entries[0].first);
    }
}

bool CVar::ValueEquals(String text) const {
    switch (ECVarType(desc.type)) {
        case ECVarType::Float:
            return std::fabs(floatValue - float(CrtAtof(text.c_str()))) < 0.0001f;
        case ECVarType::Int:
            return intValue == CrtAtoi(text.c_str());
        default:
            return value == text;
    }
}

bool CVar::DefaultEquals(String text) const {
    switch (ECVarType(desc.type)) {
        case ECVarType::Float:
            return std::fabs(float(CrtAtof(defaultValue.c_str())) - float(CrtAtof(text.c_str()))) < 0.0001f;
        case ECVarType::Int:
            return CrtAtoi(defaultValue.c_str()) == CrtAtoi(text.c_str());
        default:
            return defaultValue == text;
    }
}

void CVar::RestoreAllDefaults() {
    for (TTreeIterator<Registry> it(GetRegistry()); !it.IsEnd(); it.Advance()) {
        CVar* variable = it->value;
        if (!variable->IsReadOnly()) {
            // Through Set, so a variable already at its default text notifies nobody.
            variable->Set(variable->defaultValue);
        }
    }
}

bool CVar::AddChangeCallback(CVarChangeCallback f) {
    for (CVarChangeCallback present : callbacks) {
        if (present == f) {
            return false;
        }
    }
    return callbacks.Add(f) != nullptr;
}

bool CVar::RemoveChangeCallback(CVarChangeCallback f) { return callbacks.Remove(f); }

void CVar::CallChangeCallbacks() {
    for (uint32_t i = 0; i < callbacks.Count(); ++i) {
        // The callback may add or remove callbacks, which can move the array.
        const CVarChangeCallback f = callbacks[i];
        f(name, this);
    }
}
