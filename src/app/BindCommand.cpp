// The "bind" command (with "tex_report" and "achievements"), start-up registration and the console's hooks.
#include <cstring>

#include "app/InputManager.h"
#include "app/MouseCapture.h"
#include "app/PlayerActions.h"
#include "app/System.h"
#include "app/TextureAudit.h"
#include "console/CommandNames.h"
#include "console/Console.h"
#include "console/InputHooks.h"
#include "core/DynArray.h"
#include "core/HeapSort.h"

namespace BindCommandLocal {

// Connects the console to the input manager. RegisterKeyNamesAndCommands sets up the key names,
// fills the console's function pointers and registers one handler under three command names; the
// handler then tells them apart by the first word. Bindings themselves live in the input manager,
// and the code here only lists them or passes changes on through BindKey.
const char* const kBindUsage = "usage: bind [+|-][shift+][ctrl+][alt+]<key> <command>\nkey codes:\n";

// The modifier words of a listed binding, in the order "shift+", "ctrl+", "alt+".
String ModifierWords(int set) {
    // The set is a bit mask, so shift and alt together give "shift+alt+", and 0 gives an empty
    // text.
    return String::Format("%s%s%s", (set & MODIFIER_SHIFT) ? "shift+" : "", (set & MODIFIER_CTRL) ? "ctrl+" : "",
                          (set & MODIFIER_ALT) ? "alt+" : "");
}

void ListBindings(const CInputManager& input) {
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        const CInputManager::CKeyBindings& bindings = input.GetKeyBindings(code);
        const char* name = input.GetKeyState(code).name.c_str();
        // The modifier mask doubles as the index into the three command arrays of a key.
        for (int set = 0; set < MODIFIER_SET_COUNT; ++set) {
            const String words = ModifierWords(set);
            // Each line is printed in the form of a bind command, with "+" for press, "-" for
            // release and no sign for plain; empty slots are skipped.
            if (!bindings.press[set].IsEmpty()) {
                g_console.Print(nullptr, CConsole::kSuccessColour, "bind +%s%s \"%s\"\n", words.c_str(), name,
                                bindings.press[set].c_str());
            }
            if (!bindings.release[set].IsEmpty()) {
                g_console.Print(nullptr, CConsole::kSuccessColour, "bind -%s%s \"%s\"\n", words.c_str(), name,
                                bindings.release[set].c_str());
            }
            if (!bindings.plain[set].IsEmpty()) {
                g_console.Print(nullptr, CConsole::kSuccessColour, "bind %s%s \"%s\"\n", words.c_str(), name,
                                bindings.plain[set].c_str());
            }
        }
    }
}

// The usage text and every key name, sorted by text, each in a field of the next multiple of ten columns
// above its length.
String BindHelp(CInputManager& input) {
    TDynArray<String> names;
    for (TTreeIterator<TKeyNameMap> it(input.GetKeyNames()); !it.IsEnd(); it.Advance()) {
        names.Add(it->key);
    }
    // strcmp orders by byte value, so capitals come before small letters.
    HeapSortAscending(names.begin(), names.end(),
                      [](const String& a, const String& b) { return std::strcmp(a.c_str(), b.c_str()); });
    String help = kBindUsage;
    for (const String& name : names) {
        // A name of 3 characters gets 10 columns and one of 10 gets 20, so at least one space
        // follows each name.
        const int width = (name.Length() / 10 + 1) * 10;
        // The padded text is exactly width characters long, because the name is shorter than the
        // field; width can therefore serve as the length.
        help = CStringBuffer::Concat(help, String::Format("%-*s", width, name.c_str()).c_str(), width);
    }
    return help;
}

bool KeyHeld(int code) { return GetInputManager().IsKeyHeld(code); }

// The console's view of the pointer (client pixels, y downward), the game's mouse and the frame time.
bool MousePosition(float& x, float& y) {
    const CInputManager& input = GetInputManager();
    x = input.m_cursorX;
    y = input.m_cursorY;
    return true;
}

void ReleaseGameMouse() {
    // The capture state is changed only when the game holds the mouse, so repeated calls do
    // nothing more.
    if (GetMouseCapture().m_captured) {
        SetMouseCaptured(false);
    }
}

float RealFrameTime() { return GetSystem().m_realFrameTime; }

}  // namespace BindCommandLocal

// The first word selects the command. The result is written without a null test, so a caller has
// to supply one for help and for failures that report a text.
bool HandleBindCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    if (!words || words->IsEmpty()) {
        return false;
    }
    const String& name = (*words)[0];
    const uint32_t count = words->Count();
    CInputManager& input = GetInputManager();
    if (mode == int(ECommandMode::Help)) {
        // The key list is offered only until a third word, the command, has been entered.
        if (name == g_cmdBind && count < 3) {
            result->value = BindCommandLocal::BindHelp(input);
        } else if (name == g_cmdTexReport) {
            result->value = kTextureReportUsage;
        }
        return true;
    }
    if (mode != int(ECommandMode::Execute)) {
        return true;
    }
    if (name == g_cmdBind) {
        if (count < 2) {
            BindCommandLocal::ListBindings(input);
            return true;
        }
        const String& keyText = (*words)[1];
        // With only a key given, the empty command still goes to BindKey; it is not a query of the
        // binding.
        const String command = count > 2 ? (*words)[2] : g_emptyString;
        // The flag is true unless the fourth word is exactly "0": "bind f jump" passes true, "bind
        // f jump 0" passes false.
        const bool flag = !(count > 3 && (*words)[3] == String("0"));
        if (!input.BindKey(flag, keyText, command)) {
            result->value = CStringBuffer::Concat(String("Unknown key code: "), keyText.c_str(), keyText.Length());
            return false;
        }
        return true;
    }
    if (name == g_cmdTexReport) {
        // The first argument is required, the second may be left out and is then passed as empty.
        if (count < 2) {
            return false;
        }
        if (!WriteTextureReport((*words)[1], count > 2 ? (*words)[2] : g_emptyString)) {
            result->value = "Texture report incomplete";
            return false;
        }
        return true;
    }
    // Executing the achievements command succeeds without doing anything here; an unknown name
    // fails.
    return name == g_cmdAchievements;
}

namespace BindCommandLocal {
// Fills both arrays in a fixed order: movement as x, y, z and look as pitch, yaw, roll.
void PlayerInput(float movement[3], float look[3]) {
    const CInputManager& input = GetInputManager();
    movement[0] = input.m_movement.x;
    movement[1] = input.m_movement.y;
    movement[2] = input.m_movement.z;
    look[0] = input.m_lookPitch;
    look[1] = input.m_lookYaw;
    look[2] = input.m_lookRoll;
}
}  // namespace BindCommandLocal

void FormatKeyBinding(TKeyBindingMap& out) { GetInputManager().FormatKeyBindings(out); }

// Assigns plain function pointers, so calling it again only sets the same values.
void InstallInputHooks() {
    MousePositionQuery = &BindCommandLocal::MousePosition;
    GameMouseRelease = &BindCommandLocal::ReleaseGameMouse;
    RealFrameTimeQuery = &BindCommandLocal::RealFrameTime;
    PlayerInputQuery = &BindCommandLocal::PlayerInput;
    KeyBindingFormatter = &FormatKeyBinding;
    KeyHeldQuery = &BindCommandLocal::KeyHeld;
    BindCommandHandler = &HandleBindCommand;
}

void RegisterKeyNamesAndCommands() {
    GetInputManager().RegisterKeyNames();
    InstallInputHooks();
    CCommands::Register(&HandleBindCommand, g_cmdBind);
    CCommands::Register(&HandleBindCommand, g_cmdTexReport);
    CCommands::Register(&HandleBindCommand, g_cmdAchievements);
    RegisterPlayerActionCommands();
}
