// Plane tests on points, segments and polygons.
#include "core/PlaneGeometry.h"

#include <cfloat>
#include <cmath>

namespace {

// Answers overlap, containment, intersection and distance questions about points, segments,
// polygons and axis-aligned rectangles in the plane. The polygon overlap tests project both shapes
// on edge normals and look for a gap, while the distance functions find a parameter along a
// segment and clamp it to the ends. Nothing is kept between calls, and results beyond the return
// value go into reference arguments. Boundary handling differs between the tests, some being exact
// and some using kGeometryEpsilon, so check it before swapping one for another.
float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
Vec2 Sub(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
float Length(const Vec2& v) { return std::sqrt(Dot(v, v)); }

// Gap between the projections of a and b on (-dy, dx); positive means separated.
bool SeparatedOnNormal(const Vec2* a, int countA, float dx, float dy, const Vec2* b, int countB) {
    float minA, maxA, minB, maxB;
    ProjectPointsOnAxis2D({-dy, dx}, a, countA, minA, maxA);
    ProjectPointsOnAxis2D({-dy, dx}, b, countB, minB, maxB);
    // The range that starts lower is treated as the left one. Ranges 0..2 and 3..5 give a gap of
    // 1; 0..2 and 2..4 give 0, so touching shapes are not separated.
    const float gap = (minA <= minB) ? (minB - maxA) : (minA - maxB);
    return gap > 0.0f;
}

// Such a short direction has no usable normal: all projections on it would collapse towards zero
// and say nothing about a gap.
bool IsDegenerate(float dx, float dy) { return std::fabs(dx) <= kGeometryEpsilon && std::fabs(dy) <= kGeometryEpsilon; }

// True when an edge of `poly` separates the two polygons.
bool AnyEdgeSeparates(const Vec2* poly, int count, const Vec2* a, int countA, const Vec2* b, int countB) {
    for (int i = 0; i < count; ++i) {
        // Each edge runs from the previous vertex, so index 0 covers the closing edge from the
        // last vertex. A single point yields only a zero edge, which is skipped.
        const Vec2& prev = poly[i == 0 ? count - 1 : i - 1];
        const float dx = poly[i].x - prev.x;
        const float dy = poly[i].y - prev.y;
        if (IsDegenerate(dx, dy)) continue;
        if (SeparatedOnNormal(a, countA, dx, dy, b, countB)) return true;
    }
    return false;
}

// Parameter of P projected on A-B, unclamped; a zero-length segment is its point A.
float ProjectionParameter(const Vec2& a, const Vec2& b, const Vec2& p) {
    const Vec2 ab = Sub(b, a);
    const float lengthSq = Dot(ab, ab);
    // Guards the division below, and the 0 makes callers fall back to point A.
    if (lengthSq == 0.0f) return 0.0f;
    return Dot(Sub(p, a), ab) / lengthSq;
}

}  // namespace

// Orders by x and then by y. Equal points are not greater in either direction, so it can serve as
// a strict sort order.
bool IsPointGreaterXY(const Vec2& a, const Vec2& b) { return a.x > b.x || (a.x == b.x && a.y > b.y); }

bool IsPointInTriangle2D(const Vec2& p, const Vec2& t0, const Vec2& t1, const Vec2& t2) {
    // Each value's sign tells on which side of one edge line P lies. For the triangle (0,0),
    // (1,0), (0,1) and P (0.25,0.25) they are -0.25, -0.25 and -0.5: all the same sign, so P is
    // inside.
    const float s1 = (t0.x - t1.x) * (p.y - t1.y) - (p.x - t1.x) * (t0.y - t1.y);
    const float s2 = (p.y - t0.y) * (t2.x - t0.x) - (t2.y - t0.y) * (p.x - t0.x);
    const float s3 = (p.y - t2.y) * (t1.x - t2.x) - (p.x - t2.x) * (t1.y - t2.y);
    // s1 is 0 on the line through T0 and T1; the other two signs then decide the winding, so that
    // edge points count as inside for both windings.
    if (s1 > 0.0f) return s2 >= 0.0f && s3 >= 0.0f;
    if (s1 < 0.0f) return s2 <= 0.0f && s3 <= 0.0f;
    return (s2 >= 0.0f && s3 >= 0.0f) || (s2 <= 0.0f && s3 <= 0.0f);
}

void ProjectPointsOnAxis2D(const Vec2& axis, const Vec2* points, int count, float& outMin, float& outMax) {
    // An empty set gets the range 0..0, which keeps points[0] from being read.
    if (count <= 0) {
        outMin = outMax = 0.0f;
        return;
    }
    float lo = Dot(axis, points[0]);
    // Both bounds start from the first point, so lo never exceeds hi and one value can't move
    // both; that is why the else-if suffices.
    float hi = lo;
    for (int i = 1; i < count; ++i) {
        const float v = Dot(axis, points[i]);
        if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
        }
    }
    outMin = lo;
    outMax = hi;
}

// Counts the edges crossed by a ray from P towards +x; an odd count means inside. j trails i and
// starts at the last vertex, so the closing edge is included, and an empty polygon returns false.
bool IsPointInPolygon2D(const Vec2& p, const Vec2* polygon, int count) {
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const Vec2& vi = polygon[i];
        const Vec2& vj = polygon[j];
        // An edge with both ends left of P can't meet the ray.
        if (!(vj.x >= p.x || vi.x >= p.x)) continue;
        // One end is tested with < and the other with >=, so a vertex exactly at P's height isn't
        // counted twice when the outline passes through it. In the unit square with P (0.5,0.5),
        // only the right edge toggles the result.
        if (vj.y < p.y && vi.y >= p.y) {
            if ((p.y - vj.y) * (vi.x - vj.x) >= (p.x - vj.x) * (vi.y - vj.y)) inside = !inside;
        } else if (vj.y >= p.y && vi.y < p.y) {
            // For a downward edge the height difference is negative, so the same cross-multiplied
            // comparison is reversed.
            if ((p.y - vj.y) * (vi.x - vj.x) <= (p.x - vj.x) * (vi.y - vj.y)) inside = !inside;
        }
    }
    return inside;
}

// Separating-axis test, exact for convex polygons. Touching polygons overlap, and an empty one
// overlaps nothing.
bool DoPolygonsOverlap2D(const Vec2* a, int countA, const Vec2* b, int countB) {
    if (countA <= 0 || countB <= 0) return false;
    // The separating line may run along an edge of either polygon, so the edges of both have to be
    // tried.
    if (AnyEdgeSeparates(a, countA, a, countA, b, countB)) return false;
    return !AnyEdgeSeparates(b, countB, a, countA, b, countB);
}

bool ProjectionsOverlapOnAxis2D(const Vec2* a, int countA, const Vec2& direction, const Vec2* b, int countB) {
    // Without a usable direction no gap can be shown, so the projections count as overlapping.
    if (IsDegenerate(direction.x, direction.y)) return true;
    return !SeparatedOnNormal(a, countA, direction.x, direction.y, b, countB);
}

// outT is the position along A-B and is written only on success. For (0,0)-(4,0) and (1,-1)-(1,1),
// denom is 8 and numA is 2, so outT is 0.25, the point (1,0).
bool SegmentIntersection2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, float& outT) {
    const Vec2 r = Sub(b, a);
    const Vec2 s = Sub(d, c);
    const float denom = r.x * s.y - r.y * s.x;
    // Parallel segments end here, including ones that lie on the same line and overlap.
    if (denom == 0.0f) return false;
    const float numA = s.x * (a.y - c.y) - s.y * (a.x - c.x);
    const float numB = r.x * (a.y - c.y) - r.y * (a.x - c.x);
    // Checks that the quotient lies in 0..1 without dividing: the numerator must not be larger
    // than denom in magnitude nor opposite in sign. Touching at an end point passes.
    if (std::fabs(numA) > std::fabs(denom) || numA * denom < 0.0f) return false;
    if (std::fabs(numB) > std::fabs(denom) || numB * denom < 0.0f) return false;
    outT = numA / denom;
    return true;
}

bool SegmentsIntersect2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    float t;
    return SegmentIntersection2D(a, b, c, d, t);
}

// Finds the closest pair by solving for both infinite lines, then clamping first the position on P
// and then the one on Q. Positions stay as fractions sN/sD and tN/tD until the end, so a clamp can
// replace numerator and denominator together.
void ClosestPointsSegmentSegment2D(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1, Vec2& outOnP,
                                   Vec2& outOnQ) {
    const Vec2 u = Sub(p1, p0);
    const Vec2 v = Sub(q1, q0);
    const Vec2 w = Sub(p0, q0);
    const float a = Dot(u, u), b = Dot(u, v), c = Dot(v, v), d = Dot(u, w), e = Dot(v, w);
    // Zero for parallel segments and also when either segment is a single point.
    const float D = a * c - b * b;
    float sN, sD, tN, tD;
    if (D < kGeometryEpsilon) {
        // Nearly parallel: take P0 and project it on Q.
        sN = 0.0f;
        sD = 1.0f;
        tN = e;
        tD = c;
    } else {
        sD = tD = D;
        sN = b * e - c * d;
        tN = a * e - b * d;
        // Once s is clamped to 0 or 1, the best t for that end has to be worked out anew: e/c for
        // P0, (e+b)/c for P1.
        if (sN < 0.0f) {
            sN = 0.0f;
            tN = e;
            tD = c;
        } else if (sN > sD) {
            sN = sD;
            tN = e + b;
            tD = c;
        }
    }
    // Clamping t to Q0 makes s stale, so it is recomputed as -d/a and clamped again. For P
    // (0,0)-(4,0) and Q (6,3)-(6,5), tN is -6 and becomes 0; -d is 24 against a of 16, so s is 1
    // and the pair is (4,0) and (6,3).
    if (tN < 0.0f) {
        tN = 0.0f;
        if (-d < 0.0f) {
            sN = 0.0f;
        } else if (-d > a) {
            sN = sD;
        } else {
            sN = -d;
            sD = a;
        }
    } else if (tN > tD) {
        tN = tD;
        // The same correction for Q1, where the best s is (b-d)/a.
        const float k = b - d;
        if (k < 0.0f) {
            sN = 0.0f;
        } else if (k > a) {
            sN = sD;
        } else {
            sN = k;
            sD = a;
        }
    }
    // A tiny numerator gives 0 without dividing. This also covers segments that are single points,
    // where numerator and denominator can both be 0.
    const float sc = (std::fabs(sN) < kGeometryEpsilon) ? 0.0f : sN / sD;
    const float tc = (std::fabs(tN) < kGeometryEpsilon) ? 0.0f : tN / tD;
    outOnP = {p0.x + sc * u.x, p0.y + sc * u.y};
    outOnQ = {q0.x + tc * v.x, q0.y + tc * v.y};
}

float SegmentSegmentDistance2D(const Vec2& p0, const Vec2& p1, const Vec2& q0, const Vec2& q1) {
    Vec2 onP, onQ;
    ClosestPointsSegmentSegment2D(p0, p1, q0, q1, onP, onQ);
    return Length(Sub(onP, onQ));
}

float PointSegmentDistance2D(const Vec2& a, const Vec2& b, const Vec2& p) {
    const float g = ProjectionParameter(a, b, p);
    // Beyond either end the nearest point is that end itself. A zero-length segment has parameter
    // 0 and so measures the distance to A.
    if (g <= 0.0f) return Length(Sub(p, a));
    if (g >= 1.0f) return Length(Sub(b, p));
    return Length(Sub(p, {a.x + g * (b.x - a.x), a.y + g * (b.y - a.y)}));
}

bool IsPointNearSegment2D(const Vec2& a, const Vec2& b, const Vec2& p, float radius) {
    Vec2 closest;
    const Vec2 d = Sub(p, ClosestPointOnSegment2D(a, b, p, closest));
    // Comparing squares saves the square root; a point exactly at the radius counts as near.
    return Dot(d, d) <= radius * radius;
}

// Returns out itself so that the call can be used inside an expression, as IsPointNearSegment2D
// does.
Vec2& ClosestPointOnSegment2D(const Vec2& a, const Vec2& b, const Vec2& p, Vec2& out) {
    const float g = ProjectionParameter(a, b, p);
    if (g < 0.0f) {
        out = a;
    } else if (g > 1.0f) {
        out = b;
    } else {
        out = {a.x + g * (b.x - a.x), a.y + g * (b.y - a.y)};
    }
    return out;
}

// Separating-axis test on the rectangle's centre c and half size e against the segment's midpoint
// offset m and half vector d. rectMin must not exceed rectMax.
bool SegmentOverlapsRect2D(const Vec2& a, const Vec2& b, const Vec2& rectMin, const Vec2& rectMax) {
    const Vec2 c = {(rectMin.x + rectMax.x) * 0.5f, (rectMin.y + rectMax.y) * 0.5f};
    const Vec2 e = {(rectMax.x - rectMin.x) * 0.5f, (rectMax.y - rectMin.y) * 0.5f};
    const Vec2 d = {(b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f};
    const Vec2 m = {a.x + d.x - c.x, a.y + d.y - c.y};
    // For the rectangle (0,0)-(2,2) and the segment (3,1)-(5,1), m.x is 3 while e.x plus |d.x| is
    // 2, so x separates them.
    if (std::fabs(m.x) > e.x + std::fabs(d.x)) return false;
    if (std::fabs(m.y) > e.y + std::fabs(d.y)) return false;
    // The last axis is the segment's normal, which catches slanted segments passing a corner. The
    // epsilon lets near touches count; for a zero-length segment both products vanish and the two
    // tests above decide.
    return std::fabs(m.x * d.y - m.y * d.x) <= e.x * std::fabs(d.y) + e.y * std::fabs(d.x) + kGeometryEpsilon;
}

// Narrows the range tNear..tFar to the part of the line inside one slab. The caller starts with
// the widest range and passes the same pair for each axis, so the second call sees what the first
// left.
bool SlabTest1D(float o, float d, float limit, float lo, float hi, float& tNear, float& tFar) {
    // A line parallel to the slab is inside it everywhere or nowhere, so its origin decides and
    // the range stays as it was.
    if (std::fabs(d) < kGeometryEpsilon) return lo <= o && o <= hi;
    float t1 = (lo - o) / d;
    float t2 = (hi - o) / d;
    // With a negative direction the line meets the upper bound first.
    if (t1 > t2) {
        const float t = t1;
        t1 = t2;
        t2 = t;
    }
    if (t1 > tNear) tNear = t1;
    if (t2 < tFar) tFar = t2;
    // Beyond a non-empty range, the slab must not lie wholly behind the start or begin past the
    // segment's end.
    return tNear <= tFar && tFar >= 0.0f && tNear <= limit;
}

// Note the argument order: the end comes before the start.
bool SegmentIntersectsRect2D(const Vec2& end, const Vec2& start, const Vec2& rectMin, const Vec2& rectMax) {
    const Vec2 delta = Sub(end, start);
    const float length = Length(delta);
    // A zero-length segment becomes the test of its point.
    const Vec2 dir = (length > 0.0f) ? Vec2{delta.x / length, delta.y / length} : Vec2{0.0f, 0.0f};
    float tNear = -FLT_MAX;
    float tFar = FLT_MAX;
    // The direction has unit length, so the segment's length serves as the limit. From (-1,1) to
    // (3,1) against (0,0)-(2,2), x leaves the range 1..3 within a limit of 4, and y is parallel
    // with its origin inside, so they intersect.
    if (!SlabTest1D(start.x, dir.x, length, rectMin.x, rectMax.x, tNear, tFar)) return false;
    return SlabTest1D(start.y, dir.y, length, rectMin.y, rectMax.y, tNear, tFar);
}
