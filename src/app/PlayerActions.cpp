// Player action commands and the input manager's player state: held actions, movement and the agent.
#include "app/PlayerActions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/Agent.h"
#include "app/Gamepad.h"
#include "app/InputManager.h"
#include "app/PlayerScript.h"
#include "app/ShellSteps.h"
#include "app/System.h"
#include "script/host/AgentEventCall.h"
#include "world/World.h"
#include "world/entities/Entity.h"

namespace PlayerActionsLocal {

// The world's agent of that id; null when there is none.
CAgent* FindWorldAgent(int32_t id) { return g_world ? g_world->FindAgent(id) : nullptr; }

// The kind selects the branch in HandlePlayerActionCommand and decides how the row's number is
// read. It also decides what happens while input is gated: just Release and AttackRelease are
// handled then, so an Upgrade command is dropped even when it is the "-" half of its pair.
enum class EActionKind {
    Hold,           // sets the action's held flag
    Release,        // clears it
    Jump,           // sets it when "AllowJump" agrees
    Attack,         // sets it, then "PCFire"(fire)
    AttackRelease,  // clears it, then "PCFireStop"(fire)
    Upgrade,        // raises the agent event `event` on the player agent
    WeaponMode,
    WeaponModeStep,  // "PCSelectWeaponMode"(step, flag)
    SelectWeapon,
    ToggleWeapon,
};

// The number is not always an action index. The attack rows carry the fire number 1 or 2, which
// must go through AttackAction before a held flag is touched, while the scripts get the fire
// number itself.
struct CActionCommand {
    const char* name;
    EActionKind kind;
    int action;  // action index, fire number, agent event or mode step, by kind
};

// The pause bit that does not close the input gate.
constexpr int kDebugPause = 0x0002;
constexpr int kUpgradeOnEvent = 24;
constexpr int kUpgradeOffEvent = 25;

// A new row needs kPlayerActionCommandCount raised with it. A count larger than the number of rows
// would leave rows with a null name, which FindCommand would pass to strcmp.
const CActionCommand kCommands[kPlayerActionCommandCount] = {
    {"+move_forward", EActionKind::Hold, ACTION_MOVE_FORWARD},
    {"-move_forward", EActionKind::Release, ACTION_MOVE_FORWARD},
    {"+move_back", EActionKind::Hold, ACTION_MOVE_BACK},
    {"-move_back", EActionKind::Release, ACTION_MOVE_BACK},
    {"+move_left", EActionKind::Hold, ACTION_MOVE_LEFT},
    {"-move_left", EActionKind::Release, ACTION_MOVE_LEFT},
    {"+move_right", EActionKind::Hold, ACTION_MOVE_RIGHT},
    {"-move_right", EActionKind::Release, ACTION_MOVE_RIGHT},
    {"+move_up", EActionKind::Hold, ACTION_MOVE_UP},
    {"-move_up", EActionKind::Release, ACTION_MOVE_UP},
    {"+move_down", EActionKind::Hold, ACTION_MOVE_DOWN},
    {"-move_down", EActionKind::Release, ACTION_MOVE_DOWN},
    {"+rotate_left", EActionKind::Hold, ACTION_ROTATE_LEFT},
    {"-rotate_left", EActionKind::Release, ACTION_ROTATE_LEFT},
    {"+rotate_right", EActionKind::Hold, ACTION_ROTATE_RIGHT},
    {"-rotate_right", EActionKind::Release, ACTION_ROTATE_RIGHT},
    {"+look_up", EActionKind::Hold, ACTION_LOOK_UP},
    {"-look_up", EActionKind::Release, ACTION_LOOK_UP},
    {"+look_down", EActionKind::Hold, ACTION_LOOK_DOWN},
    {"-look_down", EActionKind::Release, ACTION_LOOK_DOWN},
    {"+jump", EActionKind::Jump, ACTION_JUMP},
    {"-jump", EActionKind::Release, ACTION_JUMP},
    {"+sprint", EActionKind::Hold, ACTION_SPRINT},
    {"-sprint", EActionKind::Release, ACTION_SPRINT},
    {"+attack", EActionKind::Attack, 1},
    {"-attack", EActionKind::AttackRelease, 1},
    {"+temp_use_upgrade", EActionKind::Upgrade, kUpgradeOnEvent},
    {"-temp_use_upgrade", EActionKind::Upgrade, kUpgradeOffEvent},
    {"+attack2", EActionKind::Attack, 2},
    {"-attack2", EActionKind::AttackRelease, 2},
    {"weapon_mode", EActionKind::WeaponMode, 0},
    {"weapon_mode_next", EActionKind::WeaponModeStep, 100},
    {"weapon_mode_prev", EActionKind::WeaponModeStep, -1},
    {"select_weapon", EActionKind::SelectWeapon, 0},
    {"toggle_weapon", EActionKind::ToggleWeapon, 0},
};

// The match is exact and case-sensitive, and the sign is part of the name: "+jump" and "-jump" are
// two rows.
const CActionCommand* FindCommand(const String& name) {
    for (const CActionCommand& command : kCommands) {
        if (std::strcmp(command.name, name.c_str()) == 0) {
            return &command;
        }
    }
    return nullptr;
}

// Every number but 1 counts as the second attack; the command table uses 1 and 2.
int AttackAction(int fire) { return fire == 1 ? ACTION_ATTACK : ACTION_ATTACK2; }

CInputScriptResult Call(EPlayerScriptTable table, const char* function) {
    return CallPlayerScript(table, function, nullptr, 0);
}

// The first field of the argument is false for a plain number; the weapon mode step sets it to
// true for its flag.
CInputScriptResult CallInt(EPlayerScriptTable table, const char* function, int value) {
    const CInputScriptArg arg{false, value};
    return CallPlayerScript(table, function, &arg, 1);
}

// The weapon commands ask this first and do nothing unless the answer is true. The table matters:
// toggle_weapon asks the root world, the others the script world.
bool AllowChangeWeapon(EPlayerScriptTable table) { return Call(table, "AllowChangeWeapon").IsTrue(); }

// While the gate is closed only a release of a held action gets through, so no action stays held.
void RunGatedRelease(CInputManager& input, const CActionCommand& command) {
    // An action that is not held is left alone, so a repeated release has no effect.
    if (command.kind == EActionKind::Release && input.IsActionHeld(command.action)) {
        input.SetActionHeld(command.action, false);
    } else if (command.kind == EActionKind::AttackRelease && input.IsActionHeld(AttackAction(command.action))) {
        // If fire 1 was held when the gate closed, "-attack" clears ACTION_ATTACK and still sends
        // PCFireStop(1). Clearing the flag alone would leave the script without the stop for its
        // PCFire.
        input.SetActionHeld(AttackAction(command.action), false);
        CallInt(EPlayerScriptTable::ScriptWorld, "PCFireStop", command.action);
    }
}

// Returns false so that a handler can return the call directly. The result must not be null, as
// the text is written into it.
bool Usage(const char* name, const char* argument, TConstKeyPair<String, String>* result) {
    result->value = String::Format("Usage: %s %s", name, argument);
    return false;
}

}  // namespace PlayerActionsLocal

// An index outside the table gives null, so a caller can count up from 0 until null comes back.
const char* GetPlayerActionCommandName(int index) {
    return index >= 0 && index < kPlayerActionCommandCount ? PlayerActionsLocal::kCommands[index].name : nullptr;
}

// All names share one handler, which finds its row again from the first word of the command.
void RegisterPlayerActionCommands() {
    for (const auto& command : PlayerActionsLocal::kCommands) {
        CCommands::Register(&HandlePlayerActionCommand, command.name);
    }
}

// The first word picks the table row, the gate decides whether the command may run, and the row's
// kind then selects the work. False is returned just for a missing argument; other modes, unknown
// names and gated or refused commands return true.
bool HandlePlayerActionCommand(int mode, const TCommandWords* words, TConstKeyPair<String, String>* result) {
    using namespace PlayerActionsLocal;
    if (mode != int(ECommandMode::Execute) || !words || words->IsEmpty()) {
        return true;
    }
    const CActionCommand* command = FindCommand((*words)[0]);
    if (!command) {
        return true;
    }
    CInputManager& input = GetInputManager();
    // Pause bits other than kDebugPause, an input hold or a blocked player close the gate. Flags
    // of 0x0002 are masked to 0 and let the command through; 0x0006 leaves 0x0004 and stops it.
    if ((GetSystem().m_pauseFlags & ~uint32_t(kDebugPause)) != 0 || input.m_inputHoldCounter != 0 ||
        input.m_playerBlocked) {
        RunGatedRelease(input, *command);
        return true;
    }

    const EPlayerScriptTable user = EPlayerScriptTable::ScriptWorld;
    // The command name is itself a word, so "weapon_mode 3" counts 2 and its argument is word 1.
    const bool hasArgument = words->Count() > 1;
    switch (command->kind) {
        case EActionKind::Hold:
            input.SetActionHeld(command->action, true);
            break;
        case EActionKind::Release:
            input.SetActionHeld(command->action, false);
            break;
        case EActionKind::Jump:
            // The script can refuse the jump, and the flag then stays as it was. "-jump" is a
            // plain release and asks nothing.
            if (Call(user, "AllowJump").IsTrue()) {
                input.SetActionHeld(ACTION_JUMP, true);
            }
            break;
        case EActionKind::Attack:
            // The flag is set before the script call, so code reached from PCFire already sees the
            // attack as held.
            input.SetActionHeld(AttackAction(command->action), true);
            CallInt(user, "PCFire", command->action);
            break;
        case EActionKind::AttackRelease:
            input.SetActionHeld(AttackAction(command->action), false);
            CallInt(user, "PCFireStop", command->action);
            break;
        case EActionKind::Upgrade:
            // Without a player agent the event is dropped. Both upgrade commands push the same 1;
            // the event number tells them apart.
            if (CAgent* agent = input.FindPlayerAgent()) {
                BeginAgentEventCall(agent->id, command->action).PushInt(1).Finish();
            }
            break;
        case EActionKind::WeaponMode:
            if (!hasArgument) {
                return Usage(command->name, "<mode>", result);
            }
            // Text that is not a number becomes 0 through atoi and is still passed on.
            if (AllowChangeWeapon(user)) {
                CallInt(user, "PCSelectWeaponMode", std::atoi((*words)[1].c_str()));
            }
            break;
        case EActionKind::WeaponModeStep:
            if (AllowChangeWeapon(user)) {
                // Just the exact text "1" sets the flag: "weapon_mode_next 1" calls with 100 and
                // true, "weapon_mode_prev" with -1 and false. hasArgument is tested first so that
                // word 1 is not read when it is absent.
                const CInputScriptArg args[] = {{false, command->action},
                                                {true, hasArgument && (*words)[1] == String("1")}};
                CallPlayerScript(user, "PCSelectWeaponMode", args, 2);
            }
            break;
        case EActionKind::SelectWeapon:
            if (!hasArgument) {
                return Usage(command->name, "<weapon>", result);
            }
            if (AllowChangeWeapon(user)) {
                CallInt(user, "PCSelectWeapon", std::atoi((*words)[1].c_str()));
            }
            break;
        case EActionKind::ToggleWeapon: {
            const EPlayerScriptTable world = EPlayerScriptTable::RootWorld;
            if (AllowChangeWeapon(world)) {
                const CInputScriptResult slot = Call(world, "GetWeaponSlot");
                // Upper case makes the comparison ignore case: slot "w1" selects weapon 2, and
                // "W2" selects weapon 1.
                const String text = slot.isString ? CStringBuffer::MakeUpper(slot.text.c_str()) : g_emptyString;
                CallInt(world, "PCSelectWeapon", text == String("W1") ? 2 : 1);
            }
            break;
        }
    }
    return true;
}

// --- The input manager's player state ---

void CInputManager::SetActionHeld(int index, bool held) {
    // An index out of range is ignored here, and IsActionHeld reports it as not held.
    if (index >= 0 && index < ACTION_COUNT) {
        m_actions[index].held = held;
    }
}

bool CInputManager::IsActionHeld(int index) const {
    return index >= 0 && index < ACTION_COUNT && m_actions[index].held;
}

// Opposite keys cancel out, and the pad's movement is added to that of the keys. Right is +x, up
// is +y and back is +z.
void CInputManager::UpdateMovementVector() {
    const auto held = [this](int index) { return m_actions[index].held ? 1.0f : 0.0f; };
    const Vec3 pad = GetGamepad().m_movement;
    Vec3 move = {held(ACTION_MOVE_RIGHT) - held(ACTION_MOVE_LEFT) + pad.x,
                 held(ACTION_MOVE_UP) - held(ACTION_MOVE_DOWN) + pad.y,
                 held(ACTION_MOVE_BACK) - held(ACTION_MOVE_FORWARD) + pad.z};
    const float length = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    // Just vectors longer than 1 are scaled, so diagonals are no faster: forward and right give
    // (1, 0, -1), which becomes about (0.707, 0, -0.707). A half-tilted stick keeps its 0.5, and a
    // zero vector is never divided.
    if (length > 1.0f) {
        move = {move.x / length, move.y / length, move.z / length};
    }
    m_movement = move;
}

// Takes the movement as UpdateMovementVector last left it, so that must run first for new key
// states to count.
CPlayerControls CInputManager::GetPlayerControls() const {
    CPlayerControls controls;
    controls.lookPitch = m_lookPitch;
    controls.lookYaw = m_lookYaw;
    controls.lookThird = m_lookRoll;
    controls.movement = m_movement;
    for (int index = 0; index < ACTION_COUNT; ++index) {
        if (m_actions[index].held) {
            // The action index is the bit number, so index 3 sets 0x8. ACTION_COUNT must not
            // exceed 32, the width of the shifted value.
            controls.actions |= 1u << index;
        }
    }
    controls.jump = m_actions[ACTION_JUMP].held ? 1 : 0;
    return controls;
}

// Lets the previous agent go before taking the new one. The previous agent is looked up by id, so
// one that has left the world is skipped. Passing the present agent again runs the same steps.
void CInputManager::SetPlayerAgent(CAgent* agent) {
    if (m_playerAgentId != -1) {
        if (CAgent* previous = PlayerActionsLocal::FindWorldAgent(m_playerAgentId)) {
            if (previous->movement) {
                previous->movement->TaskIdle();
            }
            if (previous->entity) {
                NotifyShellStepFlag(EShellStep::SetEntityVisible, true);
                // An agent hidden while it was the player's must not stay invisible afterwards.
                static_cast<CEntity*>(previous->entity)->SetVisible(true);
            }
        }
    }
    if (!agent) {
        m_playerAgentId = -1;
        return;
    }
    // Cleared before ApplyInput, because GetPlayerControls copies it and the new agent would start
    // with the old movement. Held actions are not cleared and do reach the new agent.
    m_movement = {0.0f, 0.0f, 0.0f};
    m_playerAgentId = agent->id;
    if (agent->movement) {
        agent->movement->ApplyInput(GetPlayerControls());
    }
}

// Pins the agent just when it has a creature movement.
void CInputManager::SetPlayerBlocked(bool blocked) {
    if (m_playerAgentId != 0) {
        CAgent* agent = PlayerActionsLocal::FindWorldAgent(m_playerAgentId);
        if (agent && agent->movement && agent->movement->IsCreature()) {
            agent->movement->Pin(blocked, 1);
        }
    }
    // Set even when no agent was found, since the command gate reads this flag. Held actions are
    // not cleared here; their releases still pass the gate.
    m_playerBlocked = blocked;
}

// Clears the flags directly, so no PCFireStop is sent for a held attack. The look angles stay, and
// a tilted pad stick brings movement back at the next UpdateMovementVector.
void CInputManager::ClearPlayerInput() {
    for (CActionState& action : m_actions) {
        action.held = false;
    }
    m_movement = {0.0f, 0.0f, 0.0f};
    if (m_playerAgentId != 0) {
        CAgent* agent = PlayerActionsLocal::FindWorldAgent(m_playerAgentId);
        if (agent && agent->movement) {
            agent->movement->TaskIdle();
        }
    }
}

// The id -1 means no player agent. Null also comes back when there is no world or the agent is no
// longer in it, so callers must test the result.
CAgent* CInputManager::FindPlayerAgent() const {
    return m_playerAgentId == -1 ? nullptr : PlayerActionsLocal::FindWorldAgent(m_playerAgentId);
}
