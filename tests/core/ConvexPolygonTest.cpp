// Sorting, convex hull and convex clipping of plane polygons.
#include <gtest/gtest.h>

#include <vector>

#include "core/ConvexPolygon.h"

namespace {

std::vector<Vec2> Hull(std::vector<Vec2> points, int* remaining = nullptr) {
    Polygon2D hull;
    int count = static_cast<int>(points.size());
    const int n = ComputeConvexHull2D(points.data(), count, hull);
    EXPECT_EQ(n, static_cast<int>(hull.size()));
    if (remaining) *remaining = count;
    return hull;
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
    Polygon2D hull;
    int count = static_cast<int>(pts.size());
    EXPECT_EQ(ComputeConvexHull2D(pts.data(), count, hull), 3);
    EXPECT_GE(hull.capacity(), 6u);
}

TEST(ConvexPolygon, ClipSquareBySquareInBothWindings) {
    const std::vector<Vec2> subject = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const Vec2 ccw[4] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    const Vec2 cw[4] = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};

    Polygon2D a = subject;
    ClipPolygonConvex2D(a, ccw, 4);
    ExpectPolygon(a, {{1, 1}, {2, 1}, {2, 2}, {1, 2}});

    Polygon2D b = subject;
    ClipPolygonConvex2D(b, cw, 4);
    ASSERT_EQ(b.size(), 4u);
    for (const Vec2& corner : std::vector<Vec2>{{1, 1}, {2, 1}, {2, 2}, {1, 2}}) {
        bool found = false;
        for (const Vec2& v : b) found = found || (std::abs(v.x - corner.x) < 1e-6f && std::abs(v.y - corner.y) < 1e-6f);
        EXPECT_TRUE(found) << corner.x << "," << corner.y;
    }
}

TEST(ConvexPolygon, ClipDegenerateCases) {
    const Vec2 clip[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

    // Fewer than 3 clip vertices: nothing changes.
    Polygon2D s = {{-1, -1}, {9, 9}, {-1, 9}};
    ClipPolygonConvex2D(s, clip, 2);
    EXPECT_EQ(s.size(), 3u);

    // A subject of one vertex clips to nothing, even inside.
    Polygon2D one = {{1, 1}};
    ClipPolygonConvex2D(one, clip, 4);
    EXPECT_TRUE(one.empty());

    // Fully outside, and a subject lying on a clip edge (points on the line are outside).
    Polygon2D outside = {{5, 5}, {6, 5}, {6, 6}};
    ClipPolygonConvex2D(outside, clip, 4);
    EXPECT_TRUE(outside.empty());
    Polygon2D onEdge = {{1, 0}, {3, 0}, {2, 0}};
    ClipPolygonConvex2D(onEdge, clip, 4);
    EXPECT_TRUE(onEdge.empty());

    // Fully inside: unchanged.
    Polygon2D inside = {{1, 1}, {2, 1}, {2, 2}};
    ClipPolygonConvex2D(inside, clip, 4);
    ExpectPolygon(inside, {{1, 1}, {2, 1}, {2, 2}});

    // A triangle clipped by a triangle.
    Polygon2D tri = {{0, 0}, {4, 0}, {0, 4}};
    const Vec2 half[3] = {{0, 0}, {2, 0}, {2, 4}};  // x <= 2 and y <= 2x
    ClipPolygonConvex2D(tri, half, 3);
    ASSERT_GE(tri.size(), 3u);
    for (const Vec2& v : tri) {
        EXPECT_LE(v.x, 2 + 1e-6f);
        EXPECT_LE(v.y, 2 * v.x + 1e-5f);
    }
}

}  // namespace
