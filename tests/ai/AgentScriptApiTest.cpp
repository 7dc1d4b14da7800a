// CAgent's script statics: lookups and fast transforms by id, the player agent, the tasks' results and their
// null agents, and the navigation occluders.
#include <cmath>
#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "NPCFixture.h"
#include "core/TransformHierarchy.h"
#include "script/bind/ScriptResults.h"
#include "world/World.h"
#include "world/script/ScriptAgent.h"

namespace AgentScriptApiTestLocal {

using ScriptApiTestSupport::Root;

// Script helpers shared by both fixtures.
struct ScriptText {
    // The body runs as an immediately called script function, whose return value lands in the root
    // slot _text and is read back from there. A script that fails to run is reported with EXPECT,
    // because gtest's ASSERT macros cannot be used in a function that returns a value; the report
    // includes the body.
    static std::string Text(const std::string& body) {
        EXPECT_TRUE(ScriptApiTestSupport::Run("_text <- (function() { " + body + " })()", "agents.nut")) << body;
        const ScriptObject value = Root().GetValueByName("_text");
        return value.IsString() ? value.String()->Text() : std::string("<not a string>");
    }
    static std::string ErrorOf(const std::string& call) {
        return Text("try { " + call +
                    "; } catch (e) { return typeof e == \"string\" ? e : \"<not a string>\" } "
                    "return \"<none>\"");
    }
    // Makes a native object reachable from test scripts under a root name, wrapped through the
    // same result type the bindings use. The ASSERT leaves only this helper, not the calling test.
    template <class T>
    static void Expose(const char* name, T* object) {
        HSCRIPTVM v = g_pScriptVM;
        using Result = ScriptBind::TScriptResult<T*, 0>;
        ASSERT_EQ(Result::Push(v, object, nullptr), 1);
        // The instance is taken into a ScriptObject before the pop, which leaves the VM stack as
        // deep as it was before the push.
        const ScriptObject instance(v->Top());
        sc_pop(v, 1);
        Root().SetObjectByName(name, instance);
    }
};

// A world with one static agent (id 5) in its agent map.
class AgentStaticsTest : public ::testing::Test, public ScriptText {
protected:
    // Each test gets its own script host and world. The globals g_world and g_worldHierarchy must
    // point at this world, since the scripts name agents by id alone and pass no world.
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        m_previous = g_world;
        m_world = new CWorld();
        g_world = m_world;
        g_worldHierarchy = &m_world->m_hierarchy;
        m_agent = new CAgent(5, BEHAVIOR_STATIC);
        m_agent->position = Vec3{1.0f, 2.0f, 3.0f};
        // A unit quaternion (4 x 0.25 = 1) with four equal components, so reading it back does not
        // depend on component order.
        m_agent->rotation = Vec4{0.5f, 0.5f, 0.5f, 0.5f};
        m_world->RegisterAgent(m_agent);
        m_savedPlayerHook = AgentScript::g_pfnSetPlayerAgent;
    }
    // The agent leaves the world's map before it is deleted, and both go before the script host.
    // The hook is put back first, so a test that replaced it cannot affect the next one.
    void TearDown() override {
        AgentScript::g_pfnSetPlayerAgent = m_savedPlayerHook;
        m_world->UnregisterAgent(m_agent);
        delete m_agent;
        delete m_world;
        g_world = m_previous;
        g_worldHierarchy = nullptr;
        DestroyScriptHost();
    }
    // Static because the hook is a plain function pointer: a lambda that converts to one cannot
    // capture the fixture.
    static CAgent* s_player;

    CWorld* m_world = nullptr;
    CWorld* m_previous = nullptr;
    CAgent* m_agent = nullptr;
    void (*m_savedPlayerHook)(CAgent*) = nullptr;
};
CAgent* AgentStaticsTest::s_player = nullptr;

}  // namespace AgentScriptApiTestLocal
using namespace AgentScriptApiTestLocal;

TEST_F(AgentStaticsTest, FastTransformsWriteIntoTheGivenValueOnlyForAKnownId) {
    // Id 6 is not in the world, so the sevens the vector started with must survive untouched.
    EXPECT_EQ(Text("local v = CPPVec(7, 7, 7); CAgent.GetPositionFast(6, v); return format(\"%.1f %.1f %.1f\", v.X, "
                   "v.Y, v.Z)"),
              "7.0 7.0 7.0");
    EXPECT_EQ(Text("local v = CPPVec(7, 7, 7); CAgent.GetPositionFast(5, v); return format(\"%.1f %.1f %.1f\", v.X, "
                   "v.Y, v.Z)"),
              "1.0 2.0 3.0");
    // A table gets the same slots.
    EXPECT_EQ(Text("local t = {}; CAgent.GetPositionFast(5, t); return format(\"%.1f %.1f %.1f\", t.X, t.Y, t.Z)"),
              "1.0 2.0 3.0");
    // The second call, with the unknown id 9, must leave the rotation that the call for id 5
    // wrote. A lookup that reset its output on failure would show up here.
    EXPECT_EQ(Text("local q = CPPQuat(); CAgent.GetOrientationFast(5, q); CAgent.GetOrientationFast(9, q); "
                   "return format(\"%.1f %.1f %.1f %.1f\", q.W, q.X, q.Y, q.Z)"),
              "0.5 0.5 0.5 0.5");
    // The id is type-checked, not converted: the string "5" is refused although agent 5 exists.
    // The message quotes the value that was passed, not the name of its type.
    EXPECT_EQ(ErrorOf("CAgent.GetPositionFast(\"5\", CPPVec())"), "wrong argument type, expected 'integer' got '5'");
    // A vector given for a rotation takes the components it has.
    EXPECT_EQ(Text("local v = CPPVec(); CAgent.GetOrientationFast(5, v); return format(\"%.1f %.1f %.1f\", v.X, v.Y, "
                   "v.Z)"),
              "0.5 0.5 0.5");
}

TEST_F(AgentStaticsTest, GetByIdFindsTheWorldsAgentAndPlayerControlGoesThroughTheShell) {
    EXPECT_EQ(Text("return CAgent.IsNull(CAgent.GetById(5)) + \",\" + CAgent.IsNull(CAgent.GetById(4)) + \",\" + "
                   "CAgent.IsNull(CAgent.Null())"),
              "false,true,true");
    // The hook stands in for the shell and only notes which agent it was given. TearDown restores
    // the saved one.
    AgentScript::g_pfnSetPlayerAgent = [](CAgent* agent) { s_player = agent; };
    s_player = nullptr;
    EXPECT_EQ(ErrorOf("CAgent.MakePlayerControlable(CAgent.GetById(5), true)"), "<none>");
    EXPECT_EQ(s_player, m_agent);
    // Giving up control reaches the same hook with a null agent, so s_player goes from m_agent
    // back to null.
    EXPECT_EQ(ErrorOf("CAgent.MakePlayerControlable(CAgent.GetById(5), false)"), "<none>");
    EXPECT_EQ(s_player, nullptr);
}

TEST_F(AgentStaticsTest, OccludersNeedAShapeOrAnEntityAndMinusOneRemovesNothing) {
    // This passes all ten arguments, so the -1 comes from the unknown shape name and not from the
    // argument count.
    EXPECT_EQ(Text("return \"\" + CAgent.CreateOccluder(\"no_such_shape\", true, 1, 0, 0, 0, 0, 0, 0, 0)"), "-1");
    EXPECT_EQ(Text("return \"\" + CAgent.CreateOccluderFromBBox(77, true, 1)"), "-1");
    EXPECT_EQ(ErrorOf("CAgent.RemoveOccluder(-1)"), "<none>");
    // Nine arguments, one fewer than the accepted call above: the count is checked before the
    // shape matters.
    EXPECT_EQ(ErrorOf("CAgent.CreateOccluder(\"box\", true, 1, 0, 0, 0, 0, 0, 0)"), "wrong number of parameters");
}

// Runs the task statics against NPCs from the NPC fixture, with a script host added on top. The
// host starts after the NPC fixture is set up.
class AgentTaskTest : public NPCTest, public ScriptText {
protected:
    void SetUp() override {
        NPCTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    // The NPC fixture goes first, while the script host still stands, because an NPC's steering
    // can hold a script function.
    void TearDown() override {
        NPCTest::TearDown();
        DestroyScriptHost();
    }
    // Takes an expression, not a function body as Text does, so the caller writes no return. The
    // value passes through the root slot _value.
    float Float(const std::string& expression) {
        EXPECT_TRUE(ScriptApiTestSupport::Run("_value <- (" + expression + ")", "agents.nut")) << expression;
        return Root().GetValueByName("_value").Float();
    }
};

TEST_F(AgentTaskTest, TaskMoveAnswersZeroTheShortfallOrMinusOne) {
    CNPCMoveBehavior* npc = MakeNPC(1, {-5, 0, 0.6f}, false);
    Expose<CAgent>("npc", npc->agent);
    EXPECT_EQ(Float("CAgent.TaskMove(npc, 5, 0, 0, 0.5, 0, 0)"), -1.0f) << "no navigation: no path";

    // The smallest graph that gives a path: two walkable nodes 10 units apart on the x axis and
    // one link. FinishGraph comes after the last node and link.
    PathLib::CNavGraph& graph = Navigation();
    PathLib::CPathNode* a = graph.AddNode(Vec3{-5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    PathLib::CPathNode* b = graph.AddNode(Vec3{5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE);
    graph.AddLink(a, b, PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    EXPECT_EQ(Float("CAgent.TaskMove(npc, 5, 2, 0, 0.5, 0, 1)"), 0.0f);
    // The last argument of TaskMove, here 1, ends up in the steering's move flags.
    EXPECT_EQ(npc->steering.moveFlags, uint32_t(MOVE_NO_RUN));
    // Correcting the path moves the goal from y = 2 to y = 1 and answers with the same 0 for
    // success.
    EXPECT_EQ(Float("CAgent.TaskCorrectPath(npc, 5, 1, 0)"), 0.0f);

    // An inexact goal off the mesh: how far the adjusted path's end is from it.
    const float shortfall = Float("CAgent.TaskMove(npc, 30, 0, 0, 0, 0, 8)");
    // Without this guard an empty path would make the unsigned Count() - 1 wrap round and index
    // far outside the array.
    ASSERT_GT(npc->steering.path.Count(), 0u);
    const Vec3 end = npc->steering.path[npc->steering.path.Count() - 1];
    // The goal is (30, 0, 0), so the y and z differences are just the end's own coordinates. A
    // path ending at (5, 0, 0), for example, would answer 25.
    EXPECT_FLOAT_EQ(shortfall, std::sqrt((30 - end.x) * (30 - end.x) + end.y * end.y + end.z * end.z));
    // Rules out a match at zero, which would mean the goal had been reached and the shortfall
    // never tested.
    EXPECT_GT(shortfall, 0.0f);
    TakeEvents();
}

TEST_F(AgentTaskTest, TasksSteerOnlyNPCsAndTakeANullAgent) {
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0});
    CAgent* custom = Make(2, BEHAVIOR_CUSTOM);
    Expose<CAgent>("npc", npc->agent);
    Expose<CAgent>("custom", custom);
    // Steer is defined in the root table so that the scripts run afterwards can pass it by name.
    ASSERT_TRUE(
        ScriptApiTestSupport::Run("function Steer() { return { X = 1.0, Y = 0.0, Speed = 1.0, "
                                  "Importance = 0.0 } }"));
    // The one NPC accepts the steering function. The custom agent and the null agent are both
    // answered with false, not with an error.
    EXPECT_EQ(Text("return CAgent.TaskSteer(npc, Steer, 3) + \",\" + CAgent.TaskSteer(custom, Steer, 3) + \",\" + "
                   "CAgent.TaskSteer(null, Steer, 3)"),
              "true,false,false");
    // The flag and the stored function are set together; TaskNoSteer below must clear the flag
    // again.
    EXPECT_TRUE(npc->steering.steeringFlags & STEERING_SCRIPT);
    EXPECT_FALSE(npc->steering.scriptFunction.IsNull());
    EXPECT_EQ(ErrorOf("CAgent.TaskNoSteer(npc)"), "<none>");
    EXPECT_FALSE(npc->steering.steeringFlags & STEERING_SCRIPT);

    // The reason 1 given by the script appears as the STOP_AI bit, and TaskResume with the same
    // reason takes it away.
    EXPECT_EQ(ErrorOf("CAgent.TaskStop(npc, 1)"), "<none>");
    EXPECT_TRUE(npc->stopReasons & STOP_AI);
    EXPECT_EQ(ErrorOf("CAgent.TaskResume(npc, 1)"), "<none>");
    EXPECT_FALSE(npc->stopReasons & STOP_AI);
    EXPECT_EQ(ErrorOf("CAgent.TaskStop(null, 1); CAgent.TaskResume(null, 1); CAgent.TaskIdle(null); "
                      "CAgent.TaskNoSteer(null)"),
              "<none>");
    EXPECT_EQ(Text("return \"\" + CAgent.IsLocationSafe(null, 0, 0, 0)"), "false");
    // Not null-safe: the binder refuses a null agent before anything is called.
    EXPECT_EQ(ErrorOf("CAgent.TaskMove(null, 0, 0, 0, 0, 0, 0)"), "the object is not a class instance");
}

TEST_F(AgentStaticsTest, CreateMakesAnAgentOfEachCodeOutsideTheWorldAndNoneForAnUnknownCode) {
    // One round for each behaviour code. Every round uses agent id 40 again, which is why the
    // agent is deleted at the end of the loop body.
    for (const int32_t code : {3, 5, 8, 16, 32, 96, 129}) {
        const std::string c = std::to_string(code);
        // The agent is kept in the root slot a, not in a local, because the checks below run as
        // separate scripts.
        ASSERT_EQ(ErrorOf("a <- CAgent.Create(40, " + c + ")"), "<none>") << code;
        // A behaviour of the same code, made without an owner, supplies the expected collision
        // flags, so the test holds no table of them per code.
        CMovementBehavior* expected = CMovementBehavior::Create(uint32_t(code), nullptr);
        ASSERT_NE(expected, nullptr);
        const std::string flags = std::to_string(expected->GetDefaultCollisionFlags());
        delete expected;
        // The behaviour's flags; 0x8 only records membership of the proximity list.
        EXPECT_EQ(Text("return format(\"%.1f %.1f %d \", a.GetRadius(), a.GetHeight(), a.GetCollisionFlags() & ~8) + "
                       "CBehavior.IsNull(a.GetBehavior()) + \" \" + CAgent.IsNull(CAgent.GetById(40))"),
                  "0.5 2.0 " + flags + " false true")
            << code;
        EXPECT_EQ(Text("local p = a.GetPosition(); local q = a.GetOrientation(); "
                       "return format(\"%.1f %.1f %.1f %.1f %.1f %.1f %.1f\", p.X, p.Y, p.Z, q.W, q.X, q.Y, q.Z)"),
                  "0.0 0.0 0.0 1.0 0.0 0.0 0.0")
            << code;
        EXPECT_EQ(ErrorOf("CAgent.Delete(a)"), "<none>");
    }
    // 7 is not a behaviour code, so creation yields a null agent instead of raising an error.
    EXPECT_EQ(Text("return \"\" + CAgent.IsNull(CAgent.Create(41, 7))"), "true");
    // Only the fixture's agent 5 is counted: Create alone never puts an agent into the world.
    EXPECT_EQ(m_world->GetAgentCount(), 1u);
}

TEST_F(AgentStaticsTest, AnAgentAddedToTheWorldIsFoundMovedThroughItsPositionAndDeletedOnce) {
    ASSERT_EQ(ErrorOf("a <- CAgent.Create(41, 16); CAgent.Add2World(a, 1, 2, 3)"), "<none>");
    CAgent* agent = m_world->FindAgent(41);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->position.z, 3.0f);
    EXPECT_EQ(Text("return \"\" + (CAgent.GetById(41).GetId() == a.GetId())"), "true");
    // GetPosition refers to the agent's position; GetCenterOfMass is a copy.
    EXPECT_EQ(ErrorOf("p <- a.GetPosition(); p.X = 7.0; local c = a.GetCenterOfMass(); c.Y = 99.0"), "<none>");
    // Writing p.X moved the agent itself, while y kept its 2: the 99 went into the copy that
    // GetCenterOfMass returned.
    EXPECT_EQ(agent->position.x, 7.0f);
    EXPECT_EQ(agent->position.y, 2.0f);
    EXPECT_EQ(ErrorOf("a.SetPosition(4, 5, 6)"), "<none>");
    // p was fetched before SetPosition and still reads the new y, so it refers to live storage and
    // not to a snapshot.
    EXPECT_EQ(Text("return format(\"%.1f\", p.Y)"), "5.0");

    // Fast placement reads vector and quaternion instances as well as tables.
    EXPECT_EQ(Text("local q = CPPQuat(); q.W = 0.0; q.Z = 1.0; return CAgent.SetPositionAndOrientationFast(41, "
                   "CPPVec(8, 9, 10), q) + \",\" + CAgent.SetPositionAndOrientationFast(42, CPPVec(), q)"),
              "true,false");
    EXPECT_EQ(agent->position.x, 8.0f);
    // The script's q.Z arrives at index 3, since the agent stores its rotation as w, x, y, z.
    // Agent 42 does not exist, hence the false above.
    EXPECT_EQ(agent->rotation[3], 1.0f);
    // The dummy mesh is a plain entity in the world that the agent now controls.
    EXPECT_EQ(Text("local e = CAgent.SetDummyMesh(a); return \"\" + (e.GetId() == a.GetEntity().GetId())"), "true");
    ASSERT_NE(agent->entity, nullptr);
    EXPECT_EQ(m_world->GetEntity(agent->entity->GetId()), agent->entity);

    EXPECT_EQ(ErrorOf("CAgent.Delete(a)"), "<none>");
    EXPECT_EQ(m_world->FindAgent(41), nullptr);
    // Deleting the agent also nulls the handle the script still holds in a, not just the lookup by
    // id.
    EXPECT_EQ(Text("return CAgent.IsNull(a) + \",\" + CAgent.IsNull(CAgent.GetById(41))"), "true,true");
    // A second delete is stopped at the null handle with a script error, so the native object is
    // not freed twice.
    EXPECT_EQ(ErrorOf("CAgent.Delete(a)"), "the native object is null or deleted");
    // p pointed into the deleted agent, so reading it must raise an error instead of touching
    // freed memory.
    EXPECT_NE(ErrorOf("local x = p.X"), "<none>");
}

TEST_F(AgentStaticsTest, BehaviourCastsFollowTheKindAndEachClassAnswersItsOwnRows) {
    ASSERT_EQ(ErrorOf("npc <- CAgent.Create(50, 5); flyer <- CAgent.Create(51, 129); custom <- CAgent.Create(52, 8)"),
              "<none>");
    // The code 5 agent has a creature behaviour but no flyer or custom one. The last value shows
    // that a flyer counts as a creature too.
    EXPECT_EQ(Text("return CBehavior.IsNull(npc.GetBehavior()) + \",\" + CBehaviorFlyer.IsNull(npc.GetFlyerBehavior()) "
                   "+ \",\" + CBehaviorCreature.IsNull(npc.GetCreatureBehavior()) + \",\" + "
                   "CBehaviorCustom.IsNull(npc.GetCustomBehavior()) + \",\" + "
                   "CBehaviorCreature.IsNull(flyer.GetCreatureBehavior())"),
              "false,true,false,true,false");
    // Being castable to a creature is not enough: Pin called on the flyer class's instance is
    // refused, as is GetVelocity on the custom one.
    EXPECT_EQ(ErrorOf("flyer.GetFlyerBehavior().Pin(true)"), "Invalid Instance Type");
    EXPECT_EQ(ErrorOf("custom.GetCustomBehavior().GetVelocity()"), "Invalid Instance Type");
    // A check on the base class accepts an instance of a derived behaviour class.
    EXPECT_EQ(Text("return \"\" + CBehavior.IsNull(npc.GetCreatureBehavior())"), "false");
    EXPECT_EQ(ErrorOf("CBehaviorCustom.SetCustomFunction(custom.GetCustomBehavior(), function(id, dt) {}, false)"),
              "<none>");
    // These three were never added to the world, so the test has to delete them itself.
    EXPECT_EQ(ErrorOf("CAgent.Delete(npc); CAgent.Delete(flyer); CAgent.Delete(custom)"), "<none>");
}

TEST_F(AgentStaticsTest, ScriptPinsLeaveTheWarmUpFreezeAndMassReachesTheBehaviour) {
    CAgent* agent = CAgent::Create(60, BEHAVIOR_CREATURE);
    Expose<CAgent>("n", agent);
    CCreatureMoveBehavior* creature = AsCreature(agent->movement);
    creature->Pin(true, 2);  // the world's warm-up
    // Pins once through the creature class and unpins once through the base class, to cover both
    // script routes to the freeze flags.
    EXPECT_EQ(ErrorOf("n.GetCreatureBehavior().Pin(true); n.GetBehavior().Pin(false)"), "<none>");
    // Only the warm-up's flag 2 is left: the script's unpin removed its own flag and no other.
    EXPECT_EQ(creature->pendingFreezeFlags, 2);
    EXPECT_EQ(ErrorOf("CAgent.SetMass(n, 80)"), "<none>");
    EXPECT_EQ(creature->mass, 80.0f);
    EXPECT_EQ(ErrorOf("n.PlayVO(1, true, true, true)"), "wrong argument type, expected 'string' got '1'");
    EXPECT_EQ(Text("return \"\" + n.PlayVO(\"\", false, false, false)"), "false");
    // The deletion happens on the native side, yet the script's n must turn null all the same.
    CAgent::Delete(agent);
    EXPECT_EQ(Text("return \"\" + CAgent.IsNull(n)"), "true");
}
