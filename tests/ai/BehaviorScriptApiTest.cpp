// The script classes of the behaviours and the steering agent: their rows against the check data, dispatch by
// the instance's own class, the virtual operations answering for the behaviour's kind, and handles that go
// with the behaviour.
#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "NPCFixture.h"
#include "ai/BehaviorScriptApi.h"
#include "script/bind/ScriptResults.h"
#include "script/bind/ScriptValueClasses.h"

namespace BehaviorScriptApiTestLocal {

using ScriptApiTestSupport::Root;

// Drives the behaviours through their script classes and checks the effect on the native objects.
// Expose puts a native object into the script root under a chosen class, Text runs a snippet and
// brings its string back through the global _text, and ErrorOf and Vec are built on Text. The
// script host starts after the agents' fixture and is destroyed after it, so behaviours that hold
// script functions can let go of them while the machine still exists.
class BehaviorScriptTest : public NPCTest {
protected:
    void SetUp() override {
        NPCTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        NPCTest::TearDown();
        DestroyScriptHost();
    }
    // The global `name` := a script instance of T's class for the object, as the engine pushes it.
    template <class T>
    static void Expose(const char* name, T* object) {
        // T, not the object's real type, picks the script class, so one behaviour can be exposed
        // under several. The ScriptObject takes its own hold on the instance before the pop
        // removes it from the stack.
        HSCRIPTVM v = g_pScriptVM;
        using Result = ScriptBind::TScriptResult<T*, 0>;
        ASSERT_EQ(Result::Push(v, object, nullptr), 1);
        const ScriptObject instance(v->Top());
        sc_pop(v, 1);
        Root().SetObjectByName(name, instance);
    }
    // The body becomes a function whose return value lands in _text. It has to return a string
    // itself, so numbers and bools are joined to one or formatted by the caller.
    static std::string Text(const std::string& body) {
        EXPECT_TRUE(ScriptApiTestSupport::Run("_text <- (function() { " + body + " })()", "behaviors.nut")) << body;
        const ScriptObject value = Root().GetValueByName("_text");
        return value.IsString() ? value.String()->Text() : std::string("<not a string>");
    }
    // The script error of a statement, "<none>" when it succeeds.
    static std::string ErrorOf(const std::string& call) {
        // The call may be several statements. The first that throws ends the rest, and its message
        // is returned.
        return Text("try { " + call +
                    "; } catch (e) { return typeof e == \"string\" ? e : \"<not a string>\" } "
                    "return \"<none>\"");
    }
    // The expression is evaluated once into a local and then read field by field, so a call in it
    // runs a single time.
    static std::string Vec(const std::string& expression) {
        return Text("local v = " + expression + "; return format(\"%.2f %.2f %.2f\", v.X, v.Y, v.Z)");
    }
};

}  // namespace BehaviorScriptApiTestLocal
using namespace BehaviorScriptApiTestLocal;

TEST_F(BehaviorScriptTest, CompleteClassesFollowTheCheckData) {
    // The rows are gathered once and checked for the six classes in turn.
    const ScriptApiTestSupport::CRowSink sink = ScriptApiTestSupport::TableRows();
    for (const char* name :
         {"CBehavior", "CBehaviorCreature", "CBehaviorFlyer", "CSteeringAgent", "CBehaviorCustom", "CAgent"})
        ScriptApiTestSupport::ExpectClassComplete(sink, name);
}

TEST_F(BehaviorScriptTest, EachClassAnswersOnlyItsOwnRegistrationsAndTheBehaviourKindAnswers) {
    CNPCMoveBehavior* npc = MakeNPC(7, Vec3{1.0f, 2.0f, 0.0f});
    CCustomMoveBehavior* custom = static_cast<CCustomMoveBehavior*>(Make(8, BEHAVIOR_CUSTOM)->movement);
    CFlyerMovementBehavior* flyer = static_cast<CFlyerMovementBehavior*>(Make(9, BEHAVIOR_FLYER)->movement);
    // The same NPC goes in twice, as the base class and as the creature class, to show that both
    // reach one object.
    Expose<CMovementBehavior>("base", npc);
    Expose<CCreatureMoveBehavior>("creature", npc);
    Expose<CCustomMoveBehavior>("custom", custom);
    Expose<CFlyerMovementBehavior>("flyer", flyer);

    // The same virtual operation through either class: the NPC's lock answers.
    EXPECT_EQ(ErrorOf("base.LockOrientationToPosition(4, 5, 6)"), "<none>");
    // The lock was set through the base instance and is read back through the creature one.
    EXPECT_EQ(Vec("creature.GetLockedTarget()"), "4.00 5.00 6.00");
    EXPECT_EQ(Text("return base.IsOrientationLocked() + \",\" + creature.IsOrientationLocked()"), "true,true");
    EXPECT_EQ(Vec("base.GetVelocity()"), "0.00 0.00 0.00");
    EXPECT_EQ(Vec("flyer.GetVelocity()"), "0.00 0.00 0.00");

    // A base-class registration does not serve a subclass instance that did not register it again.
    EXPECT_EQ(ErrorOf("custom.GetVelocity()"), "Invalid Instance Type");
    EXPECT_EQ(ErrorOf("flyer.GetSteeringAgent()"), "Invalid Instance Type");
    // IsNull follows the class chain.
    EXPECT_EQ(Text("return CBehavior.IsNull(creature) + \",\" + CBehaviorCreature.IsNull(flyer) + \",\" + "
                   "CBehavior.IsNull(null)"),
              "false,false,true");
}

TEST_F(BehaviorScriptTest, OrientationLocksOntoAnAgentByIdAndUnknownIdsChangeNothing) {
    CNPCMoveBehavior* npc = MakeNPC(7, Vec3{0.0f, 0.0f, 0.0f});
    Make(12, BEHAVIOR_CREATURE, Vec3{3.0f, 0.0f, 0.0f});
    Expose<CCreatureMoveBehavior>("creature", npc);
    // An unknown id is no script error; the call just leaves the lock as it was.
    EXPECT_EQ(ErrorOf("creature.LockOrientationToObject(99)"), "<none>");
    EXPECT_FALSE(npc->lock.locked);
    // The float is cut to 12, which is a live agent. Rounding would give 13, which no agent has,
    // and the lock would stay off.
    EXPECT_EQ(ErrorOf("creature.LockOrientationToObject(12.7)"), "<none>");
    EXPECT_TRUE(npc->lock.locked);
    EXPECT_EQ(ErrorOf("creature.UnlockOrientation()"), "<none>");
    EXPECT_FALSE(npc->lock.locked);
}

TEST_F(BehaviorScriptTest, CreatureSettersAndReadingsReachTheBehaviour) {
    CNPCMoveBehavior* npc = MakeNPC(7, Vec3{0.0f, 0.0f, 0.0f});
    Expose<CCreatureMoveBehavior>("creature", npc);
    // The two arguments of SetVisibilityRange differ so that a swap would show: 30 is the sight
    // range and 12 the hearing range.
    EXPECT_EQ(ErrorOf("creature.SetVisibilityRange(30, 12); creature.SetVisibilityMask(5); "
                      "creature.SetVisibilityObserveMask(6); creature.SetTurningRate(2.5); creature.SetAimPitch(0.25)"),
              "<none>");
    EXPECT_EQ(Text("return format(\"%.1f\", creature.GetVisibilityRange())"), "30.0");
    EXPECT_EQ(npc->visibility.hearingRange, 12.0f);
    EXPECT_EQ(npc->visibility.visibilityMask, 5u);
    EXPECT_EQ(npc->visibility.observeMask, 6u);
    EXPECT_EQ(npc->steering.constants[TURNING_RATE], 2.5f);
    EXPECT_EQ(npc->aimPitch, 0.25f);
    // Script integers are signed, so the flags are cast to int32_t before the texts are compared.
    EXPECT_EQ(Text("return \"\" + creature.GetCollisionTestDefaultFlags()"),
              std::to_string(int32_t(npc->steering.meshFlags)));

    // Wrong arguments fail with the binder's text and call nothing.
    EXPECT_EQ(ErrorOf("creature.EnableLookAt(1, 2, 0.5)"), "wrong argument type, expected 'string' got '2'");
    EXPECT_EQ(ErrorOf("creature.SetVisibilityRange(1)"), "wrong number of parameters");
    EXPECT_EQ(ErrorOf("creature.ApplyForce(null, true, 0)"), "the object is not a class instance");
    // Still 12 from the valid call above, so the rejected call with one argument changed nothing.
    EXPECT_EQ(npc->visibility.hearingRange, 12.0f);
}

TEST_F(BehaviorScriptTest, SteeringAgentRowsReachTheNPCsSteeringAndGoWithIt) {
    CAgent* agent = Make(7, BEHAVIOR_CREATURE);
    CNPCMoveBehavior* npc = AsNPC(agent->movement);
    Expose<CCreatureMoveBehavior>("creature", npc);
    // Kept in a script global so that the handle outlives the agent and can be tested after it is
    // gone.
    ASSERT_EQ(ErrorOf("steering <- creature.GetSteeringAgent()"), "<none>");
    EXPECT_EQ(Text("return \"\" + CSteeringAgent.IsNull(steering)"), "false");

    // A velocity other than zero, so that ResetMovement has something visible to clear.
    npc->steering.velocity = Vec2{1.0f, 2.0f};
    // Index 12 is BLENDED_TURNS_MIN_ANGLE, as the check below reads it. The indices 13 and -1 must
    // pass without raising a script error.
    EXPECT_EQ(ErrorOf("steering.SetConstant(12, 0.75); steering.SetConstant(13, 9); steering.SetConstant(-1, 9); "
                      "steering.SetPathWeight(3); steering.ResetMovement(); steering.AllowSidesteps(); "
                      "steering.DontUseAnimturnOnMove()"),
              "<none>");
    EXPECT_EQ(npc->steering.constants[BLENDED_TURNS_MIN_ANGLE], 0.75f);
    EXPECT_EQ(npc->steering.weight, 3.0f);
    EXPECT_EQ(npc->steering.velocity.x, 0.0f);
    EXPECT_EQ(npc->steering.velocity.y, 0.0f);
    // Masked to the two flags set here, so the others the NPC may have don't matter.
    EXPECT_EQ(npc->steering.steeringFlags & (STEERING_SIDESTEPS | STEERING_NO_ANIMTURN_ON_MOVE),
              uint32_t(STEERING_SIDESTEPS | STEERING_NO_ANIMTURN_ON_MOVE));
    // Without navigation nothing is reachable.
    EXPECT_EQ(Text("return format(\"%.1f\", steering.CheckTargetReachable(5, 0, 0, 1))"), "-1.0");

    // Deletes the agent with its behaviour while the script still holds both handles. They must
    // then answer as null, and a call through one must fail with an error instead of reaching
    // freed memory.
    Destroy(agent);
    EXPECT_EQ(Text("return CSteeringAgent.IsNull(steering) + \",\" + CBehavior.IsNull(creature)"), "true,true");
    EXPECT_EQ(ErrorOf("steering.ResetMovement()"), "the native object is null or deleted");
}

TEST_F(BehaviorScriptTest, SetCustomFunctionReplacesTheFunctionTheUpdateCalls) {
    CCustomMoveBehavior* custom = static_cast<CCustomMoveBehavior*>(Make(4, BEHAVIOR_CUSTOM)->movement);
    Expose<CCustomMoveBehavior>("custom", custom);
    // Each function logs its name and the id it is given, so the log shows which one an Update
    // called, and for whom.
    ASSERT_TRUE(ScriptApiTestSupport::Run(R"(
        log <- ""
        function First(id, dt) { ::log += "first" + id + ";" }
        function Second(id, dt) { ::log += "second" + id + ";" }
        CBehaviorCustom.SetCustomFunction(custom, First, true)
    )"));
    // The third argument of SetCustomFunction sets the water test.
    EXPECT_TRUE(custom->waterTest);
    const ScriptObject first = Root().GetValueByName("First");
    // Read after the behaviour took its reference. The local first holds one as well, in both
    // readings, so the drop of exactly one is the behaviour's.
    const uint32_t held = first.RefCounted()->m_uRef;
    custom->Update();
    // Called through the instance this time, which still has to be passed as the first argument,
    // just as in the call through the class.
    ASSERT_TRUE(ScriptApiTestSupport::Run("custom.SetCustomFunction(custom, Second, false)"));
    EXPECT_EQ(first.RefCounted()->m_uRef, held - 1) << "the replaced function is let go";
    EXPECT_FALSE(custom->waterTest);
    custom->Update();
    EXPECT_STREQ(Root().GetValueByName("log").String()->Text(), "first4;second4;");

    EXPECT_EQ(ErrorOf("custom.MoveTo(1, 2, 3)"), "<none>");
    // The agent is at the new place at once, with no Update or Step in between.
    EXPECT_EQ(custom->agent->position.x, 1.0f);
    EXPECT_EQ(custom->agent->position.z, 3.0f);
    EXPECT_EQ(ErrorOf("custom.SetUpdateable(false)"), "<none>");
    EXPECT_FALSE(custom->IsUpdateable());
    EXPECT_EQ(ErrorOf("CBehaviorCustom.SetCustomFunction(null, First, true)"), "the object is not a class instance");
    // An integer isn't taken for a bool, so 1 is refused where true is expected.
    EXPECT_EQ(ErrorOf("CBehaviorCustom.SetCustomFunction(custom, First, 1)"),
              "wrong argument type, expected 'bool' got '1'");
    EXPECT_STREQ(Root().GetValueByName("log").String()->Text(), "first4;second4;");
    // An empty object clears the function, so the behaviour no longer holds Second when the test
    // ends.
    custom->SetCustomFunction(ScriptObject(), false);
}

TEST_F(BehaviorScriptTest, FlyerRowsReachTheFlyerAndReadTheirArgumentsInOrder) {
    CFlyerMovementBehavior* flyer = static_cast<CFlyerMovementBehavior*>(Make(9, BEHAVIOR_FLYER)->movement);
    Expose<CFlyerMovementBehavior>("flyer", flyer);
    ASSERT_TRUE(ScriptApiTestSupport::Run("function Control(id) { return null }"));
    // The two speeds differ, so the check below shows that the first argument is the one stored as
    // movementSpeed.
    EXPECT_EQ(ErrorOf("flyer.SetManeuverability(0.5); flyer.OverrideMaxPitch(0.25); flyer.SetSpeedMultiplier(2); "
                      "flyer.SetMovementSpeed(6, 3)"),
              "<none>");
    EXPECT_EQ(flyer->flight.maneuverability, 0.5f);
    EXPECT_EQ(flyer->flight.maxPitch, 0.25f);
    EXPECT_EQ(flyer->flight.speedMultiplier, 2.0f);
    EXPECT_EQ(flyer->movementSpeed, 6.0f);
    // With no animation path being followed, the progress reads as finished.
    EXPECT_EQ(Text("return format(\"%.1f\", flyer.GetFollowAnimpathProgress())"), "1.0");
    EXPECT_EQ(Text("return \"\" + CTriggerZone.IsNull(flyer.GetCurrentZone())"), "true") << "no zone yet";

    EXPECT_EQ(ErrorOf("flyer.AssignTask_ScriptControl(Control)"), "<none>");
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_SCRIPT_CONTROL);
    EXPECT_FALSE(flyer->scriptFunction.IsNull());
    // The tenth argument of FollowAnimpath is a bool: an integer there fails before anything is called.
    EXPECT_EQ(ErrorOf("flyer.AssignTask_FollowAnimpath(0, 0, 0, 1, 0, 0, 0, 3, 1, 0.5)"),
              "wrong argument type, expected 'bool' got '1'");
    // The rejected call came to nothing, so the script control task is still the assigned one.
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_SCRIPT_CONTROL);
    // A new task replaces the old one, and the script function held for it must be released too.
    EXPECT_EQ(ErrorOf("flyer.AssignTask_Idle(2, 3)"), "<none>");
    EXPECT_EQ(flyer->assignedTask, FLYER_TASK_IDLE);
    EXPECT_TRUE(flyer->scriptFunction.IsNull()) << "the control function goes with its task";
}
