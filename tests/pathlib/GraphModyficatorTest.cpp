// Graph modificators: the mesh's table, meta connections and their links, and the path data's notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MeshFixtures.h"
#include "pathlib/PathfindData.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/CustomLink.h"
#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/GraphModyficator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/NavMesh.h"

namespace GraphModyficatorTestLocal {

using PathLib::CCustomLink;
using PathLib::CMetaLink;
using PathLib::CNavGraph;
using PathLib::CNavMesh;
using PathLib::CNodeSet;
using PathLib::CPathfindData;
using PathLib::CPathLink;
using PathLib::CPathNode;

// Two floors 10 apart (x 0..10 and 20..30), with `graphs` generated graphs of radius 0.3.
void TwoFloors(CNavMesh& mesh, uint32_t graphs) {
    NavTestSupport::MeshData data;
    NavTestSupport::AddGrid(data, 10, 3, 0, 0, 0);
    NavTestSupport::AddGrid(data, 10, 3, 20, 0, 0);
    ASSERT_TRUE(NavTestSupport::BuildMesh(mesh, data));
    mesh.occluderGrid.Init();
    PathLib::CGraphGeneratorSettings settings;
    // The graphs share one radius and so differ only by index.
    for (uint32_t i = 0; i < graphs; ++i) settings.radii.Add(0.3f);
    ASSERT_TRUE(mesh.GenerateGraphs(settings));
}

// Gives null when the graph has no block at that index, so a test can assert on the result.
CNodeSet* SetOf(CNavGraph& graph, uint32_t index = 0) {
    return graph.blocks.Count() > index ? graph.blocks[index].set : nullptr;
}

// Searches from the first node to the last. Nodes follow the order of the triangles, so on the
// mesh of TwoFloors these two lie on different floors and a path needs something that bridges the
// gap.
bool Connected(CNavGraph& graph, uint32_t forbidden) {
    PathLib::CPathRequest request;
    request.graph = &graph;
    request.start = &graph.nodes[0];
    request.goal = &graph.nodes[graph.nodes.Count() - 1];
    request.goalPosition = request.goal->position;
    request.forbiddenFlags = forbidden;
    return graph.FindPath(*graph.search, request);
}

// Keeps the notices in the order they arrive, so a test can check what was sent and also that
// nothing was.
class RecordingData : public CPathfindData {
public:
    void Notify(uint32_t kind) override { notices.push_back(kind); }
    std::vector<uint32_t> notices;
};

// The last argument is a mask of graphs, so 1 puts the connection into graph 0, as one more block.
// Ids start at 1 and a freed one is not handed out again: with 2 destroyed, the next spawn gets 4.
// An unknown id such as 99 changes nothing.
TEST(GraphModyficatorTest, IdsGrowAndDestroyKeepsOrder) {
    CNavMesh mesh;
    TwoFloors(mesh, 1);
    const Vec3 a{9, 1.5f, 0};
    const Vec3 b{21, 1.5f, 0};
    EXPECT_EQ(mesh.SpawnMetaConnection(a, b, -1, 1), 1u);
    EXPECT_EQ(mesh.SpawnMetaConnection(a, b, -1, 1), 2u);
    EXPECT_EQ(mesh.SpawnMetaConnection(a, b, -1, 1), 3u);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 3u);
    mesh.DestroyMetaConnection(2);
    mesh.DestroyMetaConnection(99);
    ASSERT_EQ(mesh.modificators.Count(), 2u);
    EXPECT_EQ(mesh.modificators[0].key, 1u);
    EXPECT_EQ(mesh.modificators[1].key, 3u);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 2u);
    EXPECT_EQ(mesh.SpawnMetaConnection(a, b, -1, 1), 4u);
}

TEST(GraphModyficatorTest, MetaConnectionJoinsFloorsWithPlainOrMetaLink) {
    struct Case {
        int32_t kind;
        float ax, bx;
        uint32_t nodeFlags;
        uint32_t linkFlags;
        float length;
    };
    // A plain link is re-tested against the mesh like any other, so it is shown on one floor; a meta link
    // keeps its walkable bit across the gap.
    for (const Case c : {Case{-1, 2, 8, 0x4, 0x34, 6}, Case{7, 9, 21, 0x44, 0x74, 12}}) {
        CNavMesh mesh;
        TwoFloors(mesh, 1);
        CNavGraph& graph = *mesh.GetGraph(0);
        // The labels are made current first, so the spawned nodes and links have to be taken up as
        // changes to a graph that is already labelled.
        graph.UpdateComponents();
        EXPECT_FALSE(Connected(graph, 0x89));
        mesh.SpawnMetaConnection(Vec3{c.ax, 1.5f, 0}, Vec3{c.bx, 1.5f, 0}, c.kind, 1);
        CNodeSet* set = SetOf(graph);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->nodes.Count(), 2u);
        // Bit 0x10 is the one AddNodeToSet adds. It is masked out to compare the rest, where a
        // meta connection carries 0x40 on top of the plain 0x4.
        EXPECT_EQ(set->nodes[0]->flags & ~0x10u, c.nodeFlags);
        CPathLink* link = set->links[0];
        EXPECT_EQ(link->flags, c.linkFlags);
        EXPECT_EQ(link->nodeA, set->nodes[0]);
        EXPECT_NEAR(link->length, c.length, 1e-5f);
        // Each end is joined to four graph nodes around it.
        EXPECT_EQ(set->links.Count(), 9u);
        // The link between the two ends is listed at both, so each end has 1 + 4 links, while the
        // set holds it once: 1 + 4 + 4 = 9.
        EXPECT_EQ(set->nodes[0]->links.Count(), 5u);
        EXPECT_EQ(Connected(graph, 0x89), c.kind != -1);
        CCustomLink* custom = CCustomLink::FromLink(link);
        EXPECT_EQ(custom != nullptr, c.kind != -1);
        // A plain link has no custom link behind it, so the steps from here on apply to the meta
        // link alone.
        if (!custom) continue;
        RecordingData agent;
        agent.planFlags = 0;
        // Planning claims the link by adding 0x80, which turns 0x74 into 0xF4. The searches here
        // forbid 0x89, which contains 0x80, so they refuse the link until OnReleased makes it
        // available again.
        EXPECT_TRUE(custom->OnPlanned(agent));
        EXPECT_EQ(agent.planFlags, 0x30u);
        EXPECT_EQ(link->flags, 0xF4u);
        EXPECT_FALSE(Connected(graph, 0x89)) << "taken: other searches keep off";
        EXPECT_TRUE(custom->OnEntered(agent));
        // The notice carries the kind the connection was spawned with.
        EXPECT_EQ(agent.notices, std::vector<uint32_t>{7});
        EXPECT_TRUE(custom->OnReleased(agent));
        EXPECT_TRUE(Connected(graph, 0x89));
    }
}

TEST(GraphModyficatorTest, MaskLengthAndReapply) {
    CNavMesh mesh;
    TwoFloors(mesh, 3);
    // Mask 0b0101 has bits 0 and 2 set, so graph 1 is left out. The modificator's nodeSets is
    // indexed by graph number, so its sets are found at 0 and 2.
    const uint32_t id = mesh.SpawnMetaConnection(Vec3{9, 1.5f, 0}, Vec3{21, 1.5f, 0}, -1, 0b0101);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 1u);
    EXPECT_EQ(mesh.GetGraph(1)->blocks.Count(), 0u);
    EXPECT_EQ(mesh.GetGraph(2)->blocks.Count(), 1u);
    auto* modificator = static_cast<PathLib::CMetaConnectionModyficator*>(mesh.modificators[0].modificator);
    // The block id is copied because Apply puts a new set in place of this one. The override
    // reaches the link through that rebuild and replaces the straight distance of 12.
    const uint16_t before = modificator->nodeSets[0]->blockId;
    modificator->lengthOverride = 2.5f;
    modificator->Apply(mesh);
    EXPECT_NE(modificator->nodeSets[0]->blockId, before);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 1u) << "the old set left the graph";
    EXPECT_FLOAT_EQ(modificator->nodeSets[2]->links[0]->length, 2.5f);
    mesh.DestroyMetaConnection(id);
    EXPECT_EQ(mesh.GetGraph(2)->blocks.Count(), 0u);
}

TEST(GraphModyficatorTest, SpawnDuringAreaLoadWaitsForTheFinish) {
    CNavMesh mesh;
    TwoFloors(mesh, 1);
    mesh.SpawnMetaConnection(Vec3{9, 1.5f, 0}, Vec3{21, 1.5f, 0}, -1, 1);
    // Beginning takes the existing set out of the graph. A second call does not nest: the single
    // FinishModifications below resets areaLoadStarted and puts in both the earlier connection and
    // the one spawned in between.
    mesh.BeginModifications();
    mesh.BeginModifications();
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 0u);
    mesh.SpawnMetaConnection(Vec3{8, 1.5f, 0}, Vec3{22, 1.5f, 0}, -1, 1);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 0u);
    mesh.FinishModifications();
    EXPECT_EQ(mesh.areaLoadStarted, 0);
    EXPECT_EQ(mesh.GetGraph(0)->blocks.Count(), 2u);
}

TEST(GraphModyficatorTest, AConnectionOutlivesTheGraphsItWasPutInto) {
    // A level load destroys the graphs while the connection is still in them (its area load takes it out only
    // afterwards, walking the set's links): the set must then hold no link to a node that no longer lists it.
    CNavMesh mesh;
    TwoFloors(mesh, 1);
    mesh.SpawnMetaConnection(Vec3{9, 1.5f, 0}, Vec3{21, 1.5f, 0}, -1, 1);
    const CNodeSet* set = mesh.modificators[0].modificator->nodeSets[0];
    ASSERT_NE(set, nullptr);
    // A link is joined when both of its ends exist and both list it. A set without links passes
    // too, so the check also allows the links to have been dropped together with the old graph.
    auto joined = [](const CNodeSet& s) {
        for (CPathLink* link : s.links) {
            for (const CPathNode* end : {link->nodeA, link->nodeB}) {
                if (!end || std::find(end->links.begin(), end->links.end(), link) == end->links.end()) return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(joined(*set));
    PathLib::CGraphGeneratorSettings settings;
    settings.radii.Add(0.3f);
    ASSERT_TRUE(mesh.GenerateGraphs(settings));
    EXPECT_TRUE(joined(*set));

    mesh.BeginModifications();
    mesh.FinishModifications();
    // The graph is fetched again because GenerateGraphs replaced it, and the set is read from its
    // block because applying the connection again builds a new one.
    CNavGraph& graph = *mesh.GetGraph(0);
    ASSERT_EQ(graph.blocks.Count(), 1u);
    EXPECT_EQ(SetOf(graph)->links.Count(), 9u);
    EXPECT_TRUE(joined(*SetOf(graph)));
}

TEST(GraphModyficatorTest, ConnectToNearbyNodesTakesTheFirstFourReachable) {
    CNavMesh mesh;
    NavTestSupport::MeshData data;
    NavTestSupport::AddGrid(data, 12, 12, 0, 0, 0);
    ASSERT_TRUE(NavTestSupport::BuildMesh(mesh, data));
    mesh.occluderGrid.Init();
    const float radii[1] = {0.0f};
    ASSERT_TRUE(mesh.CreateGraphs(1, radii));
    CNavGraph& graph = *mesh.GetGraph(0);
    graph.ReserveNodes(20);
    // Five columns and four rows with a spacing of 2: node 7 lands at (5, 3) and node 12 at (5,
    // 5), the very spot where the set's second node is placed below.
    for (int i = 0; i < 20; ++i) graph.AddNode(Vec3{1.0f + float(i % 5) * 2.0f, 1.0f + float(i / 5) * 2.0f, 0}, 4);
    graph.BuildNodeTree();
    CNodeSet* set = new CNodeSet;
    ASSERT_TRUE(graph.RegisterNodeSet(set));
    // A neighbour from the same set that must not be picked, since the new links are to lead to
    // the graph's own nodes.
    CPathNode* own = graph.AddNodeToSet(set, Vec3{5.5f, 5.5f, 0}, 4);
    CPathNode* node = graph.AddNodeToSet(set, Vec3{5, 5, 0}, 4);
    TDynArray<CPathNode*> expected;
    const Vec3 p = node->position;
    // The box reaches 10 each way from (5, 5) and so covers all twenty graph nodes, and on this
    // open floor each of them is reachable. What decides is the order in which the tree hands them
    // out, not their distance, so that order is collected here to compare with.
    const float box[6] = {p.x - 10, p.y - 10, p.z - 10, p.x + 10, p.y + 10, p.z + 10};
    PathLib::CNodeKdTree::CollectNodesInBox(graph.nodeTree->root, box, expected);
    graph.ConnectToNearbyNodes(set, node);
    ASSERT_EQ(node->links.Count(), 4u);
    uint32_t k = 0;
    for (CPathNode* candidate : expected) {
        if (candidate == own || candidate == node) continue;
        if (k < 4) {
            EXPECT_EQ(node->links[k]->GetOther(node), candidate);
        }
        ++k;
    }
    EXPECT_EQ(k, 20u);
    // The graph refers to the set until it is unregistered, so this has to come before the delete.
    graph.UnregisterNodeSet(set);
    delete set;
}

TEST(GraphModyficatorTest, PathDataStartsIdleAndReleasesOnFinish) {
    RecordingData data;
    EXPECT_EQ(data.requiredFlags, 4u);
    EXPECT_EQ(data.forbiddenFlags, 0x89u);
    EXPECT_FLOAT_EQ(data.radius, 0.5f);
    EXPECT_EQ(data.customLinkId, 0xFFFFu);
    EXPECT_EQ(data.state, uint32_t(PathLib::PATH_STATE_IDLE));
    // The stored class is one lower than the argument: 2 is kept as 1.
    data.SetSizeClass(2);
    EXPECT_EQ(data.sizeClass, 1u);
    EXPECT_EQ(data.meshFlags, 0x200u);
    data.path.Add(Vec3{1, 2, 3});
    // The path and the reservation are filled by hand so that OnPathFinished has something to
    // clear. No navigation is loaded here, so releasing link 5 has to work without a link to be
    // found.
    data.reservedLinks.Add(5);
    data.OnPathStarted();
    EXPECT_EQ(data.state, uint32_t(PathLib::PATH_STATE_FOLLOWING));
    data.OnPathFinished();
    EXPECT_EQ(data.state, uint32_t(PathLib::PATH_STATE_IDLE));
    EXPECT_EQ(data.path.Count(), 0u);
    EXPECT_EQ(data.reservedLinks.Count(), 0u);
    // A plain custom link hears nothing.
    CCustomLink plain;
    EXPECT_FALSE(plain.OnPlanned(data));
    EXPECT_FALSE(plain.OnEntered(data));
    EXPECT_FALSE(plain.OnReleased(data));
    EXPECT_TRUE(data.notices.empty());
}

}  // namespace GraphModyficatorTestLocal
