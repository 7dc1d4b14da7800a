// Key names, the binding key text grammar and the modifier set of a key event.
#include "app/KeyNames.h"

#include <cstring>

#include "app/InputManager.h"

namespace KeyNamesLocal {

// After "a"-"z" and "0"-"9", in insertion order; a name entered twice keeps its last code.
const CKeyNameEntry kNamedKeys[] = {
    {"num_5", 148},
    {"*", 42},
    {".", 46},
    {",", 44},
    {"`", 96},
    {"-", 45},
    {"=", 61},
    {"[", 91},
    {"]", 93},
    {"semicolon", 59},
    {"'", 39},
    {"\\", 92},
    {"/", 47},
    {"arrow_up", 132},
    {"arrow_down", 133},
    {"arrow_left", 134},
    {"arrow_right", 135},
    {"tab", 9},
    {"enter", 13},
    {"escape", 27},
    {"space", 32},
    {"backspace", 8},
    {"command", 128},
    {"capslock", 129},
    {"power", 130},
    {"pause", 131},
    {"alt", 136},
    {"ctrl", 137},
    {"shift_left", 138},
    {"shift_right", 139},
    {"ins", 140},
    {"del", 141},
    {"page_down", 142},
    {"page_up", 143},
    {"home", 144},
    {"end", 145},
    {"minus", 146},
    {"plus", 147},
    {"f1", 149},
    {"f2", 150},
    {"f3", 151},
    {"f4", 152},
    {"f5", 153},
    {"f6", 154},
    {"f7", 155},
    {"f8", 156},
    {"f9", 157},
    {"f10", 158},
    {"f11", 159},
    {"f12", 160},
    {"f13", 161},
    {"f14", 162},
    {"f15", 163},
    {"mouse_left", 164},
    {"mouse_right", 166},
    {"mouse_middle", 167},
    {"mouse_4", 168},
    {"mouse_5", 169},
    {"mouse_double_click", 165},
    {"mouse_wheel_down", 170},
    {"mouse_wheel_up", 171},
    {"numpad1", 173},
    {"numpad2", 174},
    {"numpad3", 175},
    {"numpad4", 176},
    {"numpad5", 177},
    {"numpad6", 178},
    {"numpad7", 179},
    {"numpad8", 180},
    {"numpad9", 181},
    {"numpad0", 172},
};

// Single-character names of letters and digits, each a text of its own.
const char kLetterNames[26][2] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
// Two chars per row hold the digit and its terminator, so each row can be passed on as a C string.
const char kDigitNames[10][2] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The modifier words in the order texts are written: shift, ctrl, alt.
struct CModifierWord {
    // Matched exactly in key texts, so "Shift" in a binding is not a modifier word.
    const char* word;
    // The capitalised form is for display only; ParseKeyText does not accept it as a modifier.
    const char* prefix;
    int bit;
};
// Order matters and is not bit order: ctrl (4) stands before alt (2), so set 6 is displayed as
// "Ctrl+Alt+".
const CModifierWord kModifierWords[] = {
    {"shift", "Shift+", MODIFIER_SHIFT},
    {"ctrl", "Ctrl+", MODIFIER_CTRL},
    {"alt", "Alt+", MODIFIER_ALT},
};

// RegisterKeyNames sizes its local table with this constant, so a name added above needs the
// constant changed as well.
static_assert(26 + 10 + sizeof(kNamedKeys) / sizeof(kNamedKeys[0]) == kKeyNameCount, "107 key names");

}  // namespace KeyNamesLocal

// Returns the full number of names even when fewer fit, so a caller with a smaller buffer must
// limit its loop to its own capacity.
int GetKeyNameTable(CKeyNameEntry* out, int capacity) {
    int count = 0;
    const auto add = [&](const char* name, int code) {
        if (count < capacity) {
            out[count] = {name, code};
        }
        ++count;
    };
    for (int i = 0; i < 26; ++i) {
        // Relies on letters having consecutive codes: i = 22 pairs "w" with 'a' + 22 = 119.
        add(KeyNamesLocal::kLetterNames[i], 'a' + i);
    }
    for (int i = 0; i < 10; ++i) {
        add(KeyNamesLocal::kDigitNames[i], '0' + i);
    }
    for (const CKeyNameEntry& entry : KeyNamesLocal::kNamedKeys) {
        add(entry.name, entry.code);
    }
    return count;
}

String FormatModifierPrefix(int modifiers) {
    // The longest result, "Shift+Ctrl+Alt+" for set 7, has 15 characters and fits with its
    // terminator. A longer prefix table needs this size checked again.
    char text[32] = "";
    for (const auto& word : KeyNamesLocal::kModifierWords) {
        if (modifiers & word.bit) {
            std::strcat(text, word.prefix);
        }
    }
    return String(text);
}

void CInputManager::RegisterKeyNames() {
    CKeyNameEntry table[kKeyNameCount];
    const int count = GetKeyNameTable(table, kKeyNameCount);
    for (int i = 0; i < count && i < kKeyNameCount; ++i) {
        m_keyNames.Set(String(table[i].name), table[i].code);
    }
    // Names are copied back from the finished map, so key states agree with what FindKeyCode
    // resolves: "w" maps to 119, and state 119 is named "w".
    for (TTreeIterator<TKeyNameMap> it(m_keyNames); !it.IsEnd(); it.Advance()) {
        m_keyStates[it->value & 0xFF].name = it->key;
    }
}

int CInputManager::FindKeyCode(const String& name) const {
    const int* code = m_keyNames.FindValue(name);
    return code ? *code : -1;
}

// Works left to right: sign, modifier words, key name. "+shift+mouse_left" gives Press, set 1 and
// code 164. On failure the output is left untouched.
bool CInputManager::ParseKeyText(const String& text, CKeyText& out) const {
    const char* chars = text.c_str();
    EBindingMode mode = EBindingMode::Plain;
    if (chars[0] == '+') {
        mode = EBindingMode::Press;
        ++chars;
    } else if (chars[0] == '-') {
        mode = EBindingMode::Release;
        ++chars;
    }
    // Every piece before the last "+" may be a modifier word; other words are ignored.
    int modifiers = 0;
    const char* name = chars;
    for (const char* plus = std::strchr(name, '+'); plus; plus = std::strchr(name, '+')) {
        const size_t length = size_t(plus - name);
        for (const auto& word : KeyNamesLocal::kModifierWords) {
            // The length test is needed because the piece is not terminated and strncmp compares
            // only its length: without it "sh" would match "shift".
            if (std::strlen(word.word) == length && std::strncmp(name, word.word, length) == 0) {
                modifiers |= word.bit;
            }
        }
        name = plus + 1;
    }
    // What follows the last "+" is the key name. An empty rest, as in "shift+", is looked up like
    // other names and fails, as no key has an empty name.
    const int code = FindKeyCode(String(name));
    if (code < 0) {
        return false;
    }
    out.mode = mode;
    out.modifiers = modifiers;
    out.code = code;
    return true;
}

// The fixed modifier order gives each slot of a named key one spelling: a binding entered as
// "ctrl+shift+a" is listed as "shift+ctrl+a".
String CInputManager::FormatKeyText(EBindingMode mode, int modifiers, int code) const {
    const String& name = m_keyStates[code & 0xFF].name;
    const char* sign = mode == EBindingMode::Press ? "+" : mode == EBindingMode::Release ? "-" : "";
    return String::Format("%s%s%s%s%s", sign, (modifiers & MODIFIER_SHIFT) ? "shift+" : "",
                          (modifiers & MODIFIER_CTRL) ? "ctrl+" : "", (modifiers & MODIFIER_ALT) ? "alt+" : "",
                          name.c_str());
}

// Reads the held flags, so they must be up to date before the call. With Shift and Ctrl held, "w"
// gives 1 + 4 = 5, while the Ctrl key itself gives 1.
int CInputManager::GetModifierSet(int code) const {
    int modifiers = 0;
    // Both Shift keys share one bit, so an event of either one ignores both.
    if (code != KEY_SHIFT_LEFT && code != KEY_SHIFT_RIGHT &&
        (IsKeyHeld(KEY_SHIFT_LEFT) || IsKeyHeld(KEY_SHIFT_RIGHT))) {
        modifiers |= MODIFIER_SHIFT;
    }
    if (code != KEY_CTRL && IsKeyHeld(KEY_CTRL)) {
        modifiers |= MODIFIER_CTRL;
    }
    if (code != KEY_ALT && IsKeyHeld(KEY_ALT)) {
        modifiers |= MODIFIER_ALT;
    }
    return modifiers;
}
