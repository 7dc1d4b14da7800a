// Script game objects seen from the scripts: the agent event call and the fast placement by id.
#include <gtest/gtest.h>

#include <string>

#include "../script_bind/ScriptApiTestSupport.h"
#include "ai/Agent.h"
#include "core/TransformHierarchy.h"
#include "physics/PhysicsServices.h"
#include "script/host/AgentEventCall.h"
#include "script/host/ScriptHost.h"
#include "script/vm/SCVM.h"
#include "world/World.h"

namespace AgentScriptTestLocal {

// Checks two crossings between engine and scripts: agent events going out as one script call each,
// and a placement coming in by agent id. SetUp defines a script AgentEvent that joins its
// arguments with spaces and appends the line to a global list, which Events() reads back.
class AgentScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptSystemStartup();
        ASSERT_TRUE(ScriptApiTestSupport::Run(R"(
            events <- []
            function AgentEvent(...) {
                local line = ""
                for (local i = 0; i < vargc; i++) line += (i ? " " : "") + vargv[i]
                ::events.append(line)
            }
        )"));
        previous = g_world;
        world = new CWorld();
        g_world = world;
        // Points into the new world, so TearDown has to null it once that world is deleted.
        g_worldHierarchy = &world->m_hierarchy;
    }
    void TearDown() override {
        delete world;
        g_world = previous;
        g_worldHierarchy = nullptr;
        DestroyScriptHost();
    }
    // Joins the recorded lines with "|" in call order, so one string comparison covers the number,
    // order and arguments of the calls.
    static std::string Events() {
        std::string out;
        const ScriptObject list = ScriptApiTestSupport::Global("events");
        for (int32_t i = 0; i < list.Len(); ++i) out += std::string(i ? "|" : "") + sc_objtostring(list.GetValueAt(i));
        return out;
    }
    CWorld* world = nullptr;
    CWorld* previous = nullptr;
};

}  // namespace AgentScriptTestLocal
using namespace AgentScriptTestLocal;

TEST_F(AgentScriptTest, EveryEngineEventIsOneAgentEventCall) {
    BeginAgentEventCall(4, 23).PushString("AnimatixEvent").Finish();
    CAgent agent(9, BEHAVIOR_STATIC);
    // The member form supplies the agent's own id: agent 9 with event 6 gives "9 6 11 0.5".
    agent.BeginAgentEventCall(6).PushInt(11).PushFloat(0.5f).Finish();
    // The physics layer's events go the same way, their arguments in order.
    PhysicsAgentEvent(
        2, 1, {SPhysicsEventArg::FromInt(3), SPhysicsEventArg::FromBool(true), SPhysicsEventArg::FromText("water")});
    EXPECT_EQ(Events(), "4 23 AnimatixEvent|9 6 11 0.5|2 1 3 true water");
}

TEST_F(AgentScriptTest, SetPositionAndOrientationFastFindsTheAgentById) {
    CAgent* agent = CAgent::Create(5, BEHAVIOR_STATIC);
    CAgent::Add2World(agent, 0, 0, 0);
    const ScriptObject p = ScriptApiTestSupport::Eval("{ X = 1.0, Y = 2.0, Z = 3.0 }");
    const ScriptObject q = ScriptApiTestSupport::Eval("{ W = 0.0, X = 0.0, Y = 0.0, Z = 1.0 }");
    // No agent has id 6, so the call must fail and leave agent 5 at the origin.
    EXPECT_FALSE(CAgent::SetPositionAndOrientationFast(6, p, q));
    EXPECT_EQ(agent->position.x, 0.0f);
    EXPECT_TRUE(CAgent::SetPositionAndOrientationFast(5, p, q));
    EXPECT_EQ(agent->position.y, 2.0f);
    EXPECT_EQ(agent->position.z, 3.0f);
    EXPECT_EQ(agent->rotation[0], 0.0f);
    // Z is the only nonzero part of q, so finding 1 here shows that Z is stored last, not W.
    EXPECT_EQ(agent->rotation[3], 1.0f);
    CAgent::Delete(agent);
}
