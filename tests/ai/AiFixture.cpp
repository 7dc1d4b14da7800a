// The AI tests' agents, world hook and event recorder.
#include "AiFixture.h"

#include <algorithm>

// Puts test agents into the global agents manager and records the zone events it sends. The world
// table and the recorder are static because the hooks are plain function pointers and can't reach
// the fixture object. SetUp saves the global hooks before replacing them, and TearDown empties the
// manager before putting them back.
std::vector<CAgent*> AiTest::s_world;
std::vector<ZoneEvent> AiTest::s_events;
void (*AiTest::s_onEvent)(const ZoneEvent&) = nullptr;

void AiTest::SetUp() {
    m_savedHooks = g_agentsWorldHooks;
    m_savedEvent = g_pfnTriggerEvent;
    g_agentsWorldHooks.findAgent = [](int32_t id) -> CAgent* {
        for (CAgent* agent : s_world)
            if (agent->id == id) return agent;
        return nullptr;
    };
    g_pfnTriggerEvent = [](int32_t zone, int32_t event, int32_t agent) {
        s_events.push_back(ZoneEvent{zone, event, agent});
        // Called after the event is stored, so a callback already finds it in the recorder.
        if (s_onEvent) s_onEvent(s_events.back());
    };
    s_events.clear();
    s_onEvent = nullptr;
}

void AiTest::TearDown() {
    // The global list holds plain pointers, so agents must leave it before m_agents frees them.
    // Those taken out by Vanish have lost the flag and are skipped.
    for (auto& agent : m_agents)
        if (agent->collisionFlags & COLLISION_IN_PROXIMITY_LIST) g_agentsManager.RemoveProximityAgent(agent.get());
    EXPECT_EQ(g_agentsManager.GetProximityList().Count(), 0u);
    g_agentsManager.DestroyAllTriggers();
    s_world.clear();
    s_onEvent = nullptr;
    g_agentsWorldHooks = m_savedHooks;
    g_pfnTriggerEvent = m_savedEvent;
}

CAgent* AiTest::AddAgent(int32_t id, const Vec3& p, uint32_t flags) {
    m_agents.push_back(std::make_unique<CAgent>());
    m_behaviors.push_back(std::make_unique<TriggerableBehavior>());
    CAgent* agent = m_agents.back().get();
    agent->id = id;
    agent->movement = m_behaviors.back().get();
    agent->movement->agent = agent;
    agent->position = p;
    agent->recordedPosition = p;
    // The flag is set by hand because the agent is inserted directly; teardown relies on it.
    agent->collisionFlags = flags | COLLISION_IN_PROXIMITY_LIST;
    g_agentsManager.InsertProximityAgent(agent);
    s_world.push_back(agent);
    return agent;
}

void AiTest::Vanish(CAgent* agent) {
    s_world.erase(std::remove(s_world.begin(), s_world.end(), agent), s_world.end());
    g_agentsManager.RemoveProximityAgent(agent);
    agent->collisionFlags &= ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
}

std::vector<uint32_t> AiTest::ZonesOf(CAgent* agent) const {
    CTriggerable* triggerable = agent->movement->GetTriggerable();
    return std::vector<uint32_t>(triggerable->zones.begin(), triggerable->zones.end());
}

std::vector<ZoneEvent> AiTest::TakeEvents() {
    std::vector<ZoneEvent> events;
    // Swapping empties the recorder, so the next call returns just what came after this one.
    events.swap(s_events);
    return events;
}
