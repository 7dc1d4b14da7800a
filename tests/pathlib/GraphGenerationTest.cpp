// Graphs generated from the navigation mesh: nodes and links from triangles, node placement, splitting long
// links and rerouting blocked ones.
#include <gtest/gtest.h>

#include <cmath>

#include "MeshFixtures.h"
#include "pathlib/astarpathfinding/GraphGenerator.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"

namespace GraphGenerationTestLocal {

using PathLib::CGraphGeneratorSettings;
using PathLib::CNavGraph;
using PathLib::CNavMesh;
using PathLib::CPathLink;
using PathLib::CPathNode;

// A failed ASSERT leaves only this helper, and the calling test carries on. The occluder grid is
// initialised here so that AddBlock can be used right afterwards.
void Floor(CNavMesh& mesh, int nx, int ny) {
    NavTestSupport::MeshData data;
    NavTestSupport::AddGrid(data, nx, ny, 0, 0, 0);
    ASSERT_TRUE(NavTestSupport::BuildMesh(mesh, data));
    mesh.occluderGrid.Init();
}

uint32_t AddBlock(CNavMesh& mesh, float x0, float y0, float x1, float y1) {
    auto* o = new PathLib::CPersistantOccluder;
    const Vec2 outline[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // The block reaches from z -1 to 3 and so cuts through the floor at z 0. EXPECT is used
    // because ASSERT compiles only in functions that return void.
    EXPECT_TRUE(o->SetOutline(outline, 4, -1.0f, 3.0f));
    return mesh.occluderGrid.AddOccluder(o);
}

CNavGraph* OneGraph(CNavMesh& mesh, float radius, uint32_t nodeRoom) {
    const float radii[1] = {radius};
    EXPECT_TRUE(mesh.CreateGraphs(1, radii));
    CNavGraph* graph = mesh.GetGraph(0);
    graph->ReserveNodes(nodeRoom);
    graph->ReserveLinks(nodeRoom);
    return graph;
}

TEST(GraphGenerationTest, TwoTrianglesGiveTwoCentroidsAndOneLink) {
    CNavMesh mesh;
    NavTestSupport::MeshData data;
    data.vertices = {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}};
    data.triangles = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(NavTestSupport::BuildMesh(mesh, data));
    mesh.occluderGrid.Init();
    CGraphGeneratorSettings settings;
    settings.radii.Add(0.25f);
    ASSERT_TRUE(mesh.GenerateGraphs(settings));
    ASSERT_EQ(mesh.GetGraphCount(), 1u);
    CNavGraph& graph = *mesh.GetGraph(0);
    ASSERT_EQ(graph.nodes.Count(), 2u);
    // The first triangle's x values 0, 6 and 6 sum to 12, a third of which is 4, and its y values
    // sum to 6, which gives 2. Nodes are numbered like their triangles.
    EXPECT_FLOAT_EQ(graph.nodes[0].position.x, 12.0f * 0.33333334f);
    EXPECT_FLOAT_EQ(graph.nodes[0].position.y, 6.0f * 0.33333334f);
    EXPECT_FLOAT_EQ(graph.nodes[1].position.x, 6.0f * 0.33333334f);
    EXPECT_EQ(graph.nodes[0].flags & PathLib::GRAPH_ELEMENT_WALKABLE, PathLib::GRAPH_ELEMENT_WALKABLE);
    ASSERT_EQ(graph.links.Count(), 1u);
    // The shared diagonal gives one link, not one from each side, and it runs from the higher node
    // to the lower.
    EXPECT_EQ(graph.links[0].nodeA, &graph.nodes[1]);
    EXPECT_EQ(graph.links[0].nodeB, &graph.nodes[0]);
    EXPECT_GT(graph.revision, 0u);
    ASSERT_NE(graph.nodeTree, nullptr);
}

TEST(GraphGenerationTest, MoreThanFourRadiiFail) {
    CNavMesh mesh;
    Floor(mesh, 4, 4);
    CGraphGeneratorSettings settings;
    for (int i = 0; i < 5; ++i) settings.radii.Add(0.5f);
    EXPECT_FALSE(mesh.GenerateGraphs(settings));
    // The list is refused as a whole: the first four radii leave no graph behind.
    EXPECT_EQ(mesh.GetGraphCount(), 0u);
}

TEST(GraphGenerationTest, LongLinksSplitIntoEqualPiecesOfAtMostTen) {
    struct Case {
        float length;
        uint32_t pieces;
    };
    // The number of pieces is the length over 10, rounded up: 25 gives three of about 8.33 and
    // 10.5 gives two of 5.25, while exactly 10 stays whole.
    for (const Case c : {Case{25.0f, 3}, Case{10.0f, 1}, Case{10.5f, 2}}) {
        CNavMesh mesh;
        Floor(mesh, 30, 3);
        CNavGraph& graph = *OneGraph(mesh, 0.5f, 16);
        CPathNode* a = graph.AddNode(Vec3{1, 1.5f, 0}, 0);
        CPathNode* b = graph.AddNode(Vec3{1 + c.length, 1.5f, 0}, 0);
        graph.AddLink(a, b, 0);
        graph.SubdivideLinks();
        ASSERT_EQ(graph.links.Count(), c.pieces) << c.length;
        ASSERT_EQ(graph.nodes.Count(), c.pieces + 1) << c.length;
        for (const CPathLink& link : graph.links) EXPECT_NEAR(link.length, c.length / float(c.pieces), 1e-4f);
        // The split link now ends at the far node.
        EXPECT_EQ(graph.links[0].nodeB, &graph.nodes[1]);
    }
}

TEST(GraphGenerationTest, SplitWithoutRoomOrFloorLeavesTheLink) {
    CNavMesh mesh;
    NavTestSupport::MeshData data;
    // Two floors with a gap between x 10 and 20: the middle points have nothing under them.
    NavTestSupport::AddGrid(data, 10, 2, 0, 0, 0);
    NavTestSupport::AddGrid(data, 10, 2, 20, 0, 0);
    ASSERT_TRUE(NavTestSupport::BuildMesh(mesh, data));
    CNavGraph& graph = *OneGraph(mesh, 0.5f, 8);
    CPathNode* a = graph.AddNode(Vec3{1, 1, 0}, 0);
    // The link is 28 long and would need three pieces, with middle points at about x 10.33 and
    // 19.67, both over the gap. Two more nodes would fit into the room for eight, so the missing
    // floor is what stops the split, and no part of it is left behind.
    CPathNode* b = graph.AddNode(Vec3{29, 1, 0}, 0);
    graph.AddLink(a, b, 0);
    graph.SubdivideLinks();
    EXPECT_EQ(graph.nodes.Count(), 2u);
    EXPECT_EQ(graph.links.Count(), 1u);
    EXPECT_EQ(graph.links[0].nodeA, &graph.nodes[0]);
}

TEST(GraphGenerationTest, NodeNearAnOccluderIsPushedClear) {
    CNavMesh mesh;
    Floor(mesh, 20, 20);
    AddBlock(mesh, 5.2f, 2.0f, 8.0f, 8.0f);
    CNavGraph& graph = *OneGraph(mesh, 0.75f, 8);
    graph.AddNode(Vec3{5.0f, 5.0f, 0.0f}, 0);
    graph.FixNodePositions();
    // The block's near face is at x 5.2, so the node ends up 0.8 away from it, which is the radius
    // 0.75 and 0.05 more. It moves straight away from that face, so y stays at 5.
    EXPECT_NEAR(graph.nodes[0].position.x, 4.4f, 1e-4f);
    EXPECT_NEAR(graph.nodes[0].position.y, 5.0f, 1e-4f);
    // A node that cannot move (buried deep inside) stays, unwalkable.
    graph.AddNode(Vec3{6.5f, 5.0f, 0.0f}, 0);
    graph.FixNodePositions();
    EXPECT_FLOAT_EQ(graph.nodes[1].position.x, 6.5f);
    EXPECT_EQ(graph.nodes[1].flags & PathLib::GRAPH_ELEMENT_WALKABLE, 0u);
}

TEST(GraphGenerationTest, BlockedLinkIsReroutedAroundTheOccluder) {
    CNavMesh mesh;
    Floor(mesh, 20, 20);
    // The block's edge at y 9.8 is 0.2 from the straight line at y 10. The line itself misses the
    // block, but an agent of radius 0.5 does not fit.
    AddBlock(mesh, 9.0f, 8.0f, 11.0f, 9.8f);
    CNavGraph& graph = *OneGraph(mesh, 0.5f, 16);
    CPathNode* a = graph.AddNode(Vec3{5, 10, 0}, 0);
    CPathNode* b = graph.AddNode(Vec3{15, 10, 0}, 0);
    graph.AddLink(a, b, 0);
    graph.RerouteLinks();
    ASSERT_GT(graph.nodes.Count(), 2u);
    const uint32_t flags = graph.GetQueryFlags();
    for (const CPathLink& link : graph.links) {
        EXPECT_EQ(link.flags, PathLib::GRAPH_ELEMENT_WALKABLE);
        EXPECT_TRUE(mesh.IsSegmentWalkable(flags, link.nodeA->position, link.nodeB->position, 0.5f));
    }
    // A single chain has one link fewer than it has nodes, so a leftover or doubled link would
    // show here. The revision rises once for the whole pass, not for each node added.
    EXPECT_EQ(graph.links.Count(), graph.nodes.Count() - 1);
    EXPECT_EQ(graph.revision, 1u);
    // A link through the occluder, or with a buried end, stays as it was.
    CNavGraph& other = *OneGraph(mesh, 0.5f, 16);
    // Node c lies inside the block, which covers x 9 to 11 and y 8 to 9.8. The second OneGraph
    // call has replaced the mesh's graphs, so graph is not used from here on.
    CPathNode* c = other.AddNode(Vec3{10, 9, 0}, 0);
    CPathNode* d = other.AddNode(Vec3{15, 9, 0}, 0);
    other.AddLink(c, d, 0);
    other.RerouteLinks();
    EXPECT_EQ(other.nodes.Count(), 2u);
    EXPECT_EQ(other.links[0].flags, 0u);
}

}  // namespace GraphGenerationTestLocal
