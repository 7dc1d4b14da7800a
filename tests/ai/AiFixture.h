// Test agents in the global proximity list, found through the world hook, and a recorder of zone events.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ai/Agent.h"
#include "ai/AgentsHooks.h"
#include "ai/AgentsManager.h"
#include "ai/Triggerable.h"

struct TriggerableBehavior : CMovementBehavior {
    CTriggerable* GetTriggerable() override { return &triggerable; }
    CTriggerable triggerable;
};

using ZoneEvent = std::array<int32_t, 3>;  // zone id, event, agent id

class AiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A creature agent (or other flags) in the proximity list at p, with a behaviour that has zone lists.
    CAgent* AddAgent(int32_t id, const Vec3& p, uint32_t flags = COLLISION_IS_CREATURE);
    // Takes the agent out of the world (the hook no longer finds it) and out of the proximity list.
    void Vanish(CAgent* agent);
    std::vector<uint32_t> ZonesOf(CAgent* agent) const;
    std::vector<ZoneEvent> TakeEvents();

    static std::vector<CAgent*> s_world;
    static std::vector<ZoneEvent> s_events;
    static void (*s_onEvent)(const ZoneEvent&);

    std::vector<std::unique_ptr<CAgent>> m_agents;
    std::vector<std::unique_ptr<TriggerableBehavior>> m_behaviors;
    SAgentsWorldHooks m_savedHooks;
    TriggerEventFunction m_savedEvent = nullptr;
};
