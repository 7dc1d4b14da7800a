// The area trigger's line queries and the passive trigger's segment trace.
#include "ai/triggers/AreaTrigger.h"

#include <cfloat>

namespace {

// Tells whether a line stays inside an extruded trigger volume and where it leaves. The volume is
// handled as a height range plus an outline: the traces first shorten the line at the top or
// bottom of the box, then look for the first outline edge the shortened line crosses. The
// whole-line check compares heights and edges directly, without shortening anything.
Vec3 Lerp(const Vec3& a, const Vec3& b, float s) { return Vec3{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)}; }

}  // namespace

// Testing b alone against the outline is enough: if b is inside and no edge is crossed, a is
// inside too.
bool CAreaTrigger::IsLineInside(const Vec3& a, const Vec3& b) const
{
    const float top = a.z > b.z ? a.z : b.z;
    const float bottom = a.z < b.z ? a.z : b.z;
    return top <= boxMax.z && boxMin.z <= bottom && IsInsideOutline(b.x, b.y) &&
           !IntersectsSegment2D(Vec2{a.x, a.y}, Vec2{b.x, b.y});
}

Vec3 CAreaTrigger::TraceLineInside(const Vec3& a, const Vec3& b) const
{
    if (a.z > boxMax.z || a.z < boxMin.z || !IsInsideOutline(a.x, a.y))
        return a;
    Vec3 end = b;
    if (b.z > boxMax.z) {
        if (b.z - a.z < 1e-7f)
            return a;
        // With a.z 1, b.z 5 and a top of 3 the factor is 0.5, so the line is cut halfway.
        end = Lerp(a, b, (boxMax.z - a.z) / (b.z - a.z));
    } else if (b.z < boxMin.z) {
        if (a.z - b.z < 1e-7f)
            return a;
        end = Lerp(a, b, (a.z - boxMin.z) / (a.z - b.z));
    }
    float t = FLT_MAX;
    GetSegmentHitDistance2D(Vec2{a.x, a.y}, Vec2{end.x, end.y}, t);
    return t <= 1.0f ? Lerp(a, end, t) : end;
}

bool CPassiveTrigger::TraceSegment(Vec3& exitPoint, bool testStart, const Vec3& a, const Vec3& b) const
{
    if (testStart && (a.z > boxMax.z || a.z < boxMin.z || !IsInsideOutline(a.x, a.y))) {
        exitPoint = a;
        return false;
    }
    Vec3 end = b;
    bool clipped = false;
    if (b.z > boxMax.z) {
        if (b.z - a.z < 1e-7f) {
            exitPoint = a;
            return false;
        }
        end = Lerp(a, b, (boxMax.z - a.z) / (b.z - a.z));
        clipped = true;
    } else if (b.z < boxMin.z) {
        if (a.z - b.z < 1e-7f) {
            exitPoint = a;
            return false;
        }
        end = Lerp(a, b, (a.z - boxMin.z) / (a.z - b.z));
        clipped = true;
    }
    float t = FLT_MAX;
    GetSegmentHitDistance2D(Vec2{a.x, a.y}, Vec2{end.x, end.y}, t);
    if (t <= 1.0f) {
        exitPoint = Lerp(a, end, t);
        return false;
    }
    // A line cut at the top or bottom has left the volume even when it crosses no edge.
    if (!clipped)
        return true;
    exitPoint = end;
    return false;
}
