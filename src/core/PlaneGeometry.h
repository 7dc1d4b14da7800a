// Point, segment and polygon tests in the plane, on Vec2.
#pragma once

#include "core/Vec.h"

// Stateless routines shared by navigation, triggers, AI, physics and scripts. Callers depend on the
// exact tolerances (kGeometryEpsilon unless noted) and on which boundary cases count as inside, so
// keep both when touching the formulas. All arithmetic is single precision.
//
// A polygon is `count` vertices in order, the last joined back to the first; orientation is free
// unless a routine says otherwise. isLeft(P0, P1, P2) below is positive when P2 lies left of the
// directed line P0 -> P1 (y up).

inline constexpr float kGeometryEpsilon = 1e-7f;

// a after b in (x, then y) order; false when equal.
bool IsPointGreaterXY(const Vec2& a, const Vec2& b);

// Inside or on an edge; either winding of the triangle.
bool IsPointInTriangle2D(const Vec2& p, const Vec2& t0, const Vec2& t1, const Vec2& t2);

// Range of axis . point over the points (0..0 for none).
void ProjectPointsOnAxis2D(const Vec2& axis, const Vec2* points, int count, float& outMin, float& outMax);

// Crossing test with a horizontal ray to the right. Of a vertical edge, points on the right one count
// as inside and points on the left one as outside.
bool IsPointInPolygon2D(const Vec2& p, const Vec2* polygon, int count);

// Separating-axis test of two convex polygons; touching counts as overlap and zero-length edges are
// skipped. An empty polygon overlaps nothing.
bool DoPolygonsOverlap2D(const Vec2* a, int countA, const Vec2* b, int countB);

// One axis of DoPolygonsOverlap2D: do the projections on the normal of `direction` overlap? A
// degenerate direction overlaps.
bool ProjectionsOverlapOnAxis2D(const Vec2* a, int countA, const Vec2& direction, const Vec2* b, int countB);

// Segments A-B and C-D. Touching endpoints intersect; parallel and collinear segments never do.
// outT is the crossing's parameter along A-B, written only on success.
bool SegmentIntersection2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, float& outT);
bool SegmentsIntersect2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);

// The closest points of segments P0-P1 and Q0-Q1, and their distance.
void ClosestPointsSegmentSegment2D(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1, Vec2& outOnP,
                                   Vec2& outOnQ);
float SegmentSegmentDistance2D(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1);

// Point against segment A-B; a zero-length segment acts as the point A.
float PointSegmentDistance2D(const Vec2& a, const Vec2& b, const Vec2& p);
bool IsPointNearSegment2D(const Vec2& a, const Vec2& b, const Vec2& p, float radius);
Vec2& ClosestPointOnSegment2D(const Vec2& a, const Vec2& b, const Vec2& p, Vec2& out);

// Separating-axis test of segment A-B against the rectangle min..max.
bool SegmentOverlapsRect2D(const Vec2& a, const Vec2& b, const Vec2& rectMin, const Vec2& rectMax);

// Slab test of the segment from `start` to `end` against the rectangle min..max; a zero-length segment
// tests its point.
bool SegmentIntersectsRect2D(const Vec2& end, const Vec2& start, const Vec2& rectMin, const Vec2& rectMax);

// One axis of a ray (origin o, direction d, length limit) against the slab lo..hi; narrows
// tNear..tFar. A direction within the tolerance only tests whether the origin lies in the slab.
bool SlabTest1D(float o, float d, float limit, float lo, float hi, float& tNear, float& tFar);
