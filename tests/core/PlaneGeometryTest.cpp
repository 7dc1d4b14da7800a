// Plane tests: inside rules, overlaps, intersections, distances and slabs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/PlaneGeometry.h"

namespace {

// Pins how the 2D helpers treat boundaries, degenerate shapes and argument order, mostly by
// running a table of inputs and expected results through one loop. The boundary conventions differ
// between helpers: the triangle test includes its whole outline, the polygon crossing rule takes
// only some edges, and the overlap test counts mere touching. The square is constant and the tests
// share no other state, so they can run in any order.
const Vec2 kUnitSquare[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// The order is strict: x decides first, y matters only when x is equal, and a point is not greater
// than itself.
TEST(PlaneGeometry, PointOrderXThenY) {
    EXPECT_TRUE(IsPointGreaterXY({2, 0}, {1, 5}));
    EXPECT_TRUE(IsPointGreaterXY({1, 6}, {1, 5}));
    EXPECT_FALSE(IsPointGreaterXY({1, 5}, {1, 5}));
    EXPECT_FALSE(IsPointGreaterXY({1, 4}, {1, 5}));
    EXPECT_FALSE(IsPointGreaterXY({0, 9}, {1, 5}));
}

// Swapping b and c reverses the winding, so the answer must not depend on the sign of the edge
// tests. The slanted edge is x + y = 4: (2, 2) lies on it and counts as inside, while (3, 3) sums
// to 6 and is out.
TEST(PlaneGeometry, PointInTriangleEitherWindingWithEdges) {
    const Vec2 a = {0, 0}, b = {4, 0}, c = {0, 4};
    struct Case {
        Vec2 p;
        bool inside;
    };
    const Case cases[] = {
        {{1, 1}, true},   {{2, 0}, true},      {{2, 2}, true},      {{0, 2}, true},  // interior, each edge
        {{0, 0}, true},   {{4, 0}, true},      {{0, 4}, true},                       // corners
        {{3, 3}, false},  {{-0.1f, 1}, false}, {{1, -0.1f}, false}, {{5, 0}, false},
        {{-1, 0}, false}, {{0, 5}, false},  // on an edge's line, beyond it
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IsPointInTriangle2D(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(IsPointInTriangle2D(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y << " clockwise";
    }
}

TEST(PlaneGeometry, ProjectPointsOnAxis) {
    const Vec2 pts[] = {{1, 1}, {3, -2}, {-1, 0}, {2, 5}};
    float lo, hi;
    ProjectPointsOnAxis2D({1, 0}, pts, 4, lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 3);
    // The axis is not normalised, so the results are plain dot products: 2, 1, -1 and 7 for the
    // four points, giving -1 to 7.
    ProjectPointsOnAxis2D({1, 1}, pts, 4, lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 7);
    // With one point both ends of the interval must come from that point.
    ProjectPointsOnAxis2D({0, 1}, pts, 1, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 1);
}

TEST(PlaneGeometry, PointInPolygonCrossingRule) {
    struct Case {
        Vec2 p;
        bool inside;
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, true}, {{1.5f, 0.5f}, false},  {{1, 0.5f}, true},  // right edge is inside
        {{0, 0.5f}, false},   {{-0.5f, 0.5f}, false}, {{0.5f, 1.5f}, false},
        {{0.5f, 0}, false},   {{0.5f, 1}, true},  // bottom edge out, top in
    };
    for (const Case& c : cases) EXPECT_EQ(IsPointInPolygon2D(c.p, kUnitSquare, 4), c.inside) << c.p.x << "," << c.p.y;

    // Concave: a U shape, the notch is outside.
    const Vec2 u[] = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    // At height 2 the notch spans x from 1 to 2. Going right from 1.5 crosses the edges at x = 2
    // and x = 3, an even number, so the point is outside; from 0.5 there are three crossings, so
    // it is inside.
    EXPECT_FALSE(IsPointInPolygon2D({1.5f, 2}, u, 8));
    EXPECT_TRUE(IsPointInPolygon2D({0.5f, 2}, u, 8));
    EXPECT_TRUE(IsPointInPolygon2D({2.5f, 2}, u, 8));

    // The count, not the array, defines the polygon: one vertex or none encloses nothing, even
    // when the point equals the vertex.
    EXPECT_FALSE(IsPointInPolygon2D({0, 0}, kUnitSquare, 1));
    EXPECT_FALSE(IsPointInPolygon2D({0, 0}, kUnitSquare, 0));
}

TEST(PlaneGeometry, PolygonsOverlapWhenTouching) {
    const Vec2 right[4] = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    // Leaves a gap of 0.001 to the square, against the shared edge at x = 1 of the polygon above.
    // The gap must be found with the arguments in either order.
    const Vec2 apart[4] = {{1.001f, 0}, {2, 0}, {2, 1}, {1.001f, 1}};
    EXPECT_TRUE(DoPolygonsOverlap2D(kUnitSquare, 4, right, 4));
    EXPECT_FALSE(DoPolygonsOverlap2D(kUnitSquare, 4, apart, 4));
    EXPECT_FALSE(DoPolygonsOverlap2D(apart, 4, kUnitSquare, 4));

    // Only the triangle's slanted edge separates it from the square.
    const Vec2 tri[3] = {{1.2f, 0.9f}, {2, 0.9f}, {2, 0.1f}};
    EXPECT_FALSE(DoPolygonsOverlap2D(kUnitSquare, 4, tri, 3));
    // Moving the left corner to (0.8, 0.9) puts it within the square, so no axis can separate the
    // two any more.
    const Vec2 triIn[3] = {{0.8f, 0.9f}, {2, 0.9f}, {2, 0.1f}};
    EXPECT_TRUE(DoPolygonsOverlap2D(kUnitSquare, 4, triIn, 3));

    // Single points have no edges and always overlap; a repeated vertex is a skipped edge.
    const Vec2 p[1] = {{5, 5}};
    const Vec2 q[1] = {{-5, 7}};
    EXPECT_TRUE(DoPolygonsOverlap2D(p, 1, q, 1));
    const Vec2 squareWithRepeat[5] = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The zero-length edge must not end the search: the gap between x = 1 and x = 1.001 still has
    // to be found through the remaining edges.
    EXPECT_FALSE(DoPolygonsOverlap2D(squareWithRepeat, 5, apart, 4));
}

TEST(PlaneGeometry, ProjectionsOverlapOnOneAxis) {
    const Vec2 apart[4] = {{1.5f, 0}, {2, 0}, {2, 1}, {1.5f, 1}};
    // The third argument is an edge direction, and the shapes are projected on its normal. For
    // edge (0, 1) the square covers -1 to 0 and the other shape -2 to -1.5, so there is a gap; for
    // edge (1, 0) both cover 0 to 1.
    EXPECT_FALSE(ProjectionsOverlapOnAxis2D(kUnitSquare, 4, {0, 1}, apart, 4));  // normal (-1, 0)
    EXPECT_TRUE(ProjectionsOverlapOnAxis2D(kUnitSquare, 4, {1, 0}, apart, 4));   // normal (0, 1)
    EXPECT_TRUE(ProjectionsOverlapOnAxis2D(kUnitSquare, 4, {1e-8f, 0}, apart, 4));
}

TEST(PlaneGeometry, SegmentIntersection) {
    struct Case {
        Vec2 a, b, c, d;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true, 0.5f}, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, true, 1.0f},  // shared endpoint
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, 0},     // collinear overlapping
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, 0},     // parallel
        {{0, 0}, {2, 0}, {3, -1}, {3, 1}, false, 0},    // beyond the end of A-B
        {{0, 0}, {2, 0}, {1, 0.5f}, {1, 2}, false, 0},  // beyond the end of C-D
        {{0, 0}, {4, 4}, {0, 4}, {4, 0}, true, 0.5f},
    };
    for (const Case& k : cases) {
        // The preset -7 shows whether t was written: on a miss it must come back unchanged. On a
        // hit t is the fraction along A-B, so a crossing at x = 1 on a segment from 0 to 2 gives
        // 0.5.
        float t = -7;
        EXPECT_EQ(SegmentIntersection2D(k.a, k.b, k.c, k.d, t), k.hit) << k.c.x << "," << k.c.y;
        EXPECT_EQ(SegmentsIntersect2D(k.a, k.b, k.c, k.d), k.hit);
        if (k.hit) {
            EXPECT_FLOAT_EQ(t, k.t);
        } else {
            EXPECT_EQ(t, -7);
        }
    }
}

TEST(PlaneGeometry, ClosestPointsOfTwoSegments) {
    struct Case {
        Vec2 p0, p1, q0, q1, onP, onQ;
    };
    const Case cases[] = {
        {{0, 0}, {2, 0}, {1, 1}, {1, 3}, {1, 0}, {1, 1}},
        {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {2, 0}, {3, 1}},  // parallel: P0's projection, then clamped
        {{0, 0}, {2, 0}, {-2, 1}, {-1, 3}, {0, 0}, {-2, 1}},
        {{0, 0}, {4, 4}, {0, 4}, {4, 0}, {2, 2}, {2, 2}},  // crossing
        {{0, 0}, {1, 0}, {3, -1}, {3, 1}, {1, 0}, {3, 0}},
    };
    for (const Case& c : cases) {
        Vec2 onP, onQ;
        ClosestPointsSegmentSegment2D(c.p0, c.p1, c.q0, c.q1, onP, onQ);
        EXPECT_NEAR(onP.x, c.onP.x, 1e-6f);
        EXPECT_NEAR(onP.y, c.onP.y, 1e-6f);
        EXPECT_NEAR(onQ.x, c.onQ.x, 1e-6f);
        EXPECT_NEAR(onQ.y, c.onQ.y, 1e-6f);
        // The expected distance is taken from the expected points, so the distance helper has to
        // agree with the closest points. In the parallel row (2, 0) and (3, 1) are the square root
        // of 2 apart.
        EXPECT_NEAR(SegmentSegmentDistance2D(c.p0, c.p1, c.q0, c.q1), std::hypot(c.onP.x - c.onQ.x, c.onP.y - c.onQ.y),
                    1e-6f);
    }
}

TEST(PlaneGeometry, PointAgainstSegment) {
    const Vec2 a = {0, 0}, b = {4, 0};
    struct Case {
        Vec2 p;
        float distance;
        Vec2 closest;
    };
    // The second and third rows project beyond an end and must clamp to it: (-3, 4) is 5 from (0,
    // 0), and (7, -4) is 5 from (4, 0).
    const Case cases[] = {
        {{2, 3}, 3, {2, 3 * 0}},
        {{-3, 4}, 5, {0, 0}},
        {{7, -4}, 5, {4, 0}},
        {{4, 1}, 1, {4, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PointSegmentDistance2D(a, b, c.p), c.distance);
        Vec2 out;
        // The function returns a reference to the caller's own output argument, which the address
        // comparison checks.
        EXPECT_EQ(&ClosestPointOnSegment2D(a, b, c.p, out), &out);
        EXPECT_FLOAT_EQ(out.x, c.closest.x);
        EXPECT_FLOAT_EQ(out.y, c.closest.y);
        EXPECT_TRUE(IsPointNearSegment2D(a, b, c.p, c.distance));  // the radius itself counts
        EXPECT_FALSE(IsPointNearSegment2D(a, b, c.p, c.distance * 0.99f));
    }
}

TEST(PlaneGeometry, SegmentOverlapsRect) {
    const Vec2 lo = {0, 0}, hi = {2, 1};
    struct Case {
        Vec2 a, b;
        bool overlap;
    };
    // The last row has both ends outside and still overlaps: the line enters the bottom side at x
    // = 1/3 and leaves the top side at x = 5/3.
    const Case cases[] = {
        {{-1, 0.5f}, {3, 0.5f}, true},    // straight through
        {{0.5f, 0.5f}, {1, 0.6f}, true},  // inside
        {{-1, 2}, {0, 1}, true},          // touches the corner
        {{-1, 1.5f}, {0.5f, 3}, false},   // passes the corner diagonally
        {{3, 0}, {4, 1}, false},         {{-1, -1}, {3, 2}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentOverlapsRect2D(c.a, c.b, lo, hi), c.overlap) << c.a.x << "," << c.a.y;
        EXPECT_EQ(SegmentOverlapsRect2D(c.b, c.a, lo, hi), c.overlap) << "reversed";
    }
}

TEST(PlaneGeometry, SlabsAndSegmentAgainstRect) {
    // The interval is passed in and out, so it starts unbounded and has to be reset before an
    // unrelated test. Origin 0 with direction 1 reaches the slab from 2 to 4 at t = 2 and leaves
    // it at t = 4.
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    EXPECT_TRUE(SlabTest1D(0, 1, 10, 2, 4, tNear, tFar));
    EXPECT_EQ(tNear, 2);
    EXPECT_EQ(tFar, 4);
    // Parallel: only whether the origin lies in the slab; the interval is untouched.
    EXPECT_TRUE(SlabTest1D(3, 5e-8f, 10, 2, 4, tNear, tFar));
    EXPECT_FALSE(SlabTest1D(5, 0, 10, 2, 4, tNear, tFar));
    EXPECT_EQ(tNear, 2);
    // Beyond the length limit, and behind the origin.
    tNear = -FLT_MAX, tFar = FLT_MAX;
    // The slab starts at t = 2, beyond the limit of 1.5.
    EXPECT_FALSE(SlabTest1D(0, 1, 1.5f, 2, 4, tNear, tFar));
    tNear = -FLT_MAX, tFar = FLT_MAX;
    // With direction -1 the slab is crossed between t = -4 and t = -2, wholly behind the origin.
    EXPECT_FALSE(SlabTest1D(0, -1, 10, 2, 4, tNear, tFar));

    const Vec2 lo = {0, 0}, hi = {2, 2};
    // (end, start) order: the ray starts at the second point.
    EXPECT_TRUE(SegmentIntersectsRect2D({3, 1}, {-1, 1}, lo, hi));
    EXPECT_FALSE(SegmentIntersectsRect2D({-0.5f, 1}, {-1, 1}, lo, hi));  // stops short
    EXPECT_TRUE(SegmentIntersectsRect2D({1, 1}, {5, 5}, lo, hi));        // ends inside
    // Starting from (-1, 1), the line to (3, 6) is at y = 2.25 when x reaches 0, above the
    // rectangle's top at 2. The line to (3, 5) in the next check has slope 1 and meets the corner
    // (0, 2) exactly.
    EXPECT_FALSE(SegmentIntersectsRect2D({3, 6}, {-1, 1}, lo, hi));      // passes above the corner
    EXPECT_TRUE(SegmentIntersectsRect2D({3, 5}, {-1, 1}, lo, hi));       // touches the corner
    EXPECT_TRUE(SegmentIntersectsRect2D({1, 3}, {1, -1}, lo, hi));       // vertical
}

}  // namespace

namespace {

TEST(PlaneGeometry, DegenerateInputsGiveDefinedResults) {
    const Vec2 a = {1, 1};
    // A segment of zero length acts as a point: from (1, 1) to (4, 5) is 3 across and 4 up, so 5.
    // The projection must not divide by the zero length.
    EXPECT_FLOAT_EQ(PointSegmentDistance2D(a, a, {4, 5}), 5);
    Vec2 out;
    ClosestPointOnSegment2D(a, a, {4, 5}, out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 1);
    EXPECT_TRUE(IsPointNearSegment2D(a, a, {4, 5}, 5));
    EXPECT_FALSE(IsPointNearSegment2D(a, a, {4, 5}, 4.9f));

    EXPECT_TRUE(SegmentIntersectsRect2D(a, a, {0, 0}, {2, 2}));
    EXPECT_FALSE(SegmentIntersectsRect2D({3, 3}, {3, 3}, {0, 0}, {2, 2}));

    // An empty polygon overlaps nothing, unlike a single point, for which no axis can be found
    // that separates it.
    EXPECT_FALSE(DoPolygonsOverlap2D(kUnitSquare, 4, kUnitSquare, 0));
    // The preset 7 proves that an empty point set writes 0 to both outputs instead of leaving them
    // alone.
    float lo = 7, hi = 7;
    ProjectPointsOnAxis2D({1, 0}, kUnitSquare, 0, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
}

}  // namespace
