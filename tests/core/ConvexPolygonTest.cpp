// Sorting, convex hull and convex clipping of plane polygons.
#include <gtest/gtest.h>

#include <vector>

#include "core/ConvexPolygon.h"

namespace {

TDynArray<Vec2> Polygon(const std::vector<Vec2>& points) {
    TDynArray<Vec2> polygon;
    for (const Vec2& p : points) polygon.Add(p);
    return polygon;
}

std::vector<Vec2> Vertices(const TDynArray<Vec2>& polygon) { return {polygon.begin(), polygon.end()}; }

std::vector<Vec2> Hull(std::vector<Vec2> points, int* remaining = nullptr) {
    TDynArray<Vec2> hull;
    int count = static_cast<int>(points.size());
    const int n = ComputeConvexHull2D(points.data(), count, hull);
    EXPECT_EQ(n, static_cast<int>(hull.Count()));
    if (remaining) *remaining = count;
    return Vertices(hull);
}

void ExpectPolygon(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-6f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-6f) << i;
    }
}

TEST(ConvexPolygon, SortsByXThenY) {
    std::vector<Vec2> pts = {{3, 1}, {1, 2}, {1, 1}, {2, 9}, {1, 2}, {-4, 0}, {3, 0}, {2, 9}, {0, 0}};
    SortPointsXY(pts.data(), static_cast<int>(pts.size()));
    const std::vector<Vec2> want = {{-4, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 2}, {2, 9}, {2, 9}, {3, 0}, {3, 1}};
    ExpectPolygon(pts, want);
}

TEST(ConvexPolygon, HullExamples) {
    int remaining = 0;
    ExpectPolygon(Hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}, {0, 0}}, &remaining),
                  {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(remaining, 5);  // the duplicate (0, 0) is removed from the input too
    ExpectPolygon(Hull({{2, 1}, {2, 5}, {2, 3}}), {{2, 1}, {2, 5}});
    ExpectPolygon(Hull({{3, 3}, {3, 3}}), {{3, 3}});
    ExpectPolygon(Hull({{7, -1}}), {{7, -1}});
    EXPECT_TRUE(Hull({}).empty());
}

TEST(ConvexPolygon, HullLeavesOutCollinearPointsAndRunsCounterClockwise) {
    // Several points on the leftmost and rightmost verticals, points on the edges and inside.
    ExpectPolygon(Hull({{0, 1}, {0, 0}, {0, 2}, {2, 0}, {4, 0}, {4, 3}, {4, 1}, {2, 4}, {1, 1}, {3, 2}, {2, 2}}),
                  {{0, 0}, {4, 0}, {4, 3}, {2, 4}, {0, 2}});
    // Horizontal line: both ends.
    ExpectPolygon(Hull({{3, 0}, {1, 0}, {2, 0}}), {{1, 0}, {3, 0}});
    // A triangle given clockwise comes out counter-clockwise.
    ExpectPolygon(Hull({{0, 0}, {1, 2}, {2, 0}}), {{0, 0}, {2, 0}, {1, 2}});
}

TEST(ConvexPolygon, HullKeepsItsBlock) {
    std::vector<Vec2> pts = {{0, 0}, {1, 0}, {0.5f, 0.2f}, {0.5f, 0.1f}, {1, 1}};
    TDynArray<Vec2> hull;
    int count = static_cast<int>(pts.size());
    EXPECT_EQ(ComputeConvexHull2D(pts.data(), count, hull), 3);
    EXPECT_EQ(hull.Capacity(), 6u) << "grown to exactly the point count + 1";

    // A block that is large enough already is kept.
    const Vec2* block = hull.Data();
    std::vector<Vec2> fewer = {{0, 0}, {1, 0}, {0, 1}};
    count = 3;
    EXPECT_EQ(ComputeConvexHull2D(fewer.data(), count, hull), 3);
    EXPECT_EQ(hull.Data(), block);
    EXPECT_EQ(hull.Capacity(), 6u);
}

TEST(ConvexPolygon, ClipSquareBySquareInBothWindings) {
    const std::vector<Vec2> subject = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const Vec2 ccw[4] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    const Vec2 cw[4] = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};

    TDynArray<Vec2> a = Polygon(subject);
    ClipPolygonConvex2D(a, ccw, 4);
    ExpectPolygon(Vertices(a), {{1, 1}, {2, 1}, {2, 2}, {1, 2}});

    TDynArray<Vec2> b = Polygon(subject);
    ClipPolygonConvex2D(b, cw, 4);
    ASSERT_EQ(b.Count(), 4u);
    for (const Vec2& corner : std::vector<Vec2>{{1, 1}, {2, 1}, {2, 2}, {1, 2}}) {
        bool found = false;
        for (const Vec2& v : b) found = found || (std::abs(v.x - corner.x) < 1e-6f && std::abs(v.y - corner.y) < 1e-6f);
        EXPECT_TRUE(found) << corner.x << "," << corner.y;
    }
}

TEST(ConvexPolygon, ClipDegenerateCases) {
    const Vec2 clip[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

    // Fewer than 3 clip vertices: nothing changes.
    TDynArray<Vec2> s = Polygon({{-1, -1}, {9, 9}, {-1, 9}});
    ClipPolygonConvex2D(s, clip, 2);
    EXPECT_EQ(s.Count(), 3u);

    // A subject of one vertex clips to nothing, even inside.
    TDynArray<Vec2> one = Polygon({{1, 1}});
    ClipPolygonConvex2D(one, clip, 4);
    EXPECT_EQ(one.Count(), 0u);

    // Fully outside, and a subject lying on a clip edge (points on the line are outside).
    TDynArray<Vec2> outside = Polygon({{5, 5}, {6, 5}, {6, 6}});
    ClipPolygonConvex2D(outside, clip, 4);
    EXPECT_EQ(outside.Count(), 0u);
    TDynArray<Vec2> onEdge = Polygon({{1, 0}, {3, 0}, {2, 0}});
    ClipPolygonConvex2D(onEdge, clip, 4);
    EXPECT_EQ(onEdge.Count(), 0u);

    // Fully inside: unchanged.
    TDynArray<Vec2> inside = Polygon({{1, 1}, {2, 1}, {2, 2}});
    ClipPolygonConvex2D(inside, clip, 4);
    ExpectPolygon(Vertices(inside), {{1, 1}, {2, 1}, {2, 2}});

    // A triangle clipped by a triangle.
    TDynArray<Vec2> tri = Polygon({{0, 0}, {4, 0}, {0, 4}});
    const Vec2 half[3] = {{0, 0}, {2, 0}, {2, 4}};  // x <= 2 and y <= 2x
    ClipPolygonConvex2D(tri, half, 3);
    ASSERT_GE(tri.Count(), 3u);
    for (const Vec2& v : tri) {
        EXPECT_LE(v.x, 2 + 1e-6f);
        EXPECT_LE(v.y, 2 * v.x + 1e-5f);
    }
}

}  // namespace
