// Key binding records: binding, listing and clearing them, and running them on key presses and releases.
#include "app/InputManager.h"

#include "console/Commands.h"

// Keeps one record of commands per key code and runs them as console text. BindKey resolves a key
// text to a code, a mode and a modifier set and writes that slot; the listing functions walk the
// same records in code order. On a key press RunPressBindings picks the commands and notes in the
// key state that a release is due, and RunReleaseBinding acts only on that note. The key names
// must be registered before binding or listing, since texts are read and written through them.
bool CInputManager::CKeyBindings::HasCommands() const {
    for (int set = 0; set < MODIFIER_SET_COUNT; ++set) {
        if (!press[set].IsEmpty() || !release[set].IsEmpty() || !plain[set].IsEmpty()) {
            return true;
        }
    }
    return false;
}

void CInputManager::CKeyBindings::Clear() {
    for (int set = 0; set < MODIFIER_SET_COUNT; ++set) {
        press[set] = g_emptyString;
        release[set] = g_emptyString;
        plain[set] = g_emptyString;
    }
    flag = true;
}

String* CInputManager::CKeyBindings::Slots(EBindingMode mode) {
    return mode == EBindingMode::Press ? press : mode == EBindingMode::Release ? release : plain;
}

const String* CInputManager::CKeyBindings::Slots(EBindingMode mode) const {
    return mode == EBindingMode::Press ? press : mode == EBindingMode::Release ? release : plain;
}

bool CInputManager::BindKey(bool flag, const String& keyText, const String& command) {
    CKeyText key;
    if (!ParseKeyText(keyText, key)) {
        return false;
    }
    CKeyBindings& bindings = m_keyBindings[key.code & 0xFF];
    // The flag belongs to the whole key: binding "+w" with true and then "-w" with false leaves
    // both commands listed with false.
    bindings.flag = flag;
    bindings.Slots(key.mode)[key.modifiers & 7] = command;
    return true;
}

void CInputManager::FormatKeyBindings(TKeyBindingMap& out) const {
    static constexpr EBindingMode kModes[] = {EBindingMode::Press, EBindingMode::Release, EBindingMode::Plain};
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        const CKeyBindings& bindings = m_keyBindings[code];
        for (int set = 0; set < MODIFIER_SET_COUNT; ++set) {
            for (EBindingMode mode : kModes) {
                const String& command = bindings.Slots(mode)[set];
                if (!command.IsEmpty()) {
                    out.Set(FormatKeyText(mode, set, code), CCommandBind{command, bindings.flag});
                }
            }
        }
    }
}

TCommandBindArray CInputManager::GetKeysBoundTo(const String& command) const {
    TCommandBindArray found;
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        const CKeyBindings& bindings = m_keyBindings[code];
        for (int set = 0; set < MODIFIER_SET_COUNT; ++set) {
            // A set that holds the command in several modes still gives one entry, because the
            // three slots share one test.
            if (bindings.press[set] == command || bindings.release[set] == command || bindings.plain[set] == command) {
                const String prefix = FormatModifierPrefix(set);
                const String& name = m_keyStates[code].name;
                // The command field carries the display text here, not a command: set 5 on key "w"
                // gives "Shift+Ctrl+w".
                found.Add(CCommandBind{CStringBuffer::Concat(prefix, name.c_str(), name.Length()), bindings.flag});
            }
        }
    }
    return found;
}

void CInputManager::ClearBindings() {
    for (CKeyBindings& bindings : m_keyBindings) {
        bindings.Clear();
    }
}

void CInputManager::RunPressBindings(int code, int modifiers) {
    CKeyBindings& bindings = m_keyBindings[code & 0xFF];
    const int set = modifiers & 7;
    // A copy, so the text being run stays intact if the command rebinds this very key. With Shift
    // held (set 1) and press[1] empty, press[0] runs.
    const String press = !bindings.press[set].IsEmpty() ? bindings.press[set] : bindings.press[0];
    if (!press.IsEmpty()) {
        m_keyStates[code & 0xFF].pressCommandRan = true;
        CCommands::ExecuteString(press);
    }
    // Read after the press command has run, so a plain binding changed by that command already
    // counts.
    const String plain = !bindings.plain[set].IsEmpty() ? bindings.plain[set] : bindings.plain[0];
    if (!plain.IsEmpty()) {
        CCommands::ExecuteString(plain);
    }
}

void CInputManager::RunReleaseBinding(int code, int modifiers) {
    CKeyState& state = m_keyStates[code & 0xFF];
    if (!state.pressCommandRan) {
        return;
    }
    const CKeyBindings& bindings = m_keyBindings[code & 0xFF];
    const int set = modifiers & 7;
    const String release = !bindings.release[set].IsEmpty() ? bindings.release[set] : bindings.release[0];
    if (!release.IsEmpty()) {
        // Cleared before the command runs, so the state is settled whatever the command does. With
        // no release command found, the mark stays set.
        state.pressCommandRan = false;
        CCommands::ExecuteString(release);
    }
}
