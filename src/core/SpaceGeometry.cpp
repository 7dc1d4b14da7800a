// Space tests on rays, segments, boxes, cylinders and spheres.
#include "core/SpaceGeometry.h"

#include <cmath>

#include "core/PlaneGeometry.h"

// Answers geometric queries in plain float arithmetic, each call working from its arguments alone.
// The two segment and box queries share one slab routine and turn its interval into distances or
// into a point. When a public query returns false, the caller's outputs are left as they were. The
// variable here is the only state kept between calls: a first hit overwrites it, and a miss leaves
// the previous hit in place.
thread_local Vec3 g_segmentAABBHitPoint;

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// Slab interval [t0, t1] of P0 + t (P1 - P0) inside the box, in axis order x, y, z.
bool SegmentBoxInterval(const Vec3& p0, const Vec3& p1, const BoundingBox& box, float& t0, float& t1) {
    const float from[3] = {p0.x, p0.y, p0.z};
    const float to[3] = {p1.x, p1.y, p1.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A zero extent gives an infinite inverse, which the comparisons handle as a parallel slab.
        const float inv = 1.0f / (to[axis] - from[axis]);
        // Which face is met first depends on the direction of travel. From 10 to 0 against a slab
        // of 2 to 4, inv is -0.1, so the near plane is 4 at t = 0.6 and the far one 2 at t = 0.8.
        const float nearPlane = (inv >= 0.0f) ? lo[axis] : hi[axis];
        const float farPlane = (inv >= 0.0f) ? hi[axis] : lo[axis];
        const float tn = (nearPlane - from[axis]) * inv;
        const float tf = (farPlane - from[axis]) * inv;
        if (axis == 0) {
            t0 = tn;
            t1 = tf;
            continue;
        }
        if (t0 > tf || tn > t1) return false;
        if (tn > t0) t0 = tn;
        if (tf < t1) t1 = tf;
    }
    // The interval belongs to the endless line, so it must also overlap the segment's own 0 to 1.
    // Leaving the box exactly at P0 or entering it exactly at P1 counts as a miss.
    return t0 < 1.0f && t1 > 0.0f;
}

}  // namespace

// The parameter counts multiples of the direction, which need not be a unit vector: plane (0, 0,
// 1, -5) from the origin along (0, 0, 2) gives t = 5 / 2 = 2.5 and a point at z = 5.
bool RayPlaneIntersection(const Vec4& plane, const Vec3& direction, const Vec3& origin, Vec3& outPoint, float& outT) {
    const Vec3 n = {plane.x, plane.y, plane.z};
    const float denom = Dot(n, direction);
    // Written as a negated test so that a NaN is refused too.
    if (!(std::fabs(denom) > 1e-6f)) return false;
    const float t = (-plane.w - Dot(n, origin)) / denom;
    outT = t;
    outPoint = {origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
    return true;
}

bool SegmentAABBDistances(const Vec3& p0, const Vec3& p1, const BoundingBox& box, float& outNear, float& outFar) {
    float t0, t1;
    if (!SegmentBoxInterval(p0, p1, box, t0, t1)) return false;
    const float length = Length(Sub(p1, p0));
    outNear = (t0 > 0.0f ? t0 : 0.0f) * length;
    // A segment of no length inside the box has an unbounded interval: it spans nothing, not infinity times zero.
    outFar = length > 0.0f ? t1 * length : 0.0f;
    return true;
}

bool SegmentAABBFirstHit(const Vec3& p0, const Vec3& p1, const BoundingBox& box, float& outT, Vec3& outPoint) {
    float t0, t1;
    if (!SegmentBoxInterval(p0, p1, box, t0, t1)) return false;
    // With P0 inside the box t0 is negative, and the hit is then P0 itself.
    const float t = (t0 > 0.0f) ? t0 : 0.0f;
    outT = t;
    outPoint = {p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y), p0.z + t * (p1.z - p0.z)};
    g_segmentAABBHitPoint = outPoint;
    return true;
}

Vec3& ClosestPointOnSegment3D(const Vec3& end, const Vec3& p, const Vec3& start, Vec3& out) {
    const Vec3 delta = Sub(end, start);
    const float length = Length(delta);
    const Vec3 dir = (length > kGeometryEpsilon) ? Vec3{delta.x / length, delta.y / length, delta.z / length}
                                                 : Vec3{1.0f, 0.0f, 0.0f};
    // The direction has unit length, so c is a distance and is compared with the length, not with
    // 1.
    const float c = Dot(dir, Sub(p, start));
    if (c < 0.0f) {
        out = start;
    } else if (c > length) {
        out = end;
    } else {
        out = {start.x + c * dir.x, start.y + c * dir.y, start.z + c * dir.z};
    }
    return out;
}

float DistanceToVerticalCylinder(const Vec3& base, const Vec3& point, float top, float radius) {
    const float dx = point.x - base.x;
    const float dy = point.y - base.y;
    const float g = std::sqrt(dx * dx + dy * dy);
    if (g <= radius) {
        if (point.z < base.z) return base.z - point.z;
        if (point.z > top) return point.z - top;
        return 0.0f;
    }
    // For radius 3, base at the origin and top 10, the point (6, 8, 34) has g = 10 and skips this
    // case; it lies 7 out from the rim and 24 above it, so the result is 25.
    if (base.z <= point.z && point.z <= top) return g - radius;
    // Beyond the side and above or below: the nearest point of the rim.
    const Vec3 rim = {base.x + dx / g * radius, base.y + dy / g * radius, (point.z < base.z) ? base.z : top};
    return Length(Sub(point, rim));
}

void ProjectSphereExtent(const Vec3& centre, float radius, float scaleX, float scaleY, Vec2& outMin, Vec2& outMax) {
    outMin = {-1.0f, -1.0f};
    outMax = {1.0f, 1.0f};
    const float z = -centre.z;
    const float r = radius;
    const float t[2] = {centre.x, centre.y};
    const float s[2] = {scaleX, scaleY};
    float* mins[2] = {&outMin.x, &outMin.y};
    float* maxs[2] = {&outMax.x, &outMax.y};
    for (int k = 0; k < 2; ++k) {
        // Each axis is a flat problem in that axis and depth: D is the squared distance to the
        // centre, and q below is the length of the tangent from the viewer to the circle.
        const float D = t[k] * t[k] + z * z;
        if (!(D - r * r > 0.0f)) continue;  // the sphere holds the viewer on this axis
        const float q = std::sqrt(D - r * r);
        // This holds exactly when the tangent point lies in front of the viewer, which also makes
        // the divisor below positive. Otherwise the bound stays at the screen edge.
        if (D * z > -(q * t[k] - z * r) * r) {
            // Centre (0, 0, -5), radius 3 and scale 1 give q = 4 and v = -15 / 20 = -0.75; the
            // upper bound mirrors it at 0.75.
            const float v = s[k] * (q * t[k] - z * r) / (q * z + t[k] * r);
            *mins[k] = (v > -1.0f) ? v : -1.0f;
        }
        if (D * z > (z * r + q * t[k]) * r) {
            const float v = s[k] * (z * r + q * t[k]) / (q * z - t[k] * r);
            *maxs[k] = (v < 1.0f) ? v : 1.0f;
        }
    }
}
