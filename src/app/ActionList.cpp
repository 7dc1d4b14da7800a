// The controls action list: the bindable player actions with their labels, current keys and default keys.
#include "app/InputManager.h"

#include "script/host/ScriptCall.h"

namespace ActionListLocal {

struct CActionRow {
    const char* labelKey;
    const char* pressCommand;    // null for a category heading
    const char* releaseCommand;  // null when the action has none
    int defaultKey1;             // key codes; 0 for none
    int defaultKey2;
};

// The options page shows the rows in this order.
const CActionRow kActionRows[] = {
    {"UI_option_controls_combat", nullptr, nullptr, 0, 0},
    {"UI_option_controls_key_attack1", "+attack", "-attack", KEY_MOUSE_LEFT, 0},
    {"UI_option_controls_key_attack2", "+attack2", "-attack2", KEY_MOUSE_RIGHT, 0},
    {"UI_option_controls_key_weapon1", "select_weapon 1", nullptr, 'q', 0},
    {"UI_option_controls_key_weapon2", "select_weapon 2", nullptr, 'e', 0},
    {"UI_option_controls_key_toggle_weapon", "toggle_weapon", nullptr, 'f', 0},
    {"UI_option_controls_key_mode_1", "weapon_mode 1", nullptr, '1', 0},
    {"UI_option_controls_key_mode_2", "weapon_mode 2", nullptr, '2', 0},
    {"UI_option_controls_key_mode_3", "weapon_mode 3", nullptr, '3', 0},
    {"UI_option_controls_key_mode_4", "weapon_mode 4", nullptr, '4', 0},
    {"UI_option_controls_key_mode_5", "weapon_mode 5", nullptr, '5', 0},
    {"UI_option_controls_key_mode_next", "weapon_mode_next", nullptr, KEY_MOUSE_WHEEL_UP, ']'},
    {"UI_option_controls_key_mode_prev", "weapon_mode_prev", nullptr, KEY_MOUSE_WHEEL_DOWN, '['},
    {"UI_option_controls_movement", nullptr, nullptr, 0, 0},
    {"UI_option_controls_key_move_forward", "+move_forward", "-move_forward", 'w', 0},
    {"UI_option_controls_key_move_back", "+move_back", "-move_back", 's', 0},
    {"UI_option_controls_key_move_left", "+move_left", "-move_left", 'a', 0},
    {"UI_option_controls_key_move_right", "+move_right", "-move_right", 'd', 0},
    {"UI_option_controls_key_rot_left", "+rotate_left", "-rotate_left", KEY_ARROW_LEFT, 0},
    {"UI_option_controls_key_rot_right", "+rotate_right", "-rotate_right", KEY_ARROW_RIGHT, 0},
    {"UI_option_controls_key_jump", "+jump", "-jump", KEY_SPACE, 0},
    {"UI_option_controls_key_sprint", "+sprint", "-sprint", KEY_SHIFT_LEFT, 0},
    {"UI_option_controls_key_look_up", "+look_up", "-look_up", KEY_ARROW_UP, 0},
    {"UI_option_controls_key_look_down", "+look_down", "-look_down", KEY_ARROW_DOWN, 0},
    {"UI_option_controls_misc", nullptr, nullptr, 0, 0},
    {"UI_option_controls_key_objectives", "menu_objectives", nullptr, 'o', 0},
    {"UI_option_controls_key_pda", "menu_pda", nullptr, 'p', 0},
    {"UI_option_controls_key_achiev", "menu_achievements", nullptr, 'i', 0},
    {"UI_option_controls_key_load_last", "load", nullptr, KEY_F1 + 8, 0},
    // The same command on both edges: the stats show while the key is held.
    {"UI_option_controls_key_ingame_stats", "ingame_stats", "ingame_stats", KEY_TAB, 0},
    // The in-game menu, so the page shows which key pauses the game like any other binding.
    {"UI_option_controls_key_menu", "menu", nullptr, KEY_ESCAPE, 0},
};

String TextOrEmpty(const char* text) { return text != nullptr ? String(text) : String(); }

}  // namespace ActionListLocal

void CInputManager::BuildActionList() {
    using namespace ActionListLocal;
    m_actionList.Clear();
    for (const CActionRow& row : kActionRows) {
        CActionEntry entry;
        entry.pressCommand = TextOrEmpty(row.pressCommand);
        entry.releaseCommand = TextOrEmpty(row.releaseCommand);
        entry.label = Localize(String(row.labelKey));
        // Default keys are the key names of their codes now, so a renamed key follows.
        if (row.defaultKey1 != 0) {
            entry.defaultKey1 = m_keyStates[row.defaultKey1].name;
        }
        if (row.defaultKey2 != 0) {
            entry.defaultKey2 = m_keyStates[row.defaultKey2].name;
        }
        m_actionList.Add(entry);
    }

    const String pressSign("+");
    const String releaseSign("-");
    for (CActionEntry& entry : m_actionList) {
        if (entry.pressCommand.IsEmpty()) {
            continue;  // a heading
        }
        // Only the press command is searched: it is what names the action.
        TCommandBindArray keys = GetKeysBoundTo(entry.pressCommand);
        if (keys.IsEmpty()) {
            const int found = FindKeyCode(entry.defaultKey1);
            const int code = found < 0 ? 0 : found;
            // A key bound to anything, with any modifier set, is in use and stays as it is.
            if (!m_keyBindings[code].HasCommands()) {
                const char* name = entry.defaultKey1.c_str();
                BindKey(true, CStringBuffer::Concat(pressSign, name, entry.defaultKey1.Length()), entry.pressCommand);
                if (!entry.releaseCommand.IsEmpty()) {
                    BindKey(true, CStringBuffer::Concat(releaseSign, name, entry.defaultKey1.Length()),
                            entry.releaseCommand);
                }
                keys.Add(CCommandBind{entry.defaultKey1, true});
            }
        }
        // A key whose binding flag is true comes first.
        if (keys.Count() >= 2 && !keys[0].flag) {
            const CCommandBind first = keys[0];
            keys[0] = keys[1];
            keys[1] = first;
        }
        entry.appliedKey1 = keys.Count() >= 1 ? keys[0].command : String();
        entry.appliedKey2 = keys.Count() >= 2 ? keys[1].command : String();
        entry.shownKey1 = entry.appliedKey1;
        entry.shownKey2 = entry.appliedKey2;
    }
}
