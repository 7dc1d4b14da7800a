// The manager's agent queries on the flat default square (+-10 at height 0) with a hand-made graph: nearest
// nodes and their range, the creature hook, reachable, random and hidden points, the perimeter query, and
// failure without graphs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/RandomGenerator.h"
#include "pathlib/PathfindData.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"

namespace PathfindQueriesTestLocal {

using PathLib::CPathfindManager;
using PathLib::CPathNode;

// Stands in for the creature check: it counts how often it is asked and gives the answers a test
// sets. The test only constructs one and never passes it to a query, so its lifetime decides when
// the manager can ask it.
class CountingCreatures : public CPathfindManager::CCreatureCollisions {
public:
    bool IsSegmentFree(const Vec3*, const Vec3*, float, uint32_t) override {
        ++segmentAsks;
        return segmentFree;
    }
    bool IsPositionFree(const Vec3*, float, uint32_t) override {
        ++positionAsks;
        return positionFree;
    }
    void ReleaseAllReservations() override {}
    int segmentAsks = 0, positionAsks = 0;
    // Both answers start as free, so a test has to turn one off before a refusal can come from
    // this hook.
    bool segmentFree = true, positionFree = true;
};

class PathfindQueriesTest : public ::testing::Test {
protected:
    // The navigation data has to exist before Mesh() can dereference it, and the graph before
    // Graph() can index it. Room for 64 nodes and links is reserved ahead of the first Node()
    // call. The fixed seed makes the random queries repeat from run to run. A failed ASSERT here
    // makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        CPathfindManager::CreateEmptyNavigationData();
        const float radius = 0.5f;
        ASSERT_TRUE(Mesh().CreateGraphs(1, &radius));
        ASSERT_TRUE(Graph().ReserveNodes(64));
        ASSERT_TRUE(Graph().ReserveLinks(64));
        CRandomGenerator::Seed(1234);
    }
    void TearDown() override { CPathfindManager::UnloadNavigation(); }
    PathLib::CNavMesh& Mesh() { return *CPathfindManager::GetNavMesh(); }
    // Valid only while the mesh has a graph, so not after DestroyGraphs().
    PathLib::CNavGraph& Graph() { return *Mesh().graphs[0]; }
    CPathNode* Node(float x, float y) { return Graph().AddNode(Vec3{x, y, 0}, PathLib::GRAPH_ELEMENT_WALKABLE); }
    // Builds the node tree and labels the components once the nodes are in.
    void Finish() {
        // This has to follow the last Node() or AddLink() call, since the tree and the component
        // labels are built from what the graph holds now. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(Graph().BuildNodeTree());
        Graph().UpdateComponents();
    }
    PathLib::CPathfindData agent;
};

TEST_F(PathfindQueriesTest, NearestNodeLooksOnlyWithinTwenty) {
    CPathNode* far = Node(9, 9);
    Finish();
    EXPECT_EQ(CPathfindManager::FindNearestNode(agent, Vec3{-9, -9, 0}, CPathfindManager::kAnyComponent), nullptr)
        << "25.5 away, though walkable";
    // 13 units away along x, inside the limit of twenty. The result is the very node that was
    // added, not a copy of its position.
    EXPECT_EQ(CPathfindManager::FindNearestNode(agent, Vec3{-4, 9, 0}, CPathfindManager::kAnyComponent), far);
    EXPECT_EQ(CPathfindManager::FindNearestNodeInComponent(agent, Vec3{-9, -9, 0}, -1.0f, far->component), far)
        << "a negative distance searches everywhere";
    // The same 25.5 units as above against a limit of 10: a distance that is not negative is a
    // real bound.
    EXPECT_EQ(CPathfindManager::FindNearestNodeInComponent(agent, Vec3{-9, -9, 0}, 10.0f, far->component), nullptr);
    Vec3 out;
    // The node at (9, 9) is sqrt(162), about 12.73, from the origin, so a range of 13 takes it in
    // and 12 just misses it.
    EXPECT_TRUE(CPathfindManager::GetClosestPathPoint(agent, Vec3{0, 0, 0}, 13.0f, out));
    EXPECT_FALSE(CPathfindManager::GetClosestPathPoint(agent, Vec3{0, 0, 0}, 12.0f, out));
}

TEST_F(PathfindQueriesTest, TheCreatureHookIsAskedOnlyWithItsFlag) {
    Node(0, 0);
    Finish();
    CountingCreatures creatures;
    // Set before the calls without the flag: if the hook were asked there, IsAccessible would
    // return false.
    creatures.positionFree = false;
    EXPECT_TRUE(CPathfindManager::IsAccessible(Vec3{1, 1, 0}, 0.5f, 0, 7));
    EXPECT_TRUE(CPathfindManager::IsSegmentWalkable(Vec3{1, 1, 0}, Vec3{2, 2, 0}, 0.5f, 0, 7));
    // The segment answer is still "free" at this point, so the walkable segment above proves
    // nothing by itself. The zero count shows that the hook was not asked.
    EXPECT_EQ(creatures.positionAsks + creatures.segmentAsks, 0);
    // The same point as before with 2 in place of 0 as the flags: now the hook's refusal decides
    // the result.
    EXPECT_FALSE(CPathfindManager::IsAccessible(Vec3{1, 1, 0}, 0.5f, 2, 7));
    EXPECT_EQ(creatures.positionAsks, 1);
    creatures.segmentFree = false;
    EXPECT_FALSE(CPathfindManager::IsSegmentWalkable(Vec3{1, 1, 0}, Vec3{2, 2, 0}, 0.5f, 2, 7));
    EXPECT_EQ(creatures.segmentAsks, 1);
}

TEST_F(PathfindQueriesTest, ReachablePointsAndHowFarShortTheAgentGets) {
    Node(0, 0);
    Node(8, 0);
    Finish();
    // A result of 0 means the agent gets all the way to the target; -1 below means there is no way
    // at all, and a positive value is the distance left over.
    EXPECT_EQ(CPathfindManager::CheckTargetReachable(agent, Vec3{0, 0, 0}, Vec3{5, 5, 0}, -1.0f), 0.0f);
    // A target off the square: from the node within reach the walk-in stops near the edge, short of it.
    const float shortBy = CPathfindManager::CheckTargetReachable(agent, Vec3{0, 0, 0}, Vec3{14, 0, 0}, 6.5f);
    // Of the two nodes only (8, 0) lies within 6.5 of the target, 6 units away. Walking from it
    // towards x = 14 ends just inside the edge at x = 10, which leaves a little more than 4.
    EXPECT_GT(shortBy, 4.0f);
    EXPECT_LT(shortBy, 5.0f);
    // Without a reach the nearest node must see the target itself, which lies off the square.
    EXPECT_EQ(CPathfindManager::CheckTargetReachable(agent, Vec3{0, 0, 0}, Vec3{14, 0, 0}, -1.0f), -1.0f);
    // From off the square nothing is reachable.
    EXPECT_EQ(CPathfindManager::CheckTargetReachable(agent, Vec3{30, 0, 0}, Vec3{0, 0, 0}, -1.0f), -1.0f);
    // Same start, target and reach as the case that fell short above: ending near the edge still
    // counts as finding a point.
    EXPECT_TRUE(CPathfindManager::FindReachablePoint(agent, Vec3{0, 0, 0}, Vec3{14, 0, 0}, 6.5f, nullptr));
}

TEST_F(PathfindQueriesTest, NudgedPositionsLieOneUnitFromTheNodeInATableDirection) {
    CPathNode* node = Node(2, 3);
    Finish();
    // The direction is drawn at random, so eight draws are checked and each must fit the table.
    for (int round = 0; round < 8; ++round) {
        Vec3 out;
        ASSERT_TRUE(CPathfindManager::GetClosestAccessibleRandomizedPosition(agent, Vec3{2.2f, 3.1f, 0}, Vec3{0, 0, 0},
                                                                             5.0f, 0.0f, 0.5f, out));
        const float dx = out.x - node->position.x, dy = out.y - node->position.y;
        EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-6f);
        // Exact comparison works for the axis directions, because 2 + 1 and 3 - 1 have no rounding
        // error in float. The diagonals need a tolerance: near 2.7 floats lie about 2.4e-7 apart,
        // so 0.70710677 does not come back exactly after the subtraction.
        const bool axis = (std::fabs(dx) == 1.0f && dy == 0.0f) || (dx == 0.0f && std::fabs(dy) == 1.0f);
        const bool diagonal =
            std::fabs(std::fabs(dx) - 0.70710677f) < 1e-6f && std::fabs(std::fabs(dy) - 0.70710677f) < 1e-6f;
        EXPECT_TRUE(axis || diagonal) << dx << " " << dy;
    }
}

TEST_F(PathfindQueriesTest, RandomPointsInRangeAndHiddenFromAViewpoint) {
    CPathNode* a = Node(1, 0);
    CPathNode* b = Node(-3, 2);
    CPathNode* offMesh = Node(12, 0);  // no walkable line reaches it: hidden from everywhere
    // One component.
    Graph().AddLink(a, b, PathLib::GRAPH_ELEMENT_WALKABLE);
    // The links must be in before Finish() labels the components; they tie all three nodes
    // together, so the node off the square is not ruled out for being in another component.
    Graph().AddLink(a, offMesh, PathLib::GRAPH_ELEMENT_WALKABLE);
    Finish();
    Vec3 out;
    // The centre is node a's own position, so even a node at distance 0 is refused.
    EXPECT_FALSE(
        CPathfindManager::GetRandomAccessiblePointInRange(agent, Vec3{0, 0, 0}, Vec3{1, 0, 0}, 0.0f, out, nullptr))
        << "range 0 accepts nothing";
    // Around (1, 0) with range 2 only node a qualifies: b is sqrt(20), about 4.47, away and the
    // third node 11. That makes the random pick predictable.
    ASSERT_TRUE(
        CPathfindManager::GetRandomAccessiblePointInRange(agent, Vec3{0, 0, 0}, Vec3{1, 0, 0}, 2.0f, out, nullptr));
    EXPECT_EQ(out.x, a->position.x);
    // Every node on the square sees the viewpoint; only the one off it (on the agent's side) is hidden.
    for (int round = 0; round < 4; ++round) {
        // Range 30 takes in all three nodes, so the hidden one must win by visibility and not by
        // distance. Repeating the draw guards against a lucky pick.
        ASSERT_TRUE(CPathfindManager::GetRandomAccessiblePointNotVisibleFrom(Vec3{1, 0, 0}, Vec3{0, 0, 0}, agent, 0.5f,
                                                                             30.0f, out));
        EXPECT_EQ(out.x, offMesh->position.x);
    }
    // Only the range differs from the loop above. The node off the square is 12 from (0, 0) and 11
    // from (1, 0), so it drops out, and a and b are both in sight.
    EXPECT_FALSE(
        CPathfindManager::GetRandomAccessiblePointNotVisibleFrom(Vec3{1, 0, 0}, Vec3{0, 0, 0}, agent, 0.5f, 11.0f, out))
        << "within 11 every node has a walkable line to the viewpoint";
}

TEST_F(PathfindQueriesTest, PerimeterPointsAndTheirLimits) {
    Node(0, 0);
    Node(3, 0);
    Node(0, 3);
    Finish();
    Vec3 out;
    // Spacing and radius are both 2 here, well under the limit of radius = 2 x spacing that the
    // second call breaks with 2.5 against 1.
    ASSERT_TRUE(CPathfindManager::GetAccessiblePointAroundPerimeter(Vec3{-4, 0, 0}, Vec3{0, 0, 0}, agent, 2.0f, 2.0f,
                                                                    out, 5.0f));
    // Compares the squared distance from the origin, so 1e-4 allows the radius itself to be off by
    // about 2.5e-5.
    EXPECT_NEAR(out.x * out.x + out.y * out.y, 4.0f, 1e-4f) << "on the circle of radius 2";
    EXPECT_FALSE(CPathfindManager::GetAccessiblePointAroundPerimeter(Vec3{-4, 0, 0}, Vec3{0, 0, 0}, agent, 1.0f, 2.5f,
                                                                     out, 5.0f))
        << "a radius over twice the spacing has no such points";
}

TEST_F(PathfindQueriesTest, GraphQueriesFailWithoutGraphs) {
    // Undoes the graph that SetUp made while the mesh stays loaded, so Graph() and Node() must not
    // be used from here on. TearDown then unloads a mesh without graphs.
    Mesh().DestroyGraphs();
    Vec3 out;
    EXPECT_EQ(CPathfindManager::FindNearestNode(agent, Vec3{0, 0, 0}, CPathfindManager::kAnyComponent), nullptr);
    EXPECT_FALSE(CPathfindManager::GetClosestPathPoint(agent, Vec3{0, 0, 0}, 5.0f, out));
    // This query reports failure as FLT_MAX, the largest distance, where the others give null or
    // false.
    EXPECT_EQ(CPathfindManager::ApproachPoint(Vec3{0, 0, 0}, agent, 1, 5.0f, out), FLT_MAX);
    EXPECT_FALSE(
        CPathfindManager::GetRandomAccessiblePointInRange(agent, Vec3{0, 0, 0}, Vec3{0, 0, 0}, 5.0f, out, nullptr));
    // Without a node to pick, the position falls back to zero. The value alone does not tell a
    // caller whether a node really stands at the origin.
    const Vec3 origin = CPathfindManager::GetRandomNodePosition();
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
}

TEST_F(PathfindQueriesTest, RandomNodePositionIsANodeOfTheLastGraph) {
    Node(4, 5);
    Node(-2, 1);
    Finish();
    for (int i = 0; i < 5; ++i) {
        const Vec3 p = CPathfindManager::GetRandomNodePosition();
        // Both coordinates are checked as a pair, so a mix of the two nodes such as (4, 1) would
        // fail. SetUp makes a single graph, which is therefore also the last one.
        EXPECT_TRUE((p.x == 4 && p.y == 5) || (p.x == -2 && p.y == 1));
    }
}

}  // namespace PathfindQueriesTestLocal
