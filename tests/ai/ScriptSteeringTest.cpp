// Script steering through the script VM: the function's answer is polled at most every 0.05 s, importance 0
// does nothing, small answers do not move the NPC, and the look-ahead check drops steering into a wall.
#include "NPCFixture.h"
#include "ai/AgentRotation.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCString.h"
#include "script/vm/SCVM.h"

namespace ScriptSteeringTestLocal {

// Loads a script whose Steer function counts its calls and returns one shared answer table. The
// tests change that table from C++ and move the clock by hand.
class ScriptSteeringTest : public NPCTest {
protected:
    void SetUp() override {
        NPCTest::SetUp();
        ScriptSystemStartup();
        ASSERT_NE(g_pScriptVM, nullptr);
        const std::string source = R"(
            calls <- 0
            answer <- { X = 1.0, Y = 0.0, Speed = 1.0, Importance = 0.0 }
            function Steer() { calls++; return answer; }
        )";
        ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "steer.nut");
        ASSERT_FALSE(main.IsNull());
        // Runs the compiled chunk, which is what creates calls, answer and Steer in the root
        // table.
        CScriptCall().BeginClosure(main).Finish();
        m_root = ScriptObject(g_pScriptVM->m_RootTable);
        // Refers to the same table that Steer returns, so writing its fields changes the next
        // polled answer without touching the script.
        m_answer = m_root.GetValueByName("answer");
    }
    void TearDown() override {
        // Script references are dropped before the host is destroyed. The NPCs go before it as
        // well, because their steering may still hold a script function.
        m_answer.SetNull();
        m_root.SetNull();
        NPCTest::TearDown();
        DestroyScriptHost();
    }
    int32_t Calls() const { return m_root.GetValueByName("calls").Integer(); }
    void Answer(float x, float y, float speed, float importance) {
        m_answer.SetFloatByName("X", x);
        m_answer.SetFloatByName("Y", y);
        m_answer.SetFloatByName("Speed", speed);
        m_answer.SetFloatByName("Importance", importance);
    }
    // One update of the steering agent at the time.
    const SSteeringBlend& SteerAt(CNPCMoveBehavior* npc, float now) {
        // The steering reads its time from this clock. Yaw and velocity are discarded, and the
        // returned reference is to lastResult, which the next update overwrites.
        s_now = now;
        float yaw;
        Vec3 v;
        npc->steering.Update(yaw, v);
        return npc->steering.lastResult;
    }

    ScriptObject m_root;
    ScriptObject m_answer;
};

TEST_F(ScriptSteeringTest, TheAnswerIsPolledAtMostEveryTwentiethOfASecond) {
    Navigation();
    CNPCMoveBehavior* npc = MakeNPC(1, {0, 0, 0}, false);
    // The table still has importance 0 from the setup script, so the first poll is answered but
    // has no effect.
    ASSERT_TRUE(TaskSteer(npc->agent, m_root.GetValueByName("Steer"), 0));
    EXPECT_FALSE(SteerAt(npc, 1.0f).HasDirection()) << "importance 0 has no effect";
    EXPECT_EQ(Calls(), 1);
    Answer(1, 0, 1, 1);
    // Only 0.04 s after the first poll, so the new answer is not fetched yet; at 1.06 the 0.05 s
    // are over.
    SteerAt(npc, 1.04f);
    EXPECT_EQ(Calls(), 1) << "the stored answer is reused";
    EXPECT_FALSE(npc->steering.lastResult.HasDirection());
    EXPECT_EQ(SteerAt(npc, 1.06f).direction.x, 1.0f);
    EXPECT_EQ(Calls(), 2);

    // A slow answer gives a direction but no move (|d|^2 speed^2 below 1/16); a faster one turns the NPC.
    Answer(1, 0, 0.2f, 1);
    SteerAt(npc, 1.2f);
    // 0.2 squared is 0.04, below 1/16 = 0.0625, so the NPC does not turn. The 0.3 used next gives
    // 0.09 and passes.
    EXPECT_EQ(npc->steering.desiredYaw, npc->steering.currentYaw);
    Answer(1, 0, 0.3f, 1);
    SteerAt(npc, 1.3f);
    EXPECT_GT(npc->steering.desiredYaw, 0.0f);
    EXPECT_GT(npc->steering.currentYaw, 0.0f);

    TaskNoSteer(npc->agent);
    SteerAt(npc, 2.0f);
    // The polls were at 1.0, 1.06, 1.2 and 1.3; the update at 2.0 adds none because the steering
    // was removed.
    EXPECT_EQ(Calls(), 4);
    EXPECT_FALSE(npc->steering.lastResult.HasDirection());
}

TEST_F(ScriptSteeringTest, TheLookAheadCheckKeepsOnlyThePathWhenTheBlendLeadsOffTheMesh) {
    Navigation();
    // Importance 10 lets the script's +x pull outweigh the path, which leads straight along -y.
    Answer(1, 0, 1, 10);
    struct Case {
        float x;
        bool pathOnly;
    };
    int32_t id = 1;
    // From x = 0 the pull to +x stays on the mesh. From x = 8.8 the edge at 10 is only 1.2 away,
    // so the blend is dropped and the path direction (0, -1) is kept.
    for (const Case& c : {Case{0.0f, false}, Case{8.8f, true}}) {
        CNPCMoveBehavior* npc = MakeNPC(id++, {c.x, 0, 0}, false);
        npc->agent->rotation = YawQuat(kPi);
        // The rotation was written directly into the agent, so the movement behaviour has to be
        // told of it.
        npc->OnOrientationChanged();
        ASSERT_EQ(npc->TaskMove(Vec3{c.x, -5, 0}, 0, 0.0f, 0.0f), 1);
        ASSERT_TRUE(TaskSteer(npc->agent, m_root.GetValueByName("Steer"), 0));
        // id has already been advanced, so the updates run at 5 and 6 s, far enough apart for a
        // fresh poll.
        const SSteeringBlend& blend = SteerAt(npc, 3.0f + float(id));
        if (c.pathOnly) {
            EXPECT_EQ(blend.direction.x, 0.0f);
            EXPECT_EQ(blend.direction.y, -1.0f);
        } else {
            EXPECT_GT(blend.direction.x, 0.8f) << "the script outweighs the path";
        }
        TaskNoSteer(npc->agent);
    }
}

// Covers a missing handler, a handler that answers true, and two that answer false: one for the
// wrong argument, one for the wrong code.
TEST_F(ScriptSteeringTest, TurnRequestsReadTheAnswerOfAgentEvent) {
    EXPECT_FALSE(CallScriptAgentEventWithAnswer(1, 21, SPhysicsEventArg::FromInt(180))) << "no AgentEvent: false";
    const std::string source = R"(
        last <- ""
        function AgentEvent(id, code, arg) { last = typeof arg + ":" + arg; return code == 21 && arg == 180 }
    )";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "events.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    EXPECT_TRUE(CallScriptAgentEventWithAnswer(1, 21, SPhysicsEventArg::FromInt(180)));
    EXPECT_FALSE(CallScriptAgentEventWithAnswer(1, 21, SPhysicsEventArg::FromInt(90)));
    EXPECT_FALSE(CallScriptAgentEventWithAnswer(1, 22, SPhysicsEventArg::FromFloat(12.5f)));
    ScriptObject last = m_root.GetValueByName("last");
    ASSERT_TRUE(last.IsString());
    // The handler records the type along with the value, which shows that a float argument arrives
    // in the script as a float.
    EXPECT_STREQ(last.String()->Text(), "float:12.5");
    main.SetNull();
}

}  // namespace ScriptSteeringTestLocal
