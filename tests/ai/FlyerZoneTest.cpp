// Flyer zones: ids and registration, group changes, the segment tests and the zone walk through linked zones.
#include <vector>

#include "FlyerFixture.h"

namespace FlyerZoneTestLocal {

std::vector<CFlyerZone*> Group(const char* name) {
    const CFlyerZoneGraph::SGroup* group = g_flyerZoneGraph.FindGroup(String(name));
    return group ? std::vector<CFlyerZone*>(group->zones.begin(), group->zones.end()) : std::vector<CFlyerZone*>{};
}

void ExpectNear(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

}  // namespace FlyerZoneTestLocal

using namespace FlyerZoneTestLocal;

TEST_F(FlyerTest, ZonesTakeTheFlyerIdsAndRegisterAtPostConstruction) {
    CFlyerZone* zone = MakeFlyerZone({{0, 0}, {12, 0}, {12, 6}}, 2.0f, 4.0f, "air", false);
    EXPECT_EQ(uint32_t(zone->id) & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(g_agentsManager.GetTriggerById(zone->id), zone);
    EXPECT_FALSE(zone->registered);
    EXPECT_FALSE(g_flyerZoneGraph.AreZonesRegistered());
    EXPECT_EQ(zone->centre.x, 0.0f);

    zone->PostConstruction();
    EXPECT_TRUE(zone->registered);
    EXPECT_TRUE(g_flyerZoneGraph.AreZonesRegistered());
    ExpectNear(zone->centre, Vec3{8.0f, 2.0f, 4.0f});  // mean corner, middle height
    EXPECT_TRUE(Group("air").empty()) << "before Build a zone only counts as registered";

    CFlyerZone* next = MakeBoxZone(0, 0, 1, 1, 0, 1);
    EXPECT_EQ((uint32_t(next->id) & 0xFFFFFFu), (uint32_t(zone->id) & 0xFFFFFFu) + 1) << "one running counter";
}

TEST_F(FlyerTest, SetGroupIdOfARegisteredZoneRemovesAndAddsIt) {
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 5);
    CFlyerZone* b = MakeBoxZone(8, 0, 18, 10, 0, 5);
    g_flyerZoneGraph.Build();
    ASSERT_EQ(Group("air"), (std::vector<CFlyerZone*>{a, b}));
    ASSERT_EQ(LinkedZones(a), std::vector<CFlyerZone*>{b});

    // The same name: out and back in, now last in the group, linked once.
    a->SetGroupId("air");
    EXPECT_EQ(Group("air"), (std::vector<CFlyerZone*>{b, a}));
    EXPECT_EQ(LinkedZones(a), std::vector<CFlyerZone*>{b});
    EXPECT_EQ(LinkedZones(b), std::vector<CFlyerZone*>{a});
    EXPECT_EQ(a->links.Count(), 1u);
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 2u);

    // Another group: unlinked; no name: in no group and no search.
    a->SetGroupId("high");
    EXPECT_EQ(Group("high"), std::vector<CFlyerZone*>{a});
    EXPECT_TRUE(LinkedZones(b).empty());
    a->SetGroupId("");
    EXPECT_TRUE(Group("high").empty());
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 1u);
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(1e30f, -1, String(""), Vec3{5, 5, 1}), nullptr);

    // Unregistered zones only store the name.
    CFlyerZone* loose = MakeBoxZone(0, 0, 10, 10, 0, 5, "air", false);
    loose->SetGroupId("low");
    EXPECT_STREQ(loose->groupName.c_str(), "low");
    EXPECT_TRUE(Group("low").empty());
}

TEST_F(FlyerTest, UnlinkedZoneSegmentTests) {
    CFlyerZone* zone = MakeBoxZone(0, 0, 10, 10, 0, 5);
    // The start's height is not tested; the end's is.
    EXPECT_TRUE(zone->IsLineInside(Vec3{2, 2, 9}, Vec3{5, 5, 3}));
    EXPECT_FALSE(zone->IsLineInside(Vec3{2, 2, 3}, Vec3{5, 5, 6}));
    EXPECT_FALSE(zone->IsLineInside(Vec3{2, 2, 3}, Vec3{15, 5, 3}));

    const Vec3 inside = zone->TraceLineInside(Vec3{2, 5, 1}, Vec3{8, 5, 1});
    ExpectNear(inside, Vec3{8, 5, 1});
    ExpectNear(zone->TraceLineInside(Vec3{2, 5, 1}, Vec3{14, 5, 1}), Vec3{10, 5, 1});
    ExpectNear(zone->TraceLineInside(Vec3{5, 5, 1}, Vec3{5, 5, 9}), Vec3{5, 5, 5});  // out through the top
}

TEST_F(FlyerTest, TheWalkPassesIntoLinkedZones) {
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 5);
    MakeBoxZone(8, 0, 18, 10, 0, 5);
    CFlyerZone* c = MakeBoxZone(16, 0, 26, 10, 0, 5);
    CFlyerZone* other = MakeBoxZone(16, 0, 26, 10, 0, 5, "other");
    g_flyerZoneGraph.Build();
    const Vec3 from{1, 5, 2}, to{24, 5, 2};

    // A into B into C.
    EXPECT_TRUE(a->IsLineInside(from, to));
    ExpectNear(a->TraceLineInside(from, to), to);
    Vec3 exitPoint{0, 0, 0};
    EXPECT_TRUE(a->TraceInside(from, to, exitPoint));

    // C is not linked to B: out on B's outline.
    c->SetGroupId("elsewhere");
    EXPECT_FALSE(a->IsLineInside(from, to));
    EXPECT_FALSE(a->TraceInside(from, to, exitPoint));
    ExpectNear(exitPoint, Vec3{18, 5, 2});
    ExpectNear(a->TraceLineInside(from, to), Vec3{18, 5, 2});
    (void)other;
}

TEST_F(FlyerTest, TheWalkNeverEntersAZoneTwice) {
    // A U-shaped zone whose gap B covers: a line from the left arm through B leaves B inside the right arm.
    CFlyerZone* u =
        MakeFlyerZone({{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}, 0, 5, "air");
    CFlyerZone* b = MakeBoxZone(8, 4, 22, 12, 0, 5);
    g_flyerZoneGraph.Build();
    ASSERT_EQ(LinkedZones(u), std::vector<CFlyerZone*>{b});

    Vec3 exitPoint{0, 0, 0};
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(u->TraceInside(Vec3{5, 8, 2}, Vec3{25, 8, 2}, exitPoint)) << "run " << run;
        ExpectNear(exitPoint, Vec3{22, 8, 2});
    }
    // A later walk is not blocked by the stamps of an earlier one.
    EXPECT_TRUE(b->TraceInside(Vec3{15, 8, 2}, Vec3{25, 8, 2}, exitPoint)) << "B into the right arm";
    EXPECT_TRUE(u->TraceInside(Vec3{5, 8, 2}, Vec3{15, 8, 2}, exitPoint));
}

TEST_F(FlyerTest, FlyerListKeepsSlots) {
    CFlyerZone* zone = MakeBoxZone(0, 0, 10, 10, 0, 5);
    SFlyerState a, b, c;
    zone->AddFlyer(&a);
    zone->AddFlyer(&b);
    zone->AddFlyer(&c);
    EXPECT_EQ(c.zoneSlot, 2);
    zone->RemoveFlyer(&a);
    EXPECT_EQ(zone->flyers[0], &c);
    EXPECT_EQ(c.zoneSlot, 0);
    EXPECT_EQ(a.zoneSlot, -1);
    zone->RemoveFlyer(&a);  // not listed any more
    EXPECT_EQ(zone->flyers.Count(), 2u);
    g_agentsManager.DestroyTrigger(zone->id);
    EXPECT_EQ(b.zoneSlot, -1) << "a destroyed zone lists nobody";
}
