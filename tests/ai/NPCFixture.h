// NPC tests: the behaviour fixture with a frame step the test sets, recorded turn requests, and navigation on
// the flat 20 x 20 square with a graph the test fills.
#pragma once

#include "BehaviorFixture.h"
#include "ai/AgentsHooks.h"
#include "ai/SteeringAgent.h"
#include "ai/behaviours/NPCMoveBehavior.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

class NPCTest : public BehaviorTest {
protected:
    void SetUp() override {
        BehaviorTest::SetUp();
        s_dt = 1.0f / 30.0f;
        s_answer = false;
        GetPhysicsServices().gameDelta = [] { return s_dt; };
        m_savedAnswer = g_pfnSteeringAnswerEvent;
        m_savedNpcHooks = g_npcMoveHooks;
        m_savedWorldHooks = g_agentsWorldHooks;
        g_npcMoveHooks = SNPCMoveHooks();
        g_pfnSteeringAnswerEvent = [](int32_t id, int32_t code, const SPhysicsEventArg& arg) {
            s_events.push_back(
                AgentEventRecord{id, code, {arg.kind == SPhysicsEventArg::Float ? arg.f : float(arg.i)}});
            return s_answer;
        };
    }
    void TearDown() override {
        g_pfnSteeringAnswerEvent = m_savedAnswer;
        g_npcMoveHooks = m_savedNpcHooks;
        g_agentsWorldHooks = m_savedWorldHooks;
        BehaviorTest::TearDown();
        PathLib::CPathfindManager::UnloadNavigation();
    }
    // The flat square (-10 .. 10) with one empty graph of radius 0.5.
    PathLib::CNavGraph& Navigation() {
        PathLib::CPathfindManager::CreateEmptyNavigationData();
        PathLib::CNavMesh& mesh = *PathLib::CPathfindManager::GetNavMesh();
        const float radius = 0.5f;
        EXPECT_TRUE(mesh.CreateGraphs(1, &radius));
        EXPECT_TRUE(mesh.graphs[0]->ReserveNodes(32));
        EXPECT_TRUE(mesh.graphs[0]->ReserveLinks(32));
        return *mesh.graphs[0];
    }
    static void FinishGraph(PathLib::CNavGraph& graph) {
        ASSERT_TRUE(graph.BuildNodeTree());
        graph.UpdateComponents();
    }
    // An NPC at p, with its body in the physics world when attached.
    CNPCMoveBehavior* MakeNPC(int32_t id, const Vec3& p, bool attach = true) {
        CNPCMoveBehavior* npc = AsNPC(Make(id, BEHAVIOR_CREATURE, p)->movement);
        if (attach) {
            npc->AttachPhysic(nullptr);
            npc->OnPositionChanged();
        }
        return npc;
    }
    // One frame: the clock moves on, every agent updates, then the physics step.
    void Frame() {
        s_now += s_dt;
        for (auto& agent : m_agents)
            if (agent->movement) agent->movement->Update();
        Step(s_dt);
    }
    std::vector<int32_t> TakeCodes() {
        std::vector<int32_t> codes;
        for (const AgentEventRecord& event : TakeEvents()) codes.push_back(event.code);
        return codes;
    }

    static inline float s_dt = 1.0f / 30.0f;
    static inline bool s_answer = false;
    SteeringAnswerEventFunction m_savedAnswer = nullptr;
    SNPCMoveHooks m_savedNpcHooks;
    SAgentsWorldHooks m_savedWorldHooks;
};
