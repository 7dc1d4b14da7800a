// The one input object: per-key states and bindings, the player's actions, look and the cursor position.
#pragma once

#include <cstdint>

#include "ai/PlayerControls.h"
#include "app/KeyCodes.h"
#include "app/KeyNames.h"
#include "console/InputHooks.h"
#include "core/DynArray.h"
#include "core/Map.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "core/String.h"
#include "core/Vec.h"

// Every key code (KeyCodes.h) has a key state and a binding record. A record holds, for each of the eight
// modifier sets, a press command (run when the key goes down), a release command (run when it comes up,
// only after a press command ran) and a plain command (run when it goes down and repeated while held).
// Binding key texts name a slot: an optional "+" (press) or "-" (release), modifier words each followed
// by "+" ("shift", "ctrl", "alt") and a key name ("+shift+mouse_left", "-w", "f5").
//
// Player action commands ("+move_forward", ...) set held flags here; once per frame they become the
// movement vector that the controlled agent's movement behaviour reads with the look change.
// One global instance lives for the whole run; tests construct their own. Main thread only, no lock
// (the init thread's first build of the controls list runs while input is held back).

class CAgent;
class ICatchKey;

// Slots of a binding record, and the mode of a binding key text.
enum class EBindingMode : int {
    Press,
    Release,
    Plain,
};

// Indices of the player's action states; the script enumeration "EButton" names 4, 10, 11, 12 and 14.
enum EPlayerAction : int {
    ACTION_MOVE_UP = 0,
    ACTION_MOVE_DOWN = 1,
    ACTION_MOVE_LEFT = 2,
    ACTION_MOVE_RIGHT = 3,
    ACTION_MOVE_FORWARD = 4,
    ACTION_MOVE_BACK = 5,
    ACTION_ROTATE_LEFT = 6,
    ACTION_ROTATE_RIGHT = 7,
    ACTION_LOOK_UP = 8,
    ACTION_LOOK_DOWN = 9,
    ACTION_JUMP = 10,
    ACTION_ATTACK = 11,
    ACTION_ATTACK2 = 12,
    ACTION_SPRINT = 14,  // 13 has no command
    ACTION_COUNT = 15,
};

// A binding key text read into its parts.
struct CKeyText {
    EBindingMode mode = EBindingMode::Plain;
    int modifiers = 0;
    int code = 0;
};

using TKeyNameMap = TMap<String, int, TaggedAllocator<MEMTAG_MAP>>;
using TCommandBindArray = TDynArray<CCommandBind, TaggedAllocator<MEMTAG_DYNARRAY>>;

class CInputManager {
public:
    struct CKeyState {
        bool held = false;             // the key's last event was a press
        int32_t repeatCount = 0;       // presses received since the key went down; 0 while up
        float repeatTimer = 0.0f;      // seconds since the last repeat step
        String name;                   // empty when the code has no name
        int32_t virtualKey = 0;        // extra of the key's last event
        bool pressCommandRan = false;  // the release command is due
    };

    struct CActionState {
        float value = 0.0f;
        bool held = false;
        float heldAsFloat = 0.0f;
    };

    // One row of the controls action list; a category heading has an empty press command.
    struct CActionEntry {
        String pressCommand;    // bound to "+" and the key
        String releaseCommand;  // bound to "-" and the key; empty when the action has none
        String label;           // localised when the list is built
        String appliedKey1;     // key texts bound when the list was built (the first two found)
        String appliedKey2;
        String shownKey1;  // what the options page shows and edits
        String shownKey2;
        String defaultKey1;  // key names
        String defaultKey2;
    };
    using TActionList = TDynArray<CActionEntry, TaggedAllocator<MEMTAG_DYNARRAY>>;

    struct CKeyBindings {
        String press[MODIFIER_SET_COUNT];
        String release[MODIFIER_SET_COUNT];
        String plain[MODIFIER_SET_COUNT];
        // The optional flag word of "bind"; kept per key, written back by the configuration writer.
        bool flag = true;

        // Any of the 24 slots holds a command.
        bool HasCommands() const;
        // 24 empty commands and the flag true.
        void Clear();
        String* Slots(EBindingMode mode);
        const String* Slots(EBindingMode mode) const;
    };

    CInputManager();
    ~CInputManager();
    CInputManager(const CInputManager&) = delete;
    CInputManager& operator=(const CInputManager&) = delete;

    // --- Key names and key texts (KeyNames.cpp) ---
    // Fills the key-name map with the 107 names and gives every code's key state its name.
    void RegisterKeyNames();
    // The code of a key name; -1 when the name is not one (names are exact and case-sensitive).
    int FindKeyCode(const String& name) const;
    const TKeyNameMap& GetKeyNames() const { return m_keyNames; }
    TKeyNameMap& GetKeyNames() { return m_keyNames; }
    // Reads a binding key text; false when its key name is unknown.
    bool ParseKeyText(const String& text, CKeyText& out) const;
    // The binding key text of a slot: the mode sign, "shift+", "ctrl+", "alt+" as set, the key name.
    String FormatKeyText(EBindingMode mode, int modifiers, int code) const;
    // The modifier set of an event of this key from the held modifier keys; a modifier key never counts
    // for itself (a Shift press is looked up without shift even while the other Shift key is held).
    int GetModifierSet(int code) const;

    // --- Bindings (KeyBindings.cpp) ---
    // Stores one binding; an empty command empties the slot. The key's flag becomes `flag`. False, and
    // nothing changed, when the key text is not recognised.
    bool BindKey(bool flag, const String& keyText, const String& command);
    // Every non-empty slot as binding key text -> {command, the key's flag}.
    void FormatKeyBindings(TKeyBindingMap& out) const;
    // Where a command is bound, as display texts ("Shift+w"), by code and then modifier set.
    TCommandBindArray GetKeysBoundTo(const String& command) const;
    // Empties all 256 binding records; key states and names stay.
    void ClearBindings();
    const CKeyBindings& GetKeyBindings(int code) const { return m_keyBindings[code & 0xFF]; }

    // How bindings run; the key-event routing calls these. A fresh press runs the press command of the
    // modifier set, else of set 0 (marking the release due), then the plain command likewise.
    void RunPressBindings(int code, int modifiers);
    // When the release is due: the release command of the set held now, else of set 0; the flag clears
    // only when one ran.
    void RunReleaseBinding(int code, int modifiers);

    // --- Controls action list (ActionList.cpp) ---
    // Rebuilds the 30 entries (3 headings, 27 actions) with their labels and current keys, binding the
    // first default key of every action that has none unless that key is bound to anything already.
    // Runs on the init thread once (input is held back then) and on the main thread for the keys page.
    void BuildActionList();
    const TActionList& GetActionList() const { return m_actionList; }

    // --- Look (InputDispatch.cpp) ---
    // This frame's look change from the turn keys, the mouse-look accumulators and the pad, for the
    // global application object and pad.
    void UpdateLook();
    // The same with the application object's pause flags and real frame time and the pad's look given.
    // Held back (all 0) while the input hold counter runs; kept from the last frame while gameplay is
    // paused and the scripts' camera is not free.
    void UpdateLook(uint32_t pauseFlags, float realFrameTime, float padYaw, float padPitch);

    // --- Key states ---
    CKeyState& GetKeyState(int code) { return m_keyStates[code & 0xFF]; }
    const CKeyState& GetKeyState(int code) const { return m_keyStates[code & 0xFF]; }
    bool IsKeyHeld(int code) const { return code >= 0 && code < KEY_CODE_COUNT && m_keyStates[code].held; }

    // --- Player (PlayerActions.cpp) ---
    void SetActionHeld(int index, bool held);
    bool IsActionHeld(int index) const;
    // This frame's movement request from the held actions and the pad, at most of length 1.
    void UpdateMovementVector();
    // This frame's look change, movement vector and held actions, as the controlled agent's behaviour reads them.
    CPlayerControls GetPlayerControls() const;
    // Makes an agent the player-controlled one; null leaves none (id -1) and shows the previous agent.
    void SetPlayerAgent(CAgent* agent);
    void SetPlayerBlocked(bool blocked);
    // Clears every held action and the movement; the agent drops its pending movement.
    void ClearPlayerInput();
    // The agent of the player agent id; only -1 counts as none here.
    CAgent* FindPlayerAgent() const;

    CKeyState m_keyStates[KEY_CODE_COUNT];
    CActionState m_actions[ACTION_COUNT];
    // Mouse movement since the last frame while captured.
    float m_mouseLookX = 0.0f;
    float m_mouseLookY = 0.0f;
    // Cursor in client coordinates; -1, -1 while the mouse is captured.
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    bool m_rightButtonCapture = false;
    // Player action commands are ignored while set.
    bool m_playerBlocked = false;
    // 0 or -1 when no agent is controlled.
    int32_t m_playerAgentId = 0;
    // A page waiting for a key to bind; null when none.
    ICatchKey* m_keyCatcher = nullptr;
    // Scale of keyboard turning: 1 / the scripts' bullet-time scale.
    float m_lookSpeedScale = 1.0f;
    CKeyBindings m_keyBindings[KEY_CODE_COUNT];
    TKeyNameMap m_keyNames;
    // This frame's look change (roll stays 0).
    float m_lookPitch = 0.0f;
    float m_lookYaw = 0.0f;
    float m_lookRoll = 0.0f;
    Vec3 m_movement = {0.0f, 0.0f, 0.0f};
    // Frames during which player input is suppressed.
    int32_t m_inputHoldCounter = 0;
    TActionList m_actionList;
};

// The game's input manager.
CInputManager& GetInputManager();

// The global input manager's bindings, for the configuration writer (installed as its hook).
void FormatKeyBinding(TKeyBindingMap& out);

// Start-up: the key names of the global input manager, then "bind", "tex_report", "achievements" and the
// 35 player action commands; installs the console's input hooks.
void RegisterKeyNamesAndCommands();
// Installs the hooks through which the console reads key states and bindings.
void InstallInputHooks();

// Console handler of "bind", "tex_report" and "achievements".
bool HandleBindCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result);
