// QPhysic's navigation placement from scripts: line and spot tests, safe positions and the NPC queries, on the
// flat square (-10 .. 10) with agents placed by C++.
#include <gtest/gtest.h>

#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "NPCFixture.h"
#include "script/bind/ScriptNativeInstance.h"
#include "world/script/PhysicsSystemScriptApi.h"
#include "world/script/ScriptPhysic.h"

namespace ScriptPlacementTestLocal {

using ScriptApiTestSupport::Eval;
using ScriptApiTestSupport::LastError;

// Starts the script host on top of the NPC fixture and stops it first, so script globals that
// refer to agents are released while the agents still exist.
class ScriptPlacementTest : public NPCTest {
protected:
    void SetUp() override {
        NPCTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
    }
    void TearDown() override {
        DestroyScriptHost();
        NPCTest::TearDown();
    }
    // The agent as the script global `name`.
    static void Share(const char* name, CAgent* agent) {
        // Leaves the script object on the VM stack; it is stored in the root table from there, and
        // the pop restores the stack.
        ASSERT_TRUE(ScriptBind::PushEngineObject(g_pScriptVM, "CAgent", agent));
        ScriptApiTestSupport::Root().SetObjectByName(name, g_pScriptVM->Top());
        g_pScriptVM->Pop();
    }
    // Checks the last error as well, because a query that threw could otherwise pass as an
    // expected false.
    static bool Bool(const std::string& expression) {
        const ScriptObject value = Eval(expression);
        EXPECT_EQ(LastError(), "<none>") << expression;
        return value.Bool();
    }
    // Evaluates the expression three times, once per component, so it suits only queries that give
    // the same point on every call.
    static Vec3 Vector(const std::string& expression) {
        return Vec3{SCToFloat(Eval("(" + expression + ").X")), SCToFloat(Eval("(" + expression + ").Y")),
                    SCToFloat(Eval("(" + expression + ").Z"))};
    }
};

// TestLine takes both ends, the radius, the flags and the asking agent's id; TestLocation takes
// one point and the same last three. A radius of -1 means the agent's own.
TEST_F(ScriptPlacementTest, LineAndLocationTests) {
    PathLib::CNavGraph& graph = Navigation();
    FinishGraph(graph);
    MakeNPC(1, {0, -5, 0});
    // Along y = 9.6 a line is walkable, a circle of radius 0.5 is not.
    EXPECT_TRUE(Bool("QPhysic.TestLine(-5, 9.6, 0, 5, 9.6, 0, 0, 0, -1)"));
    // The circle would reach y = 9.6 + 0.5 = 10.1, past the edge of the square at 10.
    EXPECT_FALSE(Bool("QPhysic.TestLine(-5, 9.6, 0, 5, 9.6, 0, -1, 0, 1)")) << "the agent's radius";
    EXPECT_TRUE(Bool("QPhysic.TestLine(-5, 9.6, 0, 5, 9.6, 0, -1, 0, 99)")) << "no agent: radius 0";
    // NO_STARTPOINT_Z: the start drops onto the mesh below it, and fails without one.
    EXPECT_TRUE(Bool("QPhysic.TestLine(0, 0, 5, 3, 0, 0, 0, 0x40000, -1)"));
    // x = 20 is outside the square, so there is no mesh below the start to drop onto.
    EXPECT_FALSE(Bool("QPhysic.TestLine(20, 0, 5, 3, 0, 0, 0, 0x40000, -1)"));
    EXPECT_FALSE(Bool("QPhysic.TestLine(20, 0, 0, 30, 0, 0, 0, 0, -1)"));
    // The same line fails without the flag, so the flag alone lifts the mesh test.
    EXPECT_TRUE(Bool("QPhysic.TestLine(20, 0, 0, 30, 0, 0, 0, 0x20000, -1)")) << "NO_GEOMETRY";
    // CREATURES: the NPC stands in the way unless it is the one asking.
    EXPECT_FALSE(Bool("QPhysic.TestLine(-5, -5, 0, 5, -5, 0, 0.3, 0x10000, -1)"));
    // Passing id 1 leaves that NPC out of the obstacles, or it would block itself.
    EXPECT_TRUE(Bool("QPhysic.TestLine(-5, -5, 0, 5, -5, 0, 0.3, 0x10000, 1)"));

    EXPECT_TRUE(Bool("QPhysic.TestLocation(0, 0, 0, 0.5, 0, -1)"));
    // 9.8 is on the mesh, but the agent's radius of 0.5 reaches past the edge.
    EXPECT_FALSE(Bool("QPhysic.TestLocation(9.8, 0, 0, -1, 0, 1)"));
    EXPECT_FALSE(Bool("QPhysic.TestLocation(0, -5, 0, 0.5, 0x10000, -1)"));
    EXPECT_TRUE(Bool("QPhysic.TestLocation(0, -5, 0, 0.5, 0x10000, 1)"));
}

TEST_F(ScriptPlacementTest, SafePositionTakesTheFirstFreeRingCandidate) {
    Navigation();
    MakeNPC(1, {0, 0, 0});
    // The point and ring 1's axis candidates touch the NPC; the first diagonal (length 2) is free.
    Vec3 p = Vector("QPhysic.GetSafePosition(0, 0, 0.5, 0.5)");
    // A diagonal of length 2 has the components 2 / sqrt(2) = 1.4142135.
    EXPECT_NEAR(p.x, 1.4142135f, 1e-5f);
    EXPECT_NEAR(p.y, 1.4142135f, 1e-5f);
    EXPECT_EQ(p.z, 0.0f) << "snapped to the mesh";
    // Occupies the spot just found, so the search has to go on to the next diagonal, the one with
    // negative y.
    MakeNPC(2, {1.4142135f, 1.4142135f, 0});
    p = Vector("QPhysic.GetSafePosition(0, 0, 0, 0.5)");
    EXPECT_NEAR(p.x, 1.4142135f, 1e-5f);
    EXPECT_NEAR(p.y, -1.4142135f, 1e-5f);
    EXPECT_TRUE(Bool("QPhysic.GetSafePositionFailed(QPhysic.GetSafePosition(50, 50, 0, 0.5))")) << "off the mesh";
    EXPECT_FALSE(Bool("QPhysic.GetSafePositionFailed(QPhysic.GetSafePosition(-5, -5, 0, 0.5))"));
    // Failure is not told by x and y alone: both at the float maximum with z = 0 still count as a
    // position.
    EXPECT_FALSE(Bool("QPhysic.GetSafePositionFailed(CPPVec(3.4028235e38, 3.4028235e38, 0))"));
}

TEST_F(ScriptPlacementTest, NPCQueries) {
    PathLib::CNavGraph& graph = Navigation();
    PathLib::CPathNode* n[3] = {graph.AddNode(Vec3{-5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE),
                                graph.AddNode(Vec3{5, 0, 0}, PathLib::GRAPH_ELEMENT_WALKABLE),
                                graph.AddNode(Vec3{5, 5, 0}, PathLib::GRAPH_ELEMENT_WALKABLE)};
    // The links form a chain, so the NPC near (-5, 0) gets to the node at (5, 5) only by way of
    // (5, 0).
    graph.AddLink(n[0], n[1], PathLib::GRAPH_ELEMENT_WALKABLE);
    graph.AddLink(n[1], n[2], PathLib::GRAPH_ELEMENT_WALKABLE);
    FinishGraph(graph);
    Share("npc", MakeNPC(1, {-4, 0, 0})->agent);
    // An agent without NPC movement, to show that the queries fail for it instead of answering a
    // point.
    Share("player", Make(2, BEHAVIOR_PLAYER_CREATURE, {-4, 2, 0}));

    EXPECT_TRUE(Bool("QPhysic.IsOnNavgraph(npc)"));
    EXPECT_FALSE(Bool("QPhysic.IsOnNavgraph(player)"));
    // Four queries ask for the player, which cannot navigate. The last one asks for the NPC but
    // names agent 99, which does not exist.
    for (const char* query :
         {"GetClosestPathPoint(player, 5)", "GetRandomAccessiblePointInRange(player, 0, 0, 0, 5)",
          "GetClosestAccessiblePosition(player, 0, 0, 0, 5)", "GetAccessiblePointAroundPeremiter(player, 1, 2, 1, 5)",
          "GetAccessiblePointAroundPeremiter(npc, 99, 2, 1, 5)"})
        EXPECT_TRUE(Bool(std::string("QPhysic.GetSafePositionFailed(QPhysic.") + query + ")")) << query;
    EXPECT_FALSE(Bool("QPhysic.GetSafePositionFailed(QPhysic.GetClosestPathPoint(npc, 5))"));

    // The trigger's box and outline take only the node at (5, 5).
    ASSERT_TRUE(
        ScriptApiTestSupport::Run("t <- CTriggerZone.CreateNew(2); t.SetHeight(2);"
                                  "foreach (p in [[4, 4], [6, 4], [6, 6], [4, 6]]) t.ComputePoint(CPPVec(p[0], p[1], "
                                  "-1), CPPQuat(1, 0, 0, 0), CPPVec(0, 0, 0))"));
    // The pick is random, so it is repeated. With a single node in the trigger, each draw has to
    // give the same point, which also makes the three evaluations in Vector agree.
    for (int i = 0; i < 8; ++i) {
        const Vec3 p = Vector("QPhysic.GetRandomAccessiblePointInTrigger(npc, t)");
        EXPECT_EQ(p.x, 5.0f);
        EXPECT_EQ(p.y, 5.0f);
    }
    // Fails although the trigger does hold a node, because the agent asking is the player.
    EXPECT_TRUE(Bool("QPhysic.GetSafePositionFailed(QPhysic.GetRandomAccessiblePointInTrigger(player, t))"));
}

// The NPC stands on the mesh, but the graph has no nodes: walkable ground alone does not put an
// agent on the graph.
TEST_F(ScriptPlacementTest, NoNodeMeansOffTheGraph) {
    Navigation();
    Share("npc", MakeNPC(1, {0, 0, 0})->agent);
    EXPECT_FALSE(Bool("QPhysic.IsOnNavgraph(npc)"));
}

}  // namespace ScriptPlacementTestLocal
