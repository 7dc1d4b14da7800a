// Tests of the player action commands, the movement vector and the player agent operations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "ShellCallTrace.h"
#include "TestScriptWorld.h"
#include "ai/Agent.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "app/InputManager.h"
#include "app/InputSteering.h"
#include "app/PhysicsServicesInstall.h"
#include "app/PlayerActions.h"
#include "app/System.h"
#include "physics/PhysicsServices.h"
#include "world/World.h"
#include "world/entities/Entity.h"

namespace {

// The stand-ins' trace as "callee args".
struct ScriptWorld {
    std::vector<std::string> calls;
};

using TestScriptWorldSupport::TestScriptWorld;

void RecordPlayerTrace(void* context, const char* callee, const char* args) {
    auto* world = static_cast<ScriptWorld*>(context);
    // The space is added only when there are arguments, so a call without any is recorded as the
    // bare name and expected strings need no trailing blank.
    world->calls.push_back(std::string(callee) + (*args ? " " : "") + args);
}

// A movement behaviour that notes what the input manager asks of it. ApplyInput only records the
// movement and does not reach the base class, while TaskIdle counts and then still runs the real
// clearing, so state kept by the base stays correct.
class RecordingBehavior : public CCreatureMoveBehavior {
public:
    RecordingBehavior() : CCreatureMoveBehavior(nullptr, BEHAVIOR_PLAYER_CREATURE) {}
    bool ApplyInput(const CPlayerControls& controls) override {
        applied.push_back(controls.movement);
        return true;
    }
    void TaskIdle() override {
        ++cleared;
        CCreatureMoveBehavior::TaskIdle();
    }
    std::vector<Vec3> applied;
    int cleared = 0;
};

// Runs console command lines against the global input manager, with a world and steering object
// owned by the fixture. Two separate records result: ScriptCalls holds what the scripts were
// asked, and m_world.calls holds the engine calls reported through the shell sink. A test has to
// look at the right one.
class PlayerActions : public testing::Test {
protected:
    void SetUp() override {
        // The input manager is shared by all tests in the process, so actions held by an earlier
        // test must be dropped before this one starts.
        InputTestSupport::ResetGlobalInput();
        m_previousWorld = g_world;
        g_world = &m_gameWorld;
        SetInputDispatchSteering(&m_steering);
        SetShellCallSink(&RecordPlayerTrace, &m_world);
    }
    void TearDown() override {
        // The sink, the steering and g_world point at members of this fixture, so they are
        // detached here, before those members are destroyed.
        SetShellCallSink(nullptr, nullptr);
        SetInputDispatchSteering(nullptr);
        g_world = m_previousWorld;
        GetInputManager().m_playerAgentId = 0;
        GetSystem().m_pauseFlags = 0;
    }
    // The line may hold several commands separated by semicolons, which run in order.
    bool Run(const char* line) { return CCommands::ExecuteString(line); }
    bool Held(int action) const { return GetInputManager().IsActionHeld(action); }

    // The player calls the scripts saw since the last look.
    std::vector<std::string> ScriptCalls() { return TestScriptWorld::TakeCalls(); }

    TestScriptWorld m_scripts;
    ScriptWorld m_world;
    CInputDispatchSteering m_steering;
    CWorld m_gameWorld;
    CWorld* m_previousWorld = nullptr;
};

TEST_F(PlayerActions, TheCommandsRegisterInTheirOrder) {
    EXPECT_STREQ(GetPlayerActionCommandName(0), "+move_forward");
    EXPECT_STREQ(GetPlayerActionCommandName(26), "+temp_use_upgrade");
    EXPECT_STREQ(GetPlayerActionCommandName(34), "toggle_weapon");
    // Index 34 is the last command. Asking one past it gives null instead of reading beyond the
    // table.
    EXPECT_EQ(GetPlayerActionCommandName(35), nullptr);
    for (int i = 0; i < kPlayerActionCommandCount; ++i) {
        const auto* entry = CCommands::GetRegistry().FindValue(GetPlayerActionCommandName(i));
        ASSERT_NE(entry, nullptr);
        // The commands share one handler, so it has to tell them apart by the command it is given
        // and not by which function was registered.
        EXPECT_EQ(entry->handler, &HandlePlayerActionCommand);
    }
}

TEST_F(PlayerActions, HoldAndReleaseSetTheActionsByIndex) {
    // The indices are written as plain numbers on purpose of the check: reordering the action
    // enumeration would make these pairs fail.
    const struct {
        const char* name;
        int action;
    } pairs[] = {{"move_up", 0},      {"move_down", 1}, {"move_left", 2},   {"move_right", 3},
                 {"move_forward", 4}, {"move_back", 5}, {"rotate_left", 6}, {"rotate_right", 7},
                 {"look_up", 8},      {"look_down", 9}, {"sprint", 14}};
    for (const auto& pair : pairs) {
        EXPECT_TRUE(Run(("+" + std::string(pair.name)).c_str()));
        // Looks at every action, not just the expected one, so a command that also sets a
        // neighbouring action is caught.
        for (int i = 0; i < ACTION_COUNT; ++i) {
            EXPECT_EQ(Held(i), i == pair.action) << pair.name << " " << i;
        }
        EXPECT_TRUE(Run(("-" + std::string(pair.name)).c_str()));
        EXPECT_FALSE(Held(pair.action));
    }
    // Movement, looking and sprinting are decided without the scripts, unlike jumping and
    // attacking.
    EXPECT_TRUE(ScriptCalls().empty());
}

TEST_F(PlayerActions, PausesHoldBackPressesButReleasesOfHeldActionsGetThrough) {
    Run("+move_forward; +attack");
    // Throws away the PCFire call of the attack above, so that the later checks see only what
    // happens during the pause.
    ScriptCalls();

    GetSystem().m_pauseFlags = 0x0002;  // the debug pause does not count
    Run("+move_left");
    EXPECT_TRUE(Held(ACTION_MOVE_LEFT));
    Run("-move_left");

    GetSystem().m_pauseFlags = 0x0001;
    // The pause is tested before the scripts are consulted: not even AllowJump or
    // AllowChangeWeapon is asked, which is why the record stays empty.
    Run("+move_back; +jump; +attack2; weapon_mode 3; toggle_weapon");
    EXPECT_FALSE(Held(ACTION_MOVE_BACK));
    EXPECT_FALSE(Held(ACTION_ATTACK2));
    EXPECT_TRUE(ScriptCalls().empty());
    // The press of attack2 was refused during the pause, so its release finds nothing held and
    // sends no PCFireStop 2.
    Run("-move_forward; -attack; -attack2");
    EXPECT_FALSE(Held(ACTION_MOVE_FORWARD));
    EXPECT_FALSE(Held(ACTION_ATTACK));
    // Only the held attack is stopped.
    EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"qm_User.PCFireStop 1"}));
    GetSystem().m_pauseFlags = 0;

    CInputManager& input = GetInputManager();
    // Two further gates, tried one at a time: a hold counter that is not 0, and the blocked
    // player. Either refuses the press but lets the release through.
    for (int gate = 0; gate < 2; ++gate) {
        input.m_inputHoldCounter = gate == 0 ? 2 : 0;
        input.m_playerBlocked = gate == 1;
        Run("+move_right");
        EXPECT_FALSE(Held(ACTION_MOVE_RIGHT));
        // Sets the action behind the gate's back, since the command itself would be refused, to
        // show that the release still works.
        input.SetActionHeld(ACTION_MOVE_RIGHT, true);
        Run("-move_right");
        EXPECT_FALSE(Held(ACTION_MOVE_RIGHT));
    }
}

TEST_F(PlayerActions, JumpAndAttackAskTheScripts) {
    Run("+jump");
    // No answer has been set for AllowJump yet, so the script returns null, which counts as a
    // refusal just like 0.
    EXPECT_FALSE(Held(ACTION_JUMP));  // a null result refuses
    TestScriptWorld::Answer("AllowJump", "0");
    Run("+jump; -jump");
    EXPECT_FALSE(Held(ACTION_JUMP));
    TestScriptWorld::Answer("AllowJump", "1");
    Run("+jump");
    EXPECT_TRUE(Held(ACTION_JUMP));
    Run("-jump");
    EXPECT_FALSE(Held(ACTION_JUMP));

    // Drops the AllowJump questions. The attacks that follow must show no question before PCFire:
    // they tell the scripts to fire and do not ask for leave.
    ScriptCalls();
    Run("+attack");
    EXPECT_TRUE(Held(ACTION_ATTACK));
    Run("-attack; +attack2");
    EXPECT_TRUE(Held(ACTION_ATTACK2));
    Run("-attack2");
    EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"qm_User.PCFire 1", "qm_User.PCFireStop 1", "qm_User.PCFire 2",
                                                       "qm_User.PCFireStop 2"}));
}

TEST_F(PlayerActions, WeaponCommands) {
    // Calls the command directly because Run gives back only success or failure, and the usage
    // text is in the result value.
    TCommandWords words;
    words.Add("weapon_mode");
    TConstKeyPair<String, String> result;
    EXPECT_FALSE(CCommands::Call(words, result));
    EXPECT_STREQ(result.value.c_str(), "Usage: weapon_mode <mode>");
    words[0] = "select_weapon";
    EXPECT_FALSE(CCommands::Call(words, result));
    EXPECT_STREQ(result.value.c_str(), "Usage: select_weapon <weapon>");

    Run("weapon_mode 3");  // refused: AllowChangeWeapon gives null
    // Exactly one question is recorded, the one from the line above. The two usage errors were
    // therefore found before the scripts were asked.
    EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"qm_User.AllowChangeWeapon"}));

    TestScriptWorld::Answer("AllowChangeWeapon", "1");
    // A word that is not a number counts as 0. The next and previous commands pass 100 and -1 in
    // place of a mode, and their flag is true only for the argument 1: both 2 and a missing
    // argument give false.
    const struct {
        const char* line;
        const char* call;
    } cases[] = {
        {"weapon_mode 3", "qm_User.PCSelectWeaponMode 3"},
        {"weapon_mode x", "qm_User.PCSelectWeaponMode 0"},
        {"weapon_mode_next 1", "qm_User.PCSelectWeaponMode 100 true"},
        {"weapon_mode_next 2", "qm_User.PCSelectWeaponMode 100 false"},
        {"weapon_mode_next", "qm_User.PCSelectWeaponMode 100 false"},
        {"weapon_mode_prev 1", "qm_User.PCSelectWeaponMode -1 true"},
        {"select_weapon 4", "qm_User.PCSelectWeapon 4"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run(c.line)) << c.line;
        EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"qm_User.AllowChangeWeapon", c.call})) << c.line;
    }

    // W1 in either case leads to weapon 2, and each of the other answers tried, even a number or
    // null, leads to weapon 1. The quotes are part of the answer and make it a script string.
    const struct {
        const char* slot;
        const char* call;
    } toggles[] = {
        {"\"W1\"", "q_World.qm_User.PCSelectWeapon 2"}, {"\"w1\"", "q_World.qm_User.PCSelectWeapon 2"},
        {"\"W2\"", "q_World.qm_User.PCSelectWeapon 1"}, {"1", "q_World.qm_User.PCSelectWeapon 1"},
        {"null", "q_World.qm_User.PCSelectWeapon 1"},
    };
    for (const auto& toggle : toggles) {
        TestScriptWorld::Answer("GetWeaponSlot", toggle.slot);
        // The order matters: permission first, then the current slot, then the selection. These
        // calls go through q_World, unlike those of the other weapon commands.
        Run("toggle_weapon");
        EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"q_World.qm_User.AllowChangeWeapon",
                                                           "q_World.qm_User.GetWeaponSlot", toggle.call}));
    }
}

TEST_F(PlayerActions, UpgradeEventsGoToThePlayerAgent) {
    Run("+temp_use_upgrade");  // agent id 0 is not in the world: nothing happens
    EXPECT_TRUE(ScriptCalls().empty());
    CAgent agent;
    agent.id = 7;
    // The command finds its target by looking up m_playerAgentId in g_world, so the agent must be
    // registered and the id set before an event can arrive.
    m_gameWorld.RegisterAgent(&agent);
    GetInputManager().m_playerAgentId = 7;
    // Pressing sends event 24 and releasing sends 25, both to agent 7.
    Run("+temp_use_upgrade; -temp_use_upgrade");
    EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"AgentEvent 7 24 1", "AgentEvent 7 25 1"}));
}

TEST_F(PlayerActions, DiagonalMovementHasLengthOne) {
    CInputManager input;
    input.SetActionHeld(ACTION_MOVE_FORWARD, true);
    input.SetActionHeld(ACTION_MOVE_RIGHT, true);
    input.UpdateMovementVector();
    // Forward is -z and right is +x, so the sum (1, 0, -1) has length sqrt(2) and each part is
    // divided by it.
    const float half = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(input.m_movement.x, half);
    EXPECT_FLOAT_EQ(input.m_movement.y, 0.0f);
    EXPECT_FLOAT_EQ(input.m_movement.z, -half);

    // Forward and back now cancel to z = 0 and up alone gives y = 1. The vector is rebuilt from
    // the held actions, so nothing of the earlier diagonal remains.
    input.SetActionHeld(ACTION_MOVE_RIGHT, false);
    input.SetActionHeld(ACTION_MOVE_BACK, true);
    input.SetActionHeld(ACTION_MOVE_UP, true);
    input.UpdateMovementVector();
    EXPECT_FLOAT_EQ(input.m_movement.y, 1.0f);
    EXPECT_FLOAT_EQ(input.m_movement.z, 0.0f);
}

TEST_F(PlayerActions, ChoosingBlockingAndClearingThePlayerAgent) {
    CInputManager input;
    RecordingBehavior oldBehavior;
    RecordingBehavior newBehavior;
    CAgent oldAgent;
    oldAgent.id = 3;
    oldAgent.movement = &oldBehavior;
    CEntity entity;
    // Only the old agent gets an entity, so each SetVisible recorded below must concern that
    // agent.
    oldAgent.entity = &entity;
    CAgent newAgent;
    newAgent.id = 9;
    newAgent.movement = &newBehavior;
    m_gameWorld.RegisterAgent(&oldAgent);
    m_gameWorld.RegisterAgent(&newAgent);

    EXPECT_EQ(input.FindPlayerAgent(), nullptr);  // id 0 is looked up and not found
    input.SetPlayerAgent(&oldAgent);
    EXPECT_EQ(input.m_playerAgentId, 3);
    // Taking control applies the input at once, without waiting for a later update.
    EXPECT_EQ(oldBehavior.applied.size(), 1u);

    // A movement other than zero, so that its reset on changing the agent can be seen.
    input.m_movement = {1.0f, 0.0f, 0.0f};
    m_world.calls.clear();
    // Changing over idles the old behaviour, makes the old entity visible and zeroes the movement,
    // so the new agent does not inherit a held direction.
    input.SetPlayerAgent(&newAgent);
    EXPECT_EQ(input.m_playerAgentId, 9);
    EXPECT_EQ(input.m_movement.x, 0.0f);
    EXPECT_EQ(oldBehavior.cleared, 1);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"CEntity::SetVisible true"}));
    EXPECT_EQ(input.FindPlayerAgent(), &newAgent);

    input.SetPlayerBlocked(true);
    EXPECT_TRUE(input.m_playerBlocked);
    EXPECT_EQ(newBehavior.pendingFreezeFlags, 1) << "no body yet: the pin waits for it";
    input.SetPlayerBlocked(false);
    EXPECT_EQ(newBehavior.pendingFreezeFlags, 0);

    input.SetActionHeld(ACTION_SPRINT, true);
    input.m_movement = {0.0f, 0.0f, -1.0f};
    // Clearing releases the held actions, zeroes the movement and idles the current agent. The
    // count of 1 below also shows that blocking and unblocking did not idle it.
    input.ClearPlayerInput();
    EXPECT_FALSE(input.IsActionHeld(ACTION_SPRINT));
    EXPECT_EQ(input.m_movement.z, 0.0f);
    EXPECT_EQ(newBehavior.cleared, 1);

    // Giving up control leaves no agent and shows the old one again.
    m_world.calls.clear();
    input.SetPlayerAgent(&oldAgent);
    // The id becomes -1 and not 0. Leaving the new agent for the old one showed nothing, as it has
    // no entity, so the single SetVisible comes from this call.
    input.SetPlayerAgent(nullptr);
    EXPECT_EQ(input.m_playerAgentId, -1);
    EXPECT_EQ(input.FindPlayerAgent(), nullptr);
    EXPECT_EQ(m_world.calls, (std::vector<std::string>{"CEntity::SetVisible true"}));
    input.SetPlayerAgent(nullptr);  // no agent: nothing to show
    EXPECT_EQ(m_world.calls.size(), 1u);
    oldAgent.entity = nullptr;  // the test's own entity: not the agent's to remove from the world
}

TEST_F(PlayerActions, BlockingThePlayerPinsItsBody) {
    CInputManager input;
    CAgent agent(11, BEHAVIOR_PLAYER_CREATURE);
    m_gameWorld.RegisterAgent(&agent);
    // Creates the body, so blocking can act on it directly instead of leaving a pending flag as
    // for a behaviour without one.
    agent.movement->AttachPhysic(&m_gameWorld);
    CCreatureMoveBehavior* player = AsCreature(agent.movement);
    ASSERT_NE(player->body, nullptr);
    input.m_playerAgentId = 11;
    input.SetPlayerBlocked(true);
    // The body already has 24 set. Blocking adds bit 1, giving 25, and unblocking must clear that
    // bit alone.
    EXPECT_EQ(player->body->freezeFlags, 24 | 1);
    input.SetPlayerBlocked(false);
    EXPECT_EQ(player->body->freezeFlags, 24) << "only the shell's pin goes";
    // The agent is local to this test while the world belongs to the fixture, so the body and the
    // registration are undone while both still exist.
    agent.movement->DetachPhysic(&m_gameWorld);
    m_gameWorld.UnregisterAgent(&agent);
}

}  // namespace

// The player's landing reaches the user object of the registered world; without a world nothing is called.
TEST_F(PlayerActions, LandingCallsTheUsersOnLand) {
    SPhysicsServices& services = GetPhysicsServices();
    // The service table is global. A full copy is put back at the end, so the functions installed
    // here do not reach other tests.
    const SPhysicsServices saved = services;
    InstallShellPhysicsServices();
    services.userOnLand(2.5f);
    EXPECT_EQ(ScriptCalls(), std::vector<std::string>{"qm_User.OnLand 2.5"});
    // Registers an empty object, which is how having no world is expressed here. The landing must
    // then do nothing.
    SetRegisteredWorld(ScriptObject());
    services.userOnLand(3.0f);
    EXPECT_TRUE(ScriptCalls().empty());
    services = saved;
}
