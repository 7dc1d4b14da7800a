// Occluders: convex geometry, groups, the grid and its queries, and what occluders do to the graphs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "MeshFixtures.h"
#include "core/PlaneGeometry.h"
#include "pathlib/astarpathfinding/AstarSearch.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/astarpathfinding/NodeKdTree.h"
#include "pathlib/navmesh/Occluder.h"
#include "pathlib/navmesh/OccluderGrid.h"

using namespace NavTestSupport;
using PathLib::CConvexOccluder;
using PathLib::CDynamicOccluder;
using PathLib::CNavMesh;
using PathLib::COccluder;
using PathLib::CPersistantOccluder;

namespace {

template <typename T>
T* Box(float x0, float y0, float x1, float y1, float z0 = 0.0f, float z1 = 3.0f, uint32_t mask = 0) {
    T* o = new T;
    const Vec2 outline[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    EXPECT_TRUE(o->SetOutline(outline, 4, z0, z1));
    o->mask = mask;
    return o;
}

// A flat floor of nx x ny unit cells at z 0, with its occluder grid made.
void Floor(CNavMesh& mesh, int nx, int ny) {
    MeshData data;
    AddGrid(data, nx, ny, 0, 0, 0);
    ASSERT_TRUE(BuildMesh(mesh, data));
    mesh.occluderGrid.Init();
}

TEST(OccluderTest, ConvexGeometry) {
    std::unique_ptr<CPersistantOccluder> o(Box<CPersistantOccluder>(5, 5, 7, 7));
    EXPECT_EQ(o->boxMin.z, 0.0f);
    EXPECT_EQ(o->boxMax.x, 7.0f);
    // Points on the outline follow the crossing test.
    for (const Vec2 p : {Vec2{5, 6}, Vec2{7, 6}, Vec2{6, 5}, Vec2{6, 7}}) {
        EXPECT_EQ(o->IsPointFree(Vec3{p.x, p.y, 1}), !IsPointInPolygon2D(p, o->outline.Data(), 4)) << p.x << "," << p.y;
    }
    EXPECT_FALSE(o->IsPointFree({6, 6, 1}));
    EXPECT_TRUE(o->IsCircleFree({4, 6, 0}, 0.9f));
    EXPECT_FALSE(o->IsCircleFree({4, 6, 0}, 1.0f));
    EXPECT_FALSE(o->IsSegmentFree({3, 6, 0}, {9, 6, 0}));
    EXPECT_TRUE(o->IsSegmentFree({3, 4, 0}, {9, 4, 0}));
    EXPECT_FALSE(o->IsSweptCircleFree({3, 4, 0}, {9, 4, 0}, 1.0f));
    EXPECT_TRUE(o->IsSweptCircleFree({3, 4, 0}, {9, 4, 0}, 0.9f));
    // Radius 0 looks at the start, a positive radius at the end.
    EXPECT_FALSE(o->IsSweptCircleFree({6, 6, 0}, {6.5f, 6.5f, 0}, 0.0f));
    EXPECT_FALSE(o->IsSweptCircleFree({1, 1, 0}, {6, 6, 0}, 0.1f));

    Vec3 out{-1, -1, -1};
    EXPECT_EQ(o->GetClosestEdgePoint({6, 6.5f, 2}, 5.0f, out), 0.0f);
    EXPECT_EQ(out.y, 6.5f);
    EXPECT_NEAR(o->GetClosestEdgePoint({4.5f, 6, 2}, 1.0f, out), 0.5f, 1e-6f);
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.z, 0.0f);  // the box's floor
    EXPECT_EQ(o->GetClosestEdgePoint({4.5f, 6, 2}, 0.5f, out), FLT_MAX);
    // Ahead: moving away from the occluder finds nothing, towards it the near edge.
    EXPECT_EQ(o->GetClosestEdgePointAhead(Vec2{-1, 0}, {4.5f, 6, 0}, 2.0f, out), FLT_MAX);
    EXPECT_NEAR(o->GetClosestEdgePointAhead(Vec2{1, 0}, {4.5f, 6, 0}, 2.0f, out), 0.5f, 1e-6f);
    Vec3 onSegment;
    EXPECT_NEAR(o->GetSegmentDistance({3, 4.7f, 0}, {9, 4.7f, 0}, 0.5f, onSegment, out), 0.3f, 1e-5f);
    EXPECT_NEAR(out.y, 5.0f, 1e-6f);
}

TEST(OccluderTest, EscapeTriesTheEdgeFromTheLastVertexFirst) {
    CNavMesh mesh;
    Floor(mesh, 20, 20);
    std::unique_ptr<CPersistantOccluder> o(Box<CPersistantOccluder>(5, 5, 7, 7));
    Vec3 out{};
    ASSERT_TRUE(o->FindEscapePoint(mesh, {6, 6, 0}, 0.5f, out));
    EXPECT_NEAR(out.x, 6.0f - 1.51f, 1e-5f);  // across the edge x = 5 (vertex 3 to vertex 0)
    EXPECT_NEAR(out.y, 6.0f, 1e-5f);
    // With that side off the mesh, the next edge (y = 5) is taken.
    std::unique_ptr<CPersistantOccluder> edge(Box<CPersistantOccluder>(0.5f, 5, 2.5f, 7));
    ASSERT_TRUE(edge->FindEscapePoint(mesh, {1.5f, 6, 0}, 0.5f, out));
    EXPECT_NEAR(out.y, 6.0f - 1.51f, 1e-5f);
}

TEST(OccluderTest, GroupsAskTheChildrenTheyMeet) {
    PathLib::COccludersGroup group(true);
    ASSERT_TRUE(group.AddChild(Box<CPersistantOccluder>(0, 0, 1, 1)));
    ASSERT_TRUE(group.AddChild(Box<CPersistantOccluder>(3, 0, 4, 1, 5, 6)));
    EXPECT_TRUE(group.IsPersistent());
    EXPECT_EQ(group.boxMax.x, 4.0f);
    EXPECT_FALSE(group.IsPointFree({0.5f, 0.5f, 1}));
    EXPECT_TRUE(group.IsPointFree({3.5f, 0.5f, 1}));  // that child stands at 5 to 6
    EXPECT_FALSE(group.IsPointFree({3.5f, 0.5f, 5.5f}));
    EXPECT_FALSE(group.IsSegmentFree({-1, 0.5f, 0}, {2, 0.5f, 0}));
    Vec3 out;
    EXPECT_NEAR(group.GetClosestEdgePoint({2, 0.5f, 0}, 2.0f, out), 1.0f, 1e-6f);
}

TEST(OccluderTest, GridCellsAndIds) {
    CNavMesh mesh;
    Floor(mesh, 100, 40);
    EXPECT_EQ(mesh.occluderGrid.width, 4u);   // (100 - 0 + 1) / 32 + 1
    EXPECT_EQ(mesh.occluderGrid.height, 2u);  // (40 - 0 + 1) / 32 + 1
    PathLib::COccluderGrid& grid = mesh.occluderGrid;
    EXPECT_EQ(grid.AddOccluder(Box<CPersistantOccluder>(1, 1, 2, 2)), 1u);
    EXPECT_EQ(grid.AddOccluder(Box<CPersistantOccluder>(3, 1, 4, 2)), 2u);
    EXPECT_EQ(grid.AddOccluder(Box<CPersistantOccluder>(5, 1, 6, 2)), 3u);
    delete grid.RemoveOccluder(3);
    EXPECT_EQ(grid.RemoveOccluder(3), nullptr);
    EXPECT_EQ(grid.AddOccluder(Box<CPersistantOccluder>(5, 1, 6, 2)), 4u);

    CNavMesh empty;
    empty.occluderGrid.Init();
    EXPECT_EQ(empty.occluderGrid.width, 1u);
    EXPECT_EQ(empty.occluderGrid.height, 1u);

    CNavMesh far;
    MeshData data;
    data.vertices = {Vec3{0, 0, 0}, Vec3{1e9f, 0, 0}, Vec3{0, 1, 0}};
    data.triangles = {0, 1, 2};
    ASSERT_TRUE(BuildMesh(far, data));
    far.occluderGrid.Init();
    EXPECT_EQ(far.occluderGrid.width, PathLib::COccluderGrid::kMaxCells);
    EXPECT_EQ(far.occluderGrid.CellIndex(5e8f, 0), PathLib::COccluderGrid::kMaxCells - 1);
}

// Counts how often the grid asks it.
struct CountingOccluder : CPersistantOccluder {
    int asked = 0;
    bool IsCircleFree(const Vec3& p, float r) override {
        ++asked;
        return CPersistantOccluder::IsCircleFree(p, r);
    }
};

TEST(OccluderTest, GridQueries) {
    CNavMesh mesh;
    Floor(mesh, 100, 40);
    PathLib::COccluderGrid& grid = mesh.occluderGrid;
    // Spans all four columns and both rows of cells.
    CountingOccluder* wide = Box<CountingOccluder>(10, 20, 90, 38);
    grid.AddOccluder(wide);
    EXPECT_FALSE(grid.IsCircleFree({50, 30, 0}, 60.0f, 0));
    EXPECT_EQ(wide->asked, 1);
    // Outside the mesh box: filed in the border cells and still found.
    grid.AddOccluder(Box<CPersistantOccluder>(-50, 2, -48, 4));
    EXPECT_FALSE(grid.IsCircleFree({-49, 3, 0}, 0.5f, 0));
    EXPECT_FALSE(grid.IsSegmentFree({-60, 3, 0}, {-40, 3, 0}, 0));
    // Height: an occluder from 0 to 5 is no candidate for a query at 10, it is at 4.
    grid.AddOccluder(Box<CPersistantOccluder>(50, 2, 52, 4, 0, 5));
    EXPECT_TRUE(grid.IsCircleFree({51, 3, 10}, 0.5f, 0));
    EXPECT_FALSE(grid.IsCircleFree({51, 3, 4}, 0.5f, 0));
    // Masks: bit 0 of the occluder's mask hides it from queries of size class 0.
    grid.AddOccluder(Box<CPersistantOccluder>(60, 2, 62, 4, 0, 3, 0x1));
    EXPECT_TRUE(grid.IsCircleFree({61, 3, 0}, 0.5f, 0x1));
    EXPECT_FALSE(grid.IsCircleFree({61, 3, 0}, 0.5f, 0x2));
    Vec3 out;
    EXPECT_NEAR(grid.FindClosestFreePoint({49, 3, 0}, 2.0f, out, 0), 1.0f, 1e-6f);
    EXPECT_EQ(grid.FindClosestFreePoint({49, 3, 20}, 2.0f, out, 0), FLT_MAX);
}

TEST(OccluderTest, NavigationQueries) {
    CNavMesh mesh;
    Floor(mesh, 20, 20);
    mesh.occluderGrid.AddOccluder(Box<CPersistantOccluder>(5, 5, 7, 7));
    const uint32_t sizeClass0 = 0x100;
    // Radius 0 tests the line, 0.001 the swept circle, which touches the occluder's edge.
    EXPECT_TRUE(mesh.IsSegmentWalkable(sizeClass0, {3, 4.9995f, 0}, {9, 4.9995f, 0}, 0.0f));
    EXPECT_FALSE(mesh.IsSegmentWalkable(sizeClass0, {3, 4.9995f, 0}, {9, 4.9995f, 0}, 0.001f));
    EXPECT_FALSE(mesh.IsSegmentWalkable(sizeClass0, {3, 6, 0}, {9, 6, 0}, 0.0f));
    EXPECT_TRUE(mesh.IsSegmentWalkable(sizeClass0 | 0x1000, {3, 6, 0}, {9, 6, 0}, 0.0f));
    EXPECT_FALSE(mesh.IsPointAccessible(sizeClass0, {4.7f, 6, 0}, 0.5f));
    EXPECT_TRUE(mesh.IsPointAccessible(sizeClass0 | 0x1000, {4.7f, 6, 0}, 0.5f));

    // Border at 0.4 and occluder at 0.3: the occluder; both at 0.3: the border.
    mesh.occluderGrid.AddOccluder(Box<CPersistantOccluder>(0.7f, 9, 2, 11));
    mesh.occluderGrid.AddOccluder(Box<CPersistantOccluder>(19.0f, 1.5f, 19.4f, 2.5f));
    Vec3 out;
    EXPECT_NEAR(mesh.FindClosestPoint(sizeClass0, {0.4f, 10, 0}, 1.0f, out), 0.3f, 1e-5f);
    EXPECT_NEAR(out.x, 0.7f, 1e-6f);
    EXPECT_NEAR(mesh.FindClosestPoint(sizeClass0, {19.7f, 2, 0}, 1.0f, out), 0.3f, 1e-5f);
    EXPECT_NEAR(out.x, 20.0f, 1e-5f);
}

TEST(OccluderTest, MakePointAccessible) {
    CNavMesh mesh;
    Floor(mesh, 20, 20);
    const uint32_t flags = 0x100;
    Vec3 out{-1, -1, -1};
    // 0.2 from the west wall with radius 0.5: pushed to 0.51 and accepted on the second test.
    ASSERT_TRUE(mesh.MakePointAccessible(flags, {0.2f, 10, 0.5f}, 0.5f, 2.0f, out));
    EXPECT_NEAR(out.x, 0.51f, 1e-5f);
    EXPECT_EQ(out.z, 0.0f);
    // A blocker at distance 0 is refused.
    out = Vec3{-1, -1, -1};
    EXPECT_FALSE(mesh.MakePointAccessible(flags, {0, 10, 0}, 0.5f, 2.0f, out));
    EXPECT_EQ(out.x, -1.0f);
    // No surface within 1: a negative search radius takes the surface below, never the edge step.
    ASSERT_TRUE(mesh.MakePointAccessible(flags, {10, 10, 5}, 0.5f, -1.0f, out));
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_FALSE(mesh.MakePointAccessible(flags, {-0.3f, 10, 0}, 0.5f, -1.0f, out));
    // With a search radius the edge step puts a point beside the mesh onto it.
    ASSERT_TRUE(mesh.MakePointAccessible(flags, {-0.3f, 10, 0}, 0.5f, 1.0f, out));
    EXPECT_NEAR(out.x, 0.51f, 1e-4f);
    // A point inside an occluder escapes first.
    mesh.occluderGrid.AddOccluder(Box<CPersistantOccluder>(5, 5, 7, 7));
    ASSERT_TRUE(mesh.MakePointAccessible(flags, {6, 6, 0}, 0.5f, 2.0f, out));
    EXPECT_TRUE(mesh.IsPointAccessible(flags, out, 0.5f));
}

// A graph of nodes every 2 units over a 20 x 20 floor, linked to their right and upper neighbours.
class OccluderGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        Floor(m_mesh, 20, 20);
        const float radius = 0.5f;
        ASSERT_TRUE(m_mesh.CreateGraphs(1, &radius));
        m_graph = m_mesh.graphs[0];
        ASSERT_TRUE(m_graph->ReserveNodes(200));
        ASSERT_TRUE(m_graph->ReserveLinks(400));
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) m_graph->AddNode(Vec3{1.0f + 2 * x, 1.0f + 2 * y, 0}, 0x4);
        }
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                if (x < 8) m_graph->AddLink(At(x, y), At(x + 1, y), 0x4);
                if (y < 8) m_graph->AddLink(At(x, y), At(x, y + 1), 0x4);
            }
        }
        ASSERT_TRUE(m_graph->BuildNodeTree());
        m_graph->UpdateComponents();
    }
    PathLib::CPathNode* At(int x, int y) { return &m_graph->nodes[uint32_t(y * 9 + x)]; }
    bool Walkable(PathLib::CPathNode* a, PathLib::CPathNode* b) {
        PathLib::CPathLink* link = a->FindLinkTo(b);
        return link && (link->flags & 0x4);
    }

    CNavMesh m_mesh;
    PathLib::CNavGraph* m_graph = nullptr;
};

TEST_F(OccluderGraphTest, DynamicOccluderCutsAndRestores) {
    // Covers the node at (9, 9) and the links around it.
    const uint32_t revision = m_graph->revision;
    const uint32_t id = m_mesh.occluderGrid.AddOccluder(Box<CDynamicOccluder>(8.2f, 8.2f, 9.8f, 9.8f));
    auto* occluder = static_cast<CDynamicOccluder*>(m_mesh.occluderGrid.occluders[0].occluder);
    ASSERT_NE(occluder->nodeSets[0], nullptr);
    EXPECT_EQ(occluder->nodeSets[0]->blockId, 1);
    EXPECT_GT(m_graph->revision, revision);
    EXPECT_FALSE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_FALSE(Walkable(At(4, 4), At(4, 5)));
    EXPECT_TRUE(Walkable(At(2, 4), At(3, 4)));
    // Four corners, one cut node each, linked in a ring and to nodes nearby.
    ASSERT_EQ(occluder->nodeSets[0]->nodes.Count(), 4u);
    for (PathLib::CPathNode* node : occluder->nodeSets[0]->nodes) {
        EXPECT_TRUE(node->flags & 0x4);
        EXPECT_GE(node->links.Count(), 2u);
        EXPECT_LE(node->links.Count(), 6u);
        EXPECT_TRUE(PathLib::CNodeKdTree::Contains(m_graph->nodeTree->root, node));
    }
    // A path still goes round it.
    PathLib::CPathRequest request;
    request.start = At(3, 4);
    request.goal = At(5, 4);
    ASSERT_TRUE(m_graph->FindPath(*m_graph->search, request));
    EXPECT_GT(request.path.Count(), 3u);
    EXPECT_NE(At(3, 4)->component, -1);

    delete m_mesh.occluderGrid.RemoveOccluder(id);
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_TRUE(Walkable(At(4, 4), At(4, 5)));
    EXPECT_EQ(m_graph->GetNodeById(1u << 16), nullptr);
    for (PathLib::CPathNode& node : m_graph->nodes) {
        for (PathLib::CPathLink* link : node.links) EXPECT_FALSE(link->flags & 0x10);
    }
}

TEST_F(OccluderGraphTest, PersistentOccluderChangesGraphsOnlyWhenBaked) {
    const uint32_t links = m_graph->links.Count();
    m_mesh.occluderGrid.AddOccluder(Box<CPersistantOccluder>(8.2f, 8.2f, 9.8f, 9.8f));
    EXPECT_EQ(m_graph->links.Count(), links);
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_FALSE(m_mesh.IsPointAccessible(0x100, {9, 9, 0}, 0.5f));  // but queries see it at once

    const uint32_t revision = m_graph->revision;
    m_mesh.occluderGrid.BakePersistentOccluders();
    EXPECT_EQ(m_graph->revision, revision + 1);
    EXPECT_EQ(m_graph->nodes.Count(), 81u - 1 + 4);  // the covered node dropped, four cut nodes added
    for (uint32_t i = 0; i < m_graph->nodes.Count(); ++i) EXPECT_EQ(m_graph->nodes[i].id, i);
    for (uint32_t j = 0; j < m_graph->links.Count(); ++j) {
        const PathLib::CPathLink& link = m_graph->links[j];
        EXPECT_EQ(link.id, j);
        EXPECT_TRUE(m_mesh.occluderGrid.IsSweptSegmentFree(link.nodeA->position, link.nodeB->position, 0.5f, 0));
    }
}

TEST_F(OccluderGraphTest, MaskBitZeroLeavesSizeClassZeroAlone) {
    m_mesh.occluderGrid.AddOccluder(Box<CDynamicOccluder>(8.2f, 8.2f, 9.8f, 9.8f, 0, 3, 0x1));
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_EQ(m_graph->blocks.Count(), 0u);
    m_mesh.occluderGrid.BakePersistentOccluders();
    EXPECT_EQ(m_graph->nodes.Count(), 81u);
}

TEST_F(OccluderGraphTest, SharpCornerGetsTwoCutNodes) {
    // A thin wedge whose tip at (13, 9) is sharp.
    auto* wedge = new CDynamicOccluder;
    const Vec2 outline[3] = {{10.2f, 8.6f}, {13.0f, 9.0f}, {10.2f, 9.4f}};
    ASSERT_TRUE(wedge->SetOutline(outline, 3, 0, 3));
    m_mesh.occluderGrid.AddOccluder(wedge);
    ASSERT_NE(wedge->nodeSets[0], nullptr);
    int nearTip = 0;
    for (PathLib::CPathNode* node : wedge->nodeSets[0]->nodes) {
        if (node->position.x > 12.5f) ++nearTip;
    }
    EXPECT_EQ(nearTip, 2);
}

TEST_F(OccluderGraphTest, AreaLoadDefersDynamicOccluders) {
    m_mesh.areaLoadStarted = 1;
    m_mesh.occluderGrid.AddOccluder(Box<CDynamicOccluder>(8.2f, 8.2f, 9.8f, 9.8f));
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_TRUE(m_mesh.occluderGrid.IsCircleFree({9, 9, 0}, 0.5f, 0));
    m_mesh.areaLoadStarted = 0;
    m_mesh.occluderGrid.ReinsertTemporaryOccluders();
    EXPECT_FALSE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_FALSE(m_mesh.occluderGrid.IsCircleFree({9, 9, 0}, 0.5f, 0));
    m_mesh.occluderGrid.WithdrawTemporaryOccluders();
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_TRUE(m_mesh.occluderGrid.IsCircleFree({9, 9, 0}, 0.5f, 0));
}

TEST_F(OccluderGraphTest, ReinsertingAnOccluderThatIsInReplacesItsCut) {
    // Finalising a map with no area load started puts back occluders that never left.
    const uint32_t id = m_mesh.occluderGrid.AddOccluder(Box<CDynamicOccluder>(8.2f, 8.2f, 9.8f, 9.8f));
    m_mesh.occluderGrid.ReinsertTemporaryOccluders();
    EXPECT_EQ(m_graph->blocks.Count(), 1u);
    EXPECT_FALSE(Walkable(At(3, 4), At(4, 4)));
    delete m_mesh.occluderGrid.RemoveOccluder(id);
    ASSERT_EQ(m_graph->blocks.Count(), 0u);
    for (const auto& cell : m_mesh.occluderGrid.cells) ASSERT_EQ(cell.Count(), 0u);
    EXPECT_TRUE(Walkable(At(3, 4), At(4, 4)));
    EXPECT_TRUE(m_mesh.occluderGrid.IsCircleFree({9, 9, 0}, 0.5f, 0));
}

TEST_F(OccluderGraphTest, WalkabilityInABoxRetestsOnlyNearbyLinksAtItsHeight) {
    PathLib::CPathLink* link = At(3, 4)->FindLinkTo(At(4, 4));  // from (7, 9) to (9, 9)
    struct Case {
        const char* what;
        Vec3 min, max;
        bool retested;
    };
    const Case cases[] = {
        {"far above the link", {7.5f, 8.5f, 5}, {8.5f, 9.5f, 8}, false},
        {"beside it, beyond the radius", {7.5f, 10.6f, 0}, {8.5f, 11, 3}, false},
        {"within the radius of it", {7.5f, 9.4f, 0}, {8.5f, 11, 3}, true},
        {"reaching down to it", {7.5f, 8.5f, 1.5f}, {8.5f, 9.5f, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link->flags &= ~0x4u;  // a re-test sets it again: nothing blocks the link
        const uint32_t revision = m_graph->revision;
        m_graph->UpdateWalkabilityInBox(c.min, c.max);
        EXPECT_EQ((link->flags & 0x4) != 0, c.retested);
        EXPECT_EQ(m_graph->revision, revision + 1);
    }
    // A link that became walkable is tracked for the component update, with its node.
    EXPECT_FALSE(m_graph->changedNodes.IsEmpty());
}

}  // namespace
