// The flyer zone graph: building, keeping up to date, clearing, the open list and the portal searches.
#include <cmath>
#include <map>
#include <vector>

#include "FlyerFixture.h"
#include "ai/FlyerScriptAcceptor.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptHost.h"
#include "script/host/ScriptLoader.h"
#include "script/vm/SCVM.h"

namespace FlyerZoneGraphTestLocal {

using ZoneAstar::CNode;

float Dist(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A chain A-B-C along x, each overlapping the next by 2.
struct Chain {
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 4);
    CFlyerZone* b = MakeBoxZone(8, 0, 18, 10, 0, 4);
    CFlyerZone* c = MakeBoxZone(16, 0, 26, 10, 0, 4);
};

// Accepts the listed zones and counts the questions per zone.
struct CountingAcceptor : ZoneAstar::CAstar::CAcceptor {
    bool Accept(CNode* node) override {
        ++asked[ZoneOfNode(node)];
        for (CFlyerZone* zone : accepted)
            if (zone == node) return true;
        return false;
    }
    std::vector<CFlyerZone*> accepted;
    std::map<CFlyerZone*, int> asked;
};

struct PathPoint {
    Vec3 position;
    int32_t zoneId;
};

void ExpectPath(const CFlyerPathPoints& path, const std::vector<PathPoint>& expected) {
    ASSERT_EQ(path.Count(), expected.size());
    for (uint32_t i = 0; i < path.Count(); ++i) {
        EXPECT_NEAR(path[i].position.x, expected[i].position.x, 1e-4f) << "point " << i;
        EXPECT_NEAR(path[i].position.y, expected[i].position.y, 1e-4f) << "point " << i;
        EXPECT_NEAR(path[i].position.z, expected[i].position.z, 1e-4f) << "point " << i;
        EXPECT_EQ(path[i].zoneId, expected[i].zoneId) << "point " << i;
    }
}

}  // namespace FlyerZoneGraphTestLocal

using namespace FlyerZoneGraphTestLocal;

TEST_F(FlyerTest, BuildGroupsLinksAndLabels) {
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 4);
    CFlyerZone* touching = MakeBoxZone(10, 0, 20, 10, 4, 4);  // shares A's face x = 10 and its top z = 4
    CFlyerZone* apart = MakeBoxZone(30, 0, 40, 10, 0, 4);
    CFlyerZone* high = MakeBoxZone(5, 0, 15, 10, 0, 4, "high");
    CFlyerZone* nameless = MakeBoxZone(0, 0, 10, 10, 0, 4, "");
    CFlyerZone* unfinished = MakeBoxZone(2, 2, 8, 8, 0, 4, "air", false);  // Build takes it all the same
    // A triangle touching A's box corner-wise but not its outline: the outline test decides.
    CFlyerZone* corner = MakeFlyerZone({{10, 10}, {20, 10}, {20, 20}}, 0, 4, "air");

    g_flyerZoneGraph.Build();
    EXPECT_TRUE(g_flyerZoneGraph.IsBuilt());
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 6u) << "every named flyer zone, none without a name";

    const CFlyerZoneGraph::CGroupTable& groups = g_flyerZoneGraph.GetGroups();
    ASSERT_EQ(groups.Count(), 2u);
    EXPECT_LT(uintptr_t(groups[0].name.Get()), uintptr_t(groups[1].name.Get())) << "ordered by container";
    const CFlyerZoneGraph::SGroup* air = g_flyerZoneGraph.FindGroup(String("air"));
    ASSERT_NE(air, nullptr);
    EXPECT_EQ(std::vector<CFlyerZone*>(air->zones.begin(), air->zones.end()),
              (std::vector<CFlyerZone*>{a, touching, apart, unfinished, corner}))
        << "trigger-table order";

    EXPECT_EQ(LinkedZones(a), (std::vector<CFlyerZone*>{touching, unfinished, corner}));
    EXPECT_EQ(LinkedZones(touching), (std::vector<CFlyerZone*>{a, corner}));
    // Zones side by side meet at a portal on what they share: here the edge x = 10 at the height z = 4.
    const Vec3 portal = a->links[0].portal;
    EXPECT_NEAR(portal.x, 10.0f, 1e-4f);
    EXPECT_NEAR(portal.y, 5.0f, 1e-4f);
    EXPECT_NEAR(portal.z, 4.0f, 1e-4f);
    EXPECT_TRUE(LinkedZones(apart).empty());
    EXPECT_TRUE(LinkedZones(high).empty()) << "groups do not link";
    EXPECT_TRUE(LinkedZones(nameless).empty());

    // Components: one per connected set, none for the nameless zone.
    EXPECT_EQ(touching->componentId, a->componentId);
    EXPECT_EQ(unfinished->componentId, a->componentId);
    EXPECT_NE(apart->componentId, a->componentId);
    EXPECT_NE(high->componentId, a->componentId);
    EXPECT_NE(high->componentId, apart->componentId);
    EXPECT_NE(a->componentId, -1);
    EXPECT_EQ(nameless->componentId, -1);

    // A second Build does nothing; a later named zone is linked at once when finished.
    CFlyerZone* late = MakeBoxZone(35, 0, 45, 10, 0, 4, "air", false);
    g_flyerZoneGraph.Build();
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 6u);
    late->PostConstruction();
    EXPECT_EQ(LinkedZones(late), std::vector<CFlyerZone*>{apart});
    EXPECT_EQ(late->componentId, apart->componentId);
    late->PostConstruction();  // twice: no second link
    EXPECT_EQ(LinkedZones(apart), std::vector<CFlyerZone*>{late});
}

TEST_F(FlyerTest, PortalsAndTheDistanceTriangle) {
    // B in the middle, linked to A, C and D.
    CFlyerZone* a = MakeBoxZone(0, 0, 10, 10, 0, 4);
    CFlyerZone* b = MakeBoxZone(6, 0, 20, 10, 0, 4);
    CFlyerZone* c = MakeBoxZone(18, 0, 30, 10, 2, 4);
    CFlyerZone* d = MakeBoxZone(12, 8, 16, 20, 0, 4);
    g_flyerZoneGraph.Build();
    ASSERT_EQ(LinkedZones(b), (std::vector<CFlyerZone*>{a, c, d}));

    ASSERT_EQ(b->links.Count(), 3u);
    const Vec3 portals[3] = {b->links[0].portal, b->links[1].portal, b->links[2].portal};
    EXPECT_NEAR(portals[0].x, 8.0f, 1e-4f);
    EXPECT_NEAR(portals[0].y, 5.0f, 1e-4f);
    EXPECT_NEAR(portals[0].z, 2.0f, 1e-4f);
    EXPECT_NEAR(portals[1].x, 19.0f, 1e-4f);
    EXPECT_NEAR(portals[1].z, 3.0f, 1e-4f) << "the middle of the common height range";
    EXPECT_NEAR(portals[2].x, 14.0f, 1e-4f);
    EXPECT_NEAR(portals[2].y, 9.0f, 1e-4f);
    EXPECT_EQ(b->links[0].node, static_cast<CNode*>(a));
    EXPECT_EQ(b->links[1].searchKey, -1);

    // n(n+1)/2 distances; P and Q (Q < P) at P(P-1)/2 + Q, point 0 the centre.
    ASSERT_EQ(b->portalDistances.Count(), 6u);
    const Vec3 points[4] = {b->centre, portals[0], portals[1], portals[2]};
    for (uint32_t p = 1; p <= 3; ++p)
        for (uint32_t q = 0; q < p; ++q) {
            EXPECT_NEAR(b->portalDistances[p * (p - 1) / 2 + q], Dist(points[p], points[q]), 1e-4f) << p << "," << q;
            EXPECT_EQ(b->GetDistance(q, p), b->GetDistance(p, q));
        }
    EXPECT_EQ(a->portalDistances.Count(), 1u);
}

TEST_F(FlyerTest, RemovingAndAddingZonesKeepsComponents) {
    Chain chain;
    g_flyerZoneGraph.Build();
    const int32_t old = chain.b->componentId;
    ASSERT_EQ(chain.a->componentId, old);
    ASSERT_EQ(chain.c->componentId, old);

    g_agentsManager.DestroyTrigger(chain.b->id);
    EXPECT_NE(chain.a->componentId, old);
    EXPECT_NE(chain.c->componentId, old);
    EXPECT_NE(chain.a->componentId, chain.c->componentId);
    EXPECT_TRUE(LinkedZones(chain.a).empty());
    EXPECT_EQ(chain.a->links.Count(), 0u);
    EXPECT_EQ(chain.a->portalDistances.Count(), 0u);
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 2u);

    CFlyerZone* bridge = MakeBoxZone(5, 0, 20, 10, 0, 4);
    EXPECT_EQ(LinkedZones(bridge), (std::vector<CFlyerZone*>{chain.a, chain.c}));
    EXPECT_EQ(chain.a->componentId, bridge->componentId);
    EXPECT_EQ(chain.c->componentId, bridge->componentId);
    EXPECT_EQ(chain.c->links.Count(), 1u);
}

TEST_F(FlyerTest, ClearThenBuildGivesTheSameGraph) {
    Chain chain;
    g_flyerZoneGraph.Build();
    CFlyerPathPoints first;
    ASSERT_TRUE(g_flyerZoneGraph.FindPath(chain.a, chain.c, Vec3{1, 5, 2}, first));
    const std::vector<float> distances(chain.b->portalDistances.begin(), chain.b->portalDistances.end());

    g_flyerZoneGraph.Clear();
    EXPECT_FALSE(g_flyerZoneGraph.IsBuilt());
    EXPECT_FALSE(g_flyerZoneGraph.AreZonesRegistered());
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 0u);
    EXPECT_EQ(g_flyerZoneGraph.GetGroups().Count(), 0u);
    EXPECT_EQ(chain.b->links.Count(), 0u);
    g_flyerZoneGraph.Build();
    EXPECT_EQ(g_flyerZoneGraph.GetNodes().Count(), 0u) << "no zone registered since the Clear";

    // A zone registering again makes the next Build take every zone, each relinked from scratch.
    g_flyerZoneGraph.Clear();
    chain.a->SetGroupId("air");
    g_flyerZoneGraph.Build();
    EXPECT_EQ(LinkedZones(chain.b), (std::vector<CFlyerZone*>{chain.a, chain.c}));
    EXPECT_EQ(LinkedZones(chain.a), std::vector<CFlyerZone*>{chain.b});
    EXPECT_EQ(std::vector<float>(chain.b->portalDistances.begin(), chain.b->portalDistances.end()), distances);
    EXPECT_EQ(chain.a->componentId, chain.c->componentId);
    CFlyerPathPoints second;
    ASSERT_TRUE(g_flyerZoneGraph.FindPath(chain.a, chain.c, Vec3{1, 5, 2}, second));
    ASSERT_EQ(second.Count(), first.Count());
    for (uint32_t i = 0; i < first.Count(); ++i) EXPECT_EQ(second[i].zoneId, first[i].zoneId);

    // A zone destroyed while the graph is cleared leaves no pointer behind in its old neighbours.
    g_flyerZoneGraph.Clear();
    g_agentsManager.DestroyTrigger(chain.b->id);
    EXPECT_TRUE(LinkedZones(chain.a).empty());
    EXPECT_TRUE(chain.a->IsLineInside(Vec3{1, 5, 2}, Vec3{9, 5, 2}));
}

TEST_F(FlyerTest, OpenListHeapRules) {
    CFlyerZoneGraph graph;
    CNode n[6];
    // Equal to the smallest cost: the new entry becomes the top.
    graph.PushOpen({&n[0], nullptr, 1.0f});
    graph.PushOpen({&n[1], nullptr, 5.0f});
    graph.PushOpen({&n[2], nullptr, 3.0f});
    graph.PushOpen({&n[3], nullptr, 1.0f});
    EXPECT_EQ(graph.GetOpenList()[0].node, &n[3]);

    // After a pop the right child is taken only when strictly cheaper than the left.
    struct Case {
        float left, right;
        int top;
    };
    for (const Case& test : {Case{5.0f, 5.0f, 1}, Case{5.0f, 4.0f, 2}}) {
        CFlyerZoneGraph heap;
        heap.PushOpen({&n[0], nullptr, 0.0f});
        heap.PushOpen({&n[1], nullptr, test.left});
        heap.PushOpen({&n[2], nullptr, test.right});
        heap.PushOpen({&n[4], nullptr, 9.0f});
        heap.PopOpen();
        EXPECT_EQ(heap.GetOpenList()[0].node, &n[test.top]) << test.left << " " << test.right;
        EXPECT_EQ(heap.GetOpenList().Count(), 3u);
        while (heap.GetOpenList().Count()) heap.PopOpen();
        heap.PopOpen();  // empty: nothing
    }
    while (graph.GetOpenList().Count()) graph.PopOpen();
}

TEST_F(FlyerTest, FindPathThroughPortals) {
    Chain chain;
    CFlyerZone* island = MakeBoxZone(50, 0, 60, 10, 0, 4);
    g_flyerZoneGraph.Build();
    const Vec3 start{1, 5, 2};
    CFlyerPathPoints path;

    // Different components: no search at all.
    const int32_t counter = g_flyerZoneGraph.GetSearchCounter();
    EXPECT_FALSE(g_flyerZoneGraph.FindPath(chain.a, island, start, path));
    EXPECT_EQ(g_flyerZoneGraph.GetSearchCounter(), counter);

    ASSERT_TRUE(g_flyerZoneGraph.FindPath(chain.a, chain.c, start, path));
    ExpectPath(path, {{start, chain.a->id}, {Vec3{9, 5, 2}, chain.b->id}, {Vec3{17, 5, 2}, chain.c->id}});
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);
    EXPECT_EQ(g_flyerZoneGraph.GetSearchCounter(), counter + 1);

    // Back the other way (stale keys of the last search are told by their key).
    ASSERT_TRUE(g_flyerZoneGraph.FindPath(chain.c, chain.a, Vec3{25, 5, 2}, path));
    ExpectPath(path, {{Vec3{25, 5, 2}, chain.c->id}, {Vec3{17, 5, 2}, chain.b->id}, {Vec3{9, 5, 2}, chain.a->id}});

    // A zone to itself without a loop back into it.
    EXPECT_FALSE(g_flyerZoneGraph.FindPath(chain.b, chain.b, Vec3{12, 5, 2}, path));
    EXPECT_EQ(path.Count(), 0u);
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);
}

TEST_F(FlyerTest, FindPathTakesTheCheaperRoute) {
    // From S two ways to G: through a short zone above, or a long one below.
    CFlyerZone* s = MakeBoxZone(0, 0, 10, 30, 0, 4);
    CFlyerZone* up = MakeBoxZone(8, 20, 22, 30, 0, 4);
    CFlyerZone* down = MakeBoxZone(8, 0, 40, 8, 0, 4);
    CFlyerZone* g = MakeBoxZone(20, 0, 30, 30, 0, 4);
    g_flyerZoneGraph.Build();
    ASSERT_EQ(LinkedZones(s), (std::vector<CFlyerZone*>{up, down}));
    CFlyerPathPoints path;
    ASSERT_TRUE(g_flyerZoneGraph.FindPath(s, g, Vec3{5, 24, 2}, path));
    ASSERT_EQ(path.Count(), 3u);
    EXPECT_EQ(path[1].zoneId, up->id);
    EXPECT_EQ(path[2].zoneId, g->id);
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);
}

TEST_F(FlyerTest, FindPathBackIntoTheStartZoneThroughALoop) {
    // A long zone with a short side loop M-N whose portals lie on the line from the start to the portal A-N: the
    // way round the loop costs exactly as much as the direct portal, and reaches A again.
    CFlyerZone* a = MakeBoxZone(0, 0, 30, 10, 0, 4);
    CFlyerZone* m = MakeBoxZone(2, 0, 6, 10, 0, 4);
    CFlyerZone* n = MakeBoxZone(4, 0, 30, 10, 0, 4, "air");
    g_flyerZoneGraph.Build();
    ASSERT_EQ(LinkedZones(a), (std::vector<CFlyerZone*>{m, n}));
    CFlyerPathPoints path;
    const Vec3 start{0.5f, 5, 2};
    ASSERT_TRUE(g_flyerZoneGraph.FindPath(a, a, start, path));
    ExpectPath(path,
               {{start, a->id}, {m->links[0].portal, m->id}, {m->links[1].portal, n->id}, {n->links[0].portal, a->id}});
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);

    // Off that line the way round costs more than N's own seed: N is then entered from A directly, its portal to
    // A becomes the entry portal, and the pending way back through it is stale and skipped.
    EXPECT_FALSE(g_flyerZoneGraph.FindPath(a, a, Vec3{0.5f, 1, 2}, path));
    EXPECT_EQ(path.Count(), 0u);
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);
}

TEST_F(FlyerTest, AcceptorSearch) {
    Chain chain;
    CFlyerZone* d = MakeBoxZone(24, 0, 34, 10, 0, 4);
    g_flyerZoneGraph.Build();
    CFlyerPathPoints path;

    // Everything accepted: the start zone is never offered, its nearest neighbour wins.
    CountingAcceptor all;
    all.accepted = {chain.a, chain.b, chain.c, d};
    ASSERT_TRUE(
        g_flyerZoneGraph.FindPathToAcceptor(chain.b, Vec3{12, 5, 2}, all, g_flyerZoneGraph.NewSearchKey(), path));
    EXPECT_EQ(all.asked.count(chain.b), 0u);
    ASSERT_EQ(path.Count(), 2u);
    EXPECT_EQ(path[1].zoneId, chain.a->id);
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);

    // Only D: the way runs through C; nothing refused is asked twice.
    CountingAcceptor onlyD;
    onlyD.accepted = {d};
    ASSERT_TRUE(
        g_flyerZoneGraph.FindPathToAcceptor(chain.a, Vec3{1, 5, 2}, onlyD, g_flyerZoneGraph.NewSearchKey(), path));
    ASSERT_EQ(path.Count(), 4u);
    EXPECT_EQ(path[3].zoneId, d->id);
    for (const auto& [zone, count] : onlyD.asked) EXPECT_EQ(count, 1) << zone->id;

    // Nothing accepted: every zone but the start asked once per key, then failure.
    CountingAcceptor none;
    const int32_t key = g_flyerZoneGraph.NewSearchKey();
    EXPECT_FALSE(g_flyerZoneGraph.FindPathToAcceptor(chain.a, Vec3{1, 5, 2}, none, key, path));
    EXPECT_EQ(path.Count(), 0u);
    EXPECT_EQ(none.asked, (std::map<CFlyerZone*, int>{{chain.b, 1}, {chain.c, 1}, {d, 1}}));
    EXPECT_FALSE(g_flyerZoneGraph.FindPathToAcceptor(chain.a, Vec3{1, 5, 2}, none, key, path));
    EXPECT_EQ(none.asked[chain.b], 1) << "the same key: refused zones are not asked again";
    EXPECT_EQ(g_flyerZoneGraph.GetOpenList().Count(), 0u);
}

TEST_F(FlyerTest, ScriptAcceptor) {
    Chain chain;
    g_flyerZoneGraph.Build();
    ScriptSystemStartup();
    ASSERT_NE(g_pScriptVM, nullptr);
    const std::string source =
        "asked <- []\n"
        "function Wanted(id) { asked.append(id); return id == " +
        std::to_string(chain.c->id) +
        " }\n"
        "function Broken(id) { return nosuchthing(id) }\n";
    ScriptObject main = sc_compilebuffer(source.data(), int32_t(source.size()), "acceptor.nut");
    ASSERT_FALSE(main.IsNull());
    CScriptCall().BeginClosure(main).Finish();
    ScriptObject root(g_pScriptVM->m_RootTable);
    {
        CFlyerScriptAcceptor wanted(root.GetValueByName("Wanted"));
        CFlyerPathPoints path;
        ASSERT_TRUE(
            g_flyerZoneGraph.FindPathToAcceptor(chain.a, Vec3{1, 5, 2}, wanted, g_flyerZoneGraph.NewSearchKey(), path));
        EXPECT_EQ(path[path.Count() - 1].zoneId, chain.c->id);
        ScriptObject asked = root.GetValueByName("asked");
        EXPECT_EQ(asked.GetNumberAsInt(0), chain.b->id) << "the zone's trigger id is the argument";

        CFlyerScriptAcceptor broken(root.GetValueByName("Broken"));
        EXPECT_FALSE(broken.Accept(chain.b)) << "a failed call counts as false";
        CFlyerScriptAcceptor missing(root.GetValueByName("Missing"));
        EXPECT_FALSE(missing.Accept(chain.b));
    }
    main.SetNull();
    root.SetNull();
    DestroyScriptHost();
}

TEST_F(FlyerTest, ZoneLookups) {
    Chain chain;
    CFlyerZone* high = MakeBoxZone(0, 0, 10, 10, 10, 4);
    g_flyerZoneGraph.Build();
    const String air("air");

    EXPECT_EQ(g_flyerZoneGraph.FindZoneContaining(Vec3{9, 5, 2}, air), chain.a) << "the first of the group";
    EXPECT_EQ(g_flyerZoneGraph.FindZoneContaining(Vec3{12, 5, 4}, air), chain.b) << "the top counts";
    EXPECT_EQ(g_flyerZoneGraph.FindZoneContaining(Vec3{12, 5, 5}, air), nullptr);
    EXPECT_EQ(g_flyerZoneGraph.FindZoneContaining(Vec3{12, 5, 2}, String("none")), nullptr);

    // Nearest under the limit, any component or one; a containing zone at once.
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(1e30f, -1, air, Vec3{2, 5, 12}), high);
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(1e30f, chain.a->componentId, air, Vec3{2, 5, 12}), chain.a);
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(1e30f, -1, air, Vec3{30, 5, 2}), chain.c);
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(15.0f, -1, air, Vec3{30, 5, 2}), nullptr) << "16 is not below 15";
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(0.0f, -1, air, Vec3{12, 5, 2}), chain.b);
    EXPECT_EQ(CFlyerZone::FindInGroupContaining(1e30f, -1, String("none"), Vec3{12, 5, 2}), nullptr);
}
