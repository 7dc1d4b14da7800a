// Mesh walks and heights: a floor with a slot cut into it and a second storey above one corner.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "MeshFixtures.h"
#include "core/MemoryStats.h"
#include "pathlib/navmesh/BinTree.h"

using namespace NavTestSupport;
using PathLib::CNavMesh;
using PathLib::kNoTriangle;

namespace {

// Floor 0..10 x 0..10 at z 0 with the slot x 4..6, y 0..8 cut out; an unconnected storey 6..10 x 0..4 at z 3.
class NavMeshQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MeshData data;
        // Leaves out 2 columns of 8 cells, so the floor keeps 84 cells, or 168 triangles. The
        // strip y 8..10 still joins its two halves.
        AddGrid(data, 10, 10, 0, 0, 0, [](int i, int j) { return (i == 4 || i == 5) && j < 8; });
        // The storey adds its own vertices at z 3, which never match the floor's bit for bit, so
        // welding cannot connect the two levels.
        AddGrid(data, 4, 4, 6, 0, 3);
        ASSERT_TRUE(BuildMesh(m_mesh, data));
    }
    CNavMesh m_mesh;
};

// Lies far outside the mesh, so an output that still holds it was not written.
constexpr float kUntouched = -12345.0f;

TEST_F(NavMeshQueriesTest, SegmentWalks) {
    struct Case {
        const char* what;
        Vec3 start, end;
        uint32_t flags;
        bool onMesh;
        bool endTriangleFound;
    };
    // The slot ends at y = 8, so a line at y = 5 leaves the mesh at x = 4 although its end is on
    // the floor again, while one at y = 9 passes. The third and fourth cases differ only in the
    // flag: the walk arrives at height 0 under an end given at height 3.
    const Case cases[] = {
        {"leaves through the slot and re-enters", {2, 5, 0}, {8, 5, 0}, 0, false, false},
        {"passes above the slot", {2, 9, 0}, {8, 9, 0}, 0, true, true},
        {"ends under the upper storey, at its height", {7, 9, 0}, {8, 2, 3}, 0, false, true},
        {"the same, end not required", {7, 9, 0}, {8, 2, 3}, CNavMesh::kSegmentIgnoreEnd, true, true},
        {"leaves the floor", {2, 9, 0}, {2, 11, 0}, 0, false, false},
        {"start 1.5 above the floor", {2, 9, 1.5f}, {3, 9, 1.5f}, 0, false, false},
        {"zero length", {2.5f, 2.2f, 0}, {2.5f, 2.2f, 0}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_mesh.IsSegmentOnMesh(c.start, c.end, c.flags), c.onMesh);
        // Only x and y of the end are passed, so a wrong end height cannot make this search fail,
        // unlike the segment test above.
        const uint16_t t = m_mesh.FindTriangleAlongSegment(c.start, Vec2{c.end.x, c.end.y});
        if (!c.endTriangleFound) {
            EXPECT_EQ(t, kNoTriangle);
            continue;
        }
        ASSERT_NE(t, kNoTriangle);
        Vec3 v[3];
        m_mesh.GetTriangleVertices(t, v);
        EXPECT_TRUE(PathLib::CBinTree::IsPointInTriangleXY(c.end.x, c.end.y, &v[0].x, &v[1].x, &v[2].x));
        EXPECT_EQ(v[0].z, 0.0f);  // the walk stays on the storey it started on
        float h = kUntouched;
        EXPECT_TRUE(m_mesh.GetHeightAlongSegment(c.start, Vec2{c.end.x, c.end.y}, h));
        EXPECT_EQ(h, 0.0f);
    }
}

TEST_F(NavMeshQueriesTest, SweptSegments) {
    // At y = 9 a radius of 0.5 reaches 9.5 and stays on the floor, while 1.5 would reach 10.5,
    // past the border at 10.
    EXPECT_TRUE(m_mesh.IsSweptSegmentOnMesh({2, 9, 0}, 0.5f, 0, {3, 9, 0}));
    EXPECT_FALSE(m_mesh.IsSweptSegmentOnMesh({2, 9, 0}, 1.5f, 0, {3, 9, 0}));      // reaches y = 10
    EXPECT_FALSE(m_mesh.IsSweptSegmentOnMesh({2, 5, 0}, 0.1f, 0, {3.95f, 5, 0}));  // grazes the slot
    // 3.8 + 0.1 stops at 3.9, short of the slot wall at x = 4; the case before reaches 4.05.
    EXPECT_TRUE(m_mesh.IsSweptSegmentOnMesh({2, 5, 0}, 0.1f, 0, {3.8f, 5, 0}));
    EXPECT_FALSE(m_mesh.IsSweptSegmentOnMesh({2, 5, 1.5f}, 0.1f, 0, {3, 5, 1.5f}));
}

TEST_F(NavMeshQueriesTest, CirclesAndClosestBorderPoints) {
    struct Case {
        const char* what;
        Vec3 point;
        float radius;
        bool circleOnMesh;
        float distance;  // FLT_MAX: none
        Vec3 border;
    };
    // The border point takes its height from the query point, not from the mesh, hence z 0.2 in
    // the first case. In the corner, the west border at 0.3 beats the south one at 0.4. A point
    // too high above the floor counts as off the mesh and yields distance 0 and itself.
    const Case cases[] = {
        {"0.4 from the west border", {0.4f, 5, 0.2f}, 0.5f, false, 0.4f, {0, 5, 0.2f}},
        {"0.3 from the slot", {3.7f, 2, 0}, 0.5f, false, 0.3f, {4, 2, 0}},
        {"well inside", {2, 5, 0}, 0.5f, true, FLT_MAX, {}},
        {"corner", {0.3f, 0.4f, 0}, 1.0f, false, 0.3f, {0, 0.4f, 0}},
        {"1.5 above the floor", {2, 5, 1.5f}, 0.5f, false, 0.0f, {2, 5, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_mesh.IsCircleOnMesh(c.point, c.radius), c.circleOnMesh);
        Vec3 out{kUntouched, kUntouched, kUntouched};
        const float d = m_mesh.FindClosestBorderPoint(c.point, c.radius, out);
        if (c.distance == FLT_MAX) {
            // With no border in range the distance is FLT_MAX and the output keeps its old value,
            // so callers must test the distance before using the point.
            EXPECT_EQ(d, FLT_MAX);
            EXPECT_EQ(out.x, kUntouched);
            EXPECT_EQ(out.z, kUntouched);
        } else {
            EXPECT_NEAR(d, c.distance, 1e-5f);
            EXPECT_NEAR(out.x, c.border.x, 1e-5f);
            EXPECT_NEAR(out.y, c.border.y, 1e-5f);
            EXPECT_EQ(out.z, c.border.z);
        }
    }
}

TEST_F(NavMeshQueriesTest, ClosestBorderAheadIgnoresBorderBehind) {
    Vec3 out{kUntouched, kUntouched, kUntouched};
    // The south border lies 0.2 behind a point moving north.
    EXPECT_EQ(m_mesh.FindClosestBorderPointAhead(Vec2{0, 1}, {2, 0.2f, 0}, 1.0f, out), FLT_MAX);
    EXPECT_EQ(out.x, kUntouched);
    // The same point facing south now has that border ahead of it and finds it at 0.2.
    EXPECT_NEAR(m_mesh.FindClosestBorderPointAhead(Vec2{0, -1}, {2, 0.2f, 0}, 1.0f, out), 0.2f, 1e-5f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    // Moving east 0.3 from the slot, with the south border partly behind: the slot wall ahead wins.
    EXPECT_NEAR(m_mesh.FindClosestBorderPointAhead(Vec2{1, 0}, {3.7f, 0.5f, 0}, 0.6f, out), 0.3f, 1e-5f);
    EXPECT_NEAR(out.x, 4.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.5f, 1e-5f);
    // Moving north along the slot wall: the wall's nearest point lies behind, so it moves onto the front line.
    EXPECT_NEAR(m_mesh.FindClosestBorderPointAhead(Vec2{0, 1}, {3.7f, 2, 0}, 0.5f, out), 0.3f, 1e-5f);
    EXPECT_NEAR(out.y, 2.0f, 1e-5f);
    Vec3 start{2, 0.2f, 1.5f};
    // A start that is not on the mesh gives distance 0 and the start point itself, whatever the
    // direction, as in the search without a direction.
    EXPECT_EQ(m_mesh.FindClosestBorderPointAhead(Vec2{0, 1}, start, 1.0f, out), 0.0f);
    EXPECT_EQ(out.z, 1.5f);
}

TEST_F(NavMeshQueriesTest, ClosestBorderPointsToSegment) {
    Vec3 onPath{kUntouched, kUntouched, kUntouched};
    Vec3 onBorder = onPath;
    // The path runs parallel to the north border at y = 10, so every point of it is equally near.
    // Which x is returned is open, and only y and z are checked.
    EXPECT_NEAR(m_mesh.FindClosestBorderPointsToSegment({1, 9.7f, 0.5f}, Vec2{3, 9.7f}, 0.5f, onPath, onBorder), 0.3f,
                1e-5f);
    EXPECT_NEAR(onPath.y, 9.7f, 1e-5f);
    EXPECT_NEAR(onBorder.y, 10.0f, 1e-5f);
    EXPECT_EQ(onPath.z, 0.5f);
    EXPECT_EQ(onBorder.z, 0.5f);
    onPath = onBorder = Vec3{kUntouched, kUntouched, kUntouched};
    // The path spans x 1 to 3, so the west border and the slot wall are both 1 away, beyond the
    // 0.5 allowed.
    EXPECT_EQ(m_mesh.FindClosestBorderPointsToSegment({1, 5, 0}, Vec2{3, 5}, 0.5f, onPath, onBorder), FLT_MAX);
    EXPECT_EQ(onPath.x, kUntouched);
    EXPECT_EQ(m_mesh.FindClosestBorderPointsToSegment({1, 5, 1.5f}, Vec2{3, 5}, 0.5f, onPath, onBorder), 0.0f);
    EXPECT_EQ(onBorder.z, 1.5f);
}

TEST_F(NavMeshQueriesTest, ClosestEdgePointInBox) {
    Vec3 out{kUntouched, kUntouched, kUntouched};
    // Inner edges count: the cell's diagonal y = x is nearest.
    EXPECT_NEAR(m_mesh.FindClosestEdgePointInBox({2.3f, 2.5f, 0.4f}, 0.5f, out), 0.1f * std::sqrt(2.0f), 1e-5f);
    // The nearest point on y = x has both coordinates at the mean of 2.3 and 2.5, that is 2.4. The
    // distance is 0.1 * sqrt(2), about 0.141, and leaves out the height difference of 0.4.
    EXPECT_NEAR(out.x, 2.4f, 1e-5f);
    EXPECT_NEAR(out.y, 2.4f, 1e-5f);
    // Unlike the border searches, this one returns the height of the edge, not that of the query
    // point.
    EXPECT_EQ(out.z, 0.0f);
    out = Vec3{kUntouched, kUntouched, kUntouched};
    // A size of 0.1 is less than the 0.141 to the diagonal, so nothing is found.
    EXPECT_EQ(m_mesh.FindClosestEdgePointInBox({2.3f, 2.5f, 0.4f}, 0.1f, out), FLT_MAX);
    EXPECT_EQ(out.x, kUntouched);
}

TEST_F(NavMeshQueriesTest, HeightsAndTriangleNear) {
    float h = kUntouched;
    // From height 2.5 the storey at 3 is nearer than the floor at 0.
    EXPECT_TRUE(m_mesh.GetHeightNear({8, 2, 2.5f}, h));
    EXPECT_EQ(h, 3.0f);
    // The upper limit of 1 shuts out the storey; with no limits, as in the next call, the higher
    // of the two levels wins.
    EXPECT_TRUE(m_mesh.GetHeightAt(8, 2, -FLT_MAX, 1.0f, h));
    EXPECT_EQ(h, 0.0f);
    EXPECT_TRUE(m_mesh.GetHeightAt(8, 2, -FLT_MAX, FLT_MAX, h));
    EXPECT_EQ(h, 3.0f);
    h = kUntouched;
    EXPECT_FALSE(m_mesh.GetHeightNear({5, 5, 0}, h));  // in the slot
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(m_mesh.FindTriangleNear({5, 5, 0}), kNoTriangle);
}

TEST_F(NavMeshQueriesTest, WrappingWalkStampForgetsOldVisits) {
    // Fresh stamps are 0: a wrap that did not clear them would take every triangle for visited and see no
    // border at all.
    m_mesh.walkStamp = 0xFFFF;
    // The start triangle has no border edge; the circle reaches the west border through its neighbour.
    EXPECT_FALSE(m_mesh.IsCircleOnMesh({0.6f, 5.2f, 0}, 0.7f));
    // The stamp after 0xFFFF is 1, not 0, because 0 is what unvisited triangles carry.
    EXPECT_EQ(m_mesh.walkStamp, 1);
    // 0xFFFE makes the walk use the last stamp before the wrap, and 0xFFFF makes it wrap at once.
    for (uint16_t stamp : {uint16_t(0xFFFE), uint16_t(0xFFFF)}) {
        m_mesh.walkStamp = stamp;
        EXPECT_FALSE(m_mesh.IsSegmentOnMesh({2, 5, 0}, {8, 5, 0}, 0));
        // Set again because the walk before has moved the stamp on.
        m_mesh.walkStamp = stamp;
        EXPECT_TRUE(m_mesh.IsSegmentOnMesh({2, 9, 0}, {8, 9, 0}, 0));
    }
}

TEST_F(NavMeshQueriesTest, WarmWalksAllocateNothing) {
    // Calls eight different searches; their results do not matter here, only whether they
    // allocate.
    auto walkAll = [this]() {
        Vec3 out{};
        Vec3 other{};
        m_mesh.IsSegmentOnMesh({2, 9, 0}, {8, 9, 0}, 0);
        m_mesh.FindTriangleAlongSegment({2, 5, 0}, Vec2{8, 5});
        m_mesh.IsSweptSegmentOnMesh({1, 1, 0}, 0.5f, 0, {9, 9, 0});
        m_mesh.IsCircleOnMesh({2, 5, 0}, 3.0f);
        m_mesh.FindClosestBorderPoint({2, 5, 0}, 3.0f, out);
        m_mesh.FindClosestBorderPointAhead(Vec2{1, 0}, {2, 5, 0}, 3.0f, out);
        m_mesh.FindClosestBorderPointsToSegment({1, 9, 0}, Vec2{8, 9}, 1.0f, out, other);
        m_mesh.FindClosestEdgePointInBox({2.3f, 2.5f, 0}, 2.0f, out);
    };
    // The first round may allocate working memory; the rounds counted later must manage with what
    // it left.
    walkAll();
    // Counts gathered per thread have to be flushed before each reading of the global figure, or
    // an allocation could go unseen.
    g_memoryManager->FlushThreadStats();
    const uint64_t before = g_memoryStats[2 * kMemoryTotalsTag].first.load();
    // 125 rounds of eight searches make 1000 calls, so even a rare allocation has a chance to
    // show.
    for (int i = 0; i < 1000 / 8; ++i) walkAll();
    g_memoryManager->FlushThreadStats();
    EXPECT_EQ(g_memoryStats[2 * kMemoryTotalsTag].first.load(), before);
}

}  // namespace
