// The node tree's searches: nearest with every kind of condition against a brute force, the prune and tie
// rules, the reach search's near shortcut, and the hidden-node collection's distance bounds and capacity.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

#include "pathlib/PathfindData.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace NodeKdTreeQueriesTestLocal {

using PathLib::CNodeKdTree;
using PathLib::CPathNode;

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

struct Forest {
    std::vector<CPathNode> nodes;
    CNodeKdTree tree;
    explicit Forest(const std::vector<Vec3>& positions, int16_t components = 1) : nodes(positions.size()) {
        std::vector<CPathNode*> items;
        for (size_t i = 0; i < positions.size(); ++i) {
            nodes[i].id = uint32_t(i);
            nodes[i].position = positions[i];
            nodes[i].component = int16_t(1 + int(i) % components);
            nodes[i].flags = 4;
            items.push_back(&nodes[i]);
        }
        EXPECT_TRUE(tree.Build(items.data(), uint32_t(items.size())));
    }
};

class EvenX : public PathLib::CNodeAcceptor {
public:
    bool Accept(const Vec3* p) override { return int(p->x) % 2 == 0; }
};

TEST(NodeKdTreeQueries, NearestSearchesMatchABruteForce) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-20, 20);
    std::vector<Vec3> positions;
    for (int i = 0; i < 300; ++i)
        positions.push_back(Vec3{float(coordinate(random)), float(coordinate(random)), float(coordinate(random) / 4)});
    Forest forest(positions, 3);
    EvenX even;
    for (int q = 0; q < 200; ++q) {
        const Vec3 p{float(coordinate(random)) + 0.25f, float(coordinate(random)), float(coordinate(random)) / 4};
        const int16_t component = int16_t(1 + q % 3);
        CNodeKdTree::CRangeQuery range;
        range.centreX = p.x + 3;
        range.centreY = p.y;
        range.range = 64.0f;
        range.component = component;
        range.acceptor = &even;
        // The conditions of each search, checked plainly.
        struct Search {
            const char* name;
            bool (*accept)(const CPathNode&, const CNodeKdTree::CRangeQuery&);
        } searches[] = {
            {"nearest", [](const CPathNode&, const CNodeKdTree::CRangeQuery&) { return true; }},
            {"component",
             [](const CPathNode& n, const CNodeKdTree::CRangeQuery& r) { return n.component == r.component; }},
            {"range",
             [](const CPathNode& n, const CNodeKdTree::CRangeQuery& r) {
                 const float dx = n.position.x - r.centreX, dy = n.position.y - r.centreY;
                 return n.component == r.component && dx * dx + dy * dy <= r.range;
             }},
            {"acceptor",
             [](const CPathNode& n, const CNodeKdTree::CRangeQuery& r) {
                 const float dx = n.position.x - r.centreX, dy = n.position.y - r.centreY;
                 return n.component == r.component && dx * dx + dy * dy <= r.range && int(n.position.x) % 2 == 0;
             }},
        };
        for (int s = 0; s < 4; ++s) {
            float expected = FLT_MAX;
            for (const CPathNode& n : forest.nodes)
                if (searches[s].accept(n, range)) expected = std::min(expected, DistanceSquared(n.position, p));
            CPathNode* best = nullptr;
            float bestSquared = FLT_MAX;
            switch (s) {
                case 0:
                    CNodeKdTree::FindNearest(forest.tree.root, p, best, bestSquared);
                    break;
                case 1:
                    CNodeKdTree::FindNearestInComponent(forest.tree.root, p, best, bestSquared, component);
                    break;
                case 2:
                    CNodeKdTree::FindNearestInRange(forest.tree.root, p, best, bestSquared, range);
                    break;
                case 3:
                    CNodeKdTree::FindNearestInRangeWithAcceptor(forest.tree.root, p, best, bestSquared, range);
                    break;
            }
            EXPECT_EQ(bestSquared, expected) << searches[s].name << " query " << q;
            if (expected == FLT_MAX) {
                EXPECT_EQ(best, nullptr);
            } else {
                ASSERT_NE(best, nullptr);
                EXPECT_TRUE(searches[s].accept(*best, range)) << searches[s].name;
                EXPECT_EQ(DistanceSquared(best->position, p), expected);
            }
        }
    }
}

TEST(NodeKdTreeQueries, LimitsTiesAndEdges) {
    Forest forest({{0, 0, 0}, {4, 0, 0}, {-4, 0, 0}, {0, 5, 0}});
    CPathNode* best = nullptr;
    float bestSquared = FLT_MAX;
    // A query point on a node returns it at distance 0.
    CNodeKdTree::FindNearest(forest.tree.root, Vec3{4, 0, 0}, best, bestSquared);
    EXPECT_EQ(best, &forest.nodes[1]);
    EXPECT_EQ(bestSquared, 0.0f);
    // Equally far nodes never replace what was found (the caller's limit counts as found).
    best = nullptr;
    bestSquared = 16.0f;
    CNodeKdTree::FindNearest(forest.tree.root, Vec3{0, 0, 4}, best, bestSquared);
    EXPECT_EQ(best, nullptr) << "(0,0,0) lies exactly at the limit";
    // A node as far as the one already found does not replace it.
    best = &forest.nodes[2];
    bestSquared = 16.0f;
    CNodeKdTree::FindNearest(forest.tree.root, Vec3{0, 0, 4}, best, bestSquared);
    EXPECT_EQ(best, &forest.nodes[2]);
    // An empty tree leaves the best null.
    CNodeKdTree empty;
    best = nullptr;
    bestSquared = FLT_MAX;
    CNodeKdTree::FindNearest(empty.root, Vec3{0, 0, 0}, best, bestSquared);
    EXPECT_EQ(best, nullptr);
    // A node exactly on the range circle is accepted.
    CNodeKdTree::CRangeQuery range;
    range.centreX = 0;
    range.centreY = 0;
    range.range = 25.0f;
    range.component = 1;
    best = nullptr;
    bestSquared = FLT_MAX;
    CNodeKdTree::FindNearestInRange(forest.tree.root, Vec3{0, 9, 0}, best, bestSquared, range);
    EXPECT_EQ(best, &forest.nodes[3]);
}

TEST(NodeKdTreeQueries, WalkAndReachSearchesUseTheMesh) {
    PathLib::CNavMesh mesh;
    ASSERT_TRUE(mesh.CreateDefault());  // the flat square of +-10 at height 0
    // One node on the mesh, one off it (no walkable line reaches it), one without the walkable flag.
    Forest forest({{2, 0, 0}, {14, 0, 0}, {-1, 0, 0}});
    forest.nodes[2].flags = 0;
    const Vec3 origin{0, 0, 0};
    CNodeKdTree::CWalkQuery walk;
    walk.mesh = &mesh;
    walk.origin = &origin;
    walk.requiredFlags = 4;
    walk.forbiddenFlags = 0x89;
    walk.radius = 0.5f;
    walk.component = 1;
    CPathNode* best = nullptr;
    float bestSquared = FLT_MAX;
    CNodeKdTree::FindNearestWalkable(forest.tree.root, Vec3{0, 0, 0}, best, bestSquared, walk);
    EXPECT_EQ(best, &forest.nodes[0]) << "the nearer node lacks the required flag";
    best = nullptr;
    bestSquared = FLT_MAX;
    CNodeKdTree::FindNearestWalkableInComponent(forest.tree.root, Vec3{15, 0, 0}, best, bestSquared, walk);
    EXPECT_EQ(best, &forest.nodes[0]) << "the node off the mesh cannot be walked to";

    // The reach search takes a node inside `near` without any walk test, even one off the mesh.
    PathLib::CPathfindData agent;
    CNodeKdTree::CReachQuery reach;
    reach.mesh = &mesh;
    reach.component = 1;
    reach.origin = &origin;
    reach.reach = 1.0f;
    reach.agent = &agent;
    reach.near = 4.0f;
    best = nullptr;
    bestSquared = FLT_MAX;
    CNodeKdTree::FindNearestReaching(forest.tree.root, Vec3{15, 0, 0}, best, bestSquared, reach);
    EXPECT_EQ(best, &forest.nodes[1]);
    reach.near = 0.5f;
    best = nullptr;
    bestSquared = FLT_MAX;
    CNodeKdTree::FindNearestReaching(forest.tree.root, Vec3{15, 0, 0}, best, bestSquared, reach);
    EXPECT_NE(best, &forest.nodes[1]) << "outside near the node off the mesh fails its walk test";
}

TEST(NodeKdTreeQueries, HiddenNodesRespectTheBoundsAndTheCapacity) {
    PathLib::CNavMesh mesh;
    ASSERT_TRUE(mesh.CreateDefault());
    // Off the mesh nothing is walkable, so every node is hidden from a centre off the mesh.
    std::vector<Vec3> positions;
    for (int i = 0; i <= 10; ++i) positions.push_back(Vec3{30.0f + float(i), 0, 0});
    Forest forest(positions);
    std::vector<CPathNode*> found(4);
    CNodeKdTree::CHiddenQuery query;
    query.mesh = &mesh;
    query.component = 1;
    query.centre = Vec3{30, 0, 0};
    query.mirror = Vec3{20, 0, 0};  // behind the centre: every node is nearer the centre
    query.inner = 4.0f;             // exactly 2 away: excluded
    query.outer = 36.0f;            // exactly 6 away: excluded
    query.capacity = uint32_t(found.size());
    query.nodes = found.data();
    const float box[6] = {0, -50, -50, 100, 50, 50};
    CNodeKdTree::CollectHiddenNodes(forest.tree.root, box, query);
    EXPECT_EQ(query.count, 3u) << "distances 3, 4 and 5";
    for (uint32_t i = 0; i < query.count; ++i) {
        const float d = DistanceSquared(found[i]->position, query.centre);
        EXPECT_GT(d, 4.0f);
        EXPECT_LT(d, 36.0f);
    }
    // More matches than room: the extra ones are dropped.
    query.count = 0;
    query.inner = -1.0f;
    query.outer = 1000.0f;
    CNodeKdTree::CollectHiddenNodes(forest.tree.root, box, query);
    EXPECT_EQ(query.count, 4u);
    // A box that leaves some nodes out.
    query.count = 0;
    const float part[6] = {33.5f, -1, -1, 50, 1, 1};
    CNodeKdTree::CollectHiddenNodes(forest.tree.root, part, query);
    EXPECT_EQ(query.count, 4u);
    for (uint32_t i = 0; i < query.count; ++i) EXPECT_GE(found[i]->position.x, 34.0f);
}

}  // namespace NodeKdTreeQueriesTestLocal
