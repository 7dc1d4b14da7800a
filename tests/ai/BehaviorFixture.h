// Agents with real behaviours in a physics world over a floor box: recorded "AgentEvent" calls, creature-list
// notices and world hooks, a game clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/behaviours/CreatureMoveBehavior.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsWorld.h"

namespace physkit {
class Body;
}

struct AgentEventRecord {
    int32_t agentId;
    int32_t code;
    std::vector<float> args;  // ints and floats alike
    bool operator==(const AgentEventRecord& other) const = default;
};

class BehaviorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An agent made with the behaviour of the code, at p, found by the world hook.
    CAgent* Make(int32_t id, uint32_t code, const Vec3& p = {0.0f, 0.0f, 0.0f});
    // The agent leaves the world hook's table and is deleted (its behaviour detached first).
    void Destroy(CAgent* agent);
    // A fixed box on the static level layer.
    physkit::Body* AddStaticBox(const Vec3& half, const Vec3& centre);
    // One physics frame: the step, then every creature's PostPhysicsUpdate.
    void Step(float dt = 1.0f / 60.0f);
    std::vector<AgentEventRecord> TakeEvents();
    static CCreatureMoveBehavior* Creature(CAgent* agent) { return AsCreature(agent->movement); }
    // Only the events of the code, as (agent, first argument) pairs.
    std::vector<std::pair<int32_t, int32_t>> TakeIdEvents(int32_t code);

    static float s_now;
    static std::vector<AgentEventRecord> s_events;
    static void (*s_onEvent)(const AgentEventRecord&);
    static std::vector<std::pair<std::string, int32_t>> s_notices;
    static std::vector<CAgent*> s_world;
    static std::vector<std::pair<CAgent*, bool>> s_updatedChanges;

    CPhysicsWorld physics;
    std::vector<std::unique_ptr<CAgent>> m_agents;
    SAgentsWorldHooks m_savedHooks;
    SPhysicsServices m_savedServices;
    CreatureNoticeFunction m_savedNotice = nullptr;
    TriggerEventFunction m_savedTriggerEvent = nullptr;
};
