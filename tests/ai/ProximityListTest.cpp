// The proximity list: sorted insertion with ties by id, removal, the lower bound and the upkeep on moves.
#include <vector>

#include "AiFixture.h"

namespace {

std::vector<int32_t> ListIds() {
    std::vector<int32_t> ids;
    for (const CAgent* agent : g_agentsManager.GetProximityList()) ids.push_back(agent->id);
    return ids;
}

}  // namespace

TEST_F(AiTest, ProximityListSortsByXThenId) {
    AddAgent(5, Vec3{3, 0, 0});
    AddAgent(9, Vec3{1, 0, 0});
    AddAgent(7, Vec3{3, 0, 0});
    CAgent* two = AddAgent(2, Vec3{3, 0, 0});
    AddAgent(4, Vec3{-2, 0, 0});
    EXPECT_EQ(ListIds(), (std::vector<int32_t>{4, 9, 2, 5, 7}));

    EXPECT_EQ(g_agentsManager.LowerBoundAgentByX(-5.0f), 0u);
    EXPECT_EQ(g_agentsManager.LowerBoundAgentByX(1.0f), 1u);
    EXPECT_EQ(g_agentsManager.LowerBoundAgentByX(2.0f), 2u);
    EXPECT_EQ(g_agentsManager.LowerBoundAgentByX(3.5f), 5u) << "none: the count";

    // An agent that is not listed where its position says: its slot holds another, nothing is removed.
    CAgent stranger;
    stranger.id = 6;
    stranger.recordedPosition = Vec3{3, 0, 0};
    g_agentsManager.RemoveProximityAgent(&stranger);
    EXPECT_EQ(ListIds().size(), 5u);

    Vanish(two);
    EXPECT_EQ(ListIds(), (std::vector<int32_t>{4, 9, 5, 7})) << "the other tied agents keep their order";
}

TEST_F(AiTest, ContactUpdateKeepsTheListSorted) {
    CAgent* crate = AddAgent(1, Vec3{0, 0, 0}, 0);  // no creature: only the list upkeep
    AddAgent(2, Vec3{2, 0, 0});
    AddAgent(3, Vec3{4, 0, 0});
    AddAgent(4, Vec3{4, 0, 0});
    g_agentsManager.UpdateTriggerContacts(crate, Vec3{4, 1, 1}, false);
    EXPECT_EQ(ListIds(), (std::vector<int32_t>{2, 1, 3, 4})) << "ties by id: 1 goes before 3";
    EXPECT_FLOAT_EQ(crate->recordedPosition.y, 1.0f);
    g_agentsManager.UpdateTriggerContacts(crate, Vec3{9, 0, 0}, false);
    EXPECT_EQ(ListIds(), (std::vector<int32_t>{2, 3, 4, 1}));
    g_agentsManager.UpdateTriggerContacts(crate, Vec3{-9, 0, 0}, false);
    EXPECT_EQ(ListIds(), (std::vector<int32_t>{1, 2, 3, 4}));

    // Outside the list (no membership bit) the recorded position stays.
    crate->collisionFlags &= ~uint32_t(COLLISION_IN_PROXIMITY_LIST);
    g_agentsManager.RemoveProximityAgent(crate);
    g_agentsManager.UpdateTriggerContacts(crate, Vec3{20, 0, 0}, false);
    EXPECT_FLOAT_EQ(crate->recordedPosition.x, -9.0f);
    EXPECT_EQ(TakeEvents().size(), 0u);
}
