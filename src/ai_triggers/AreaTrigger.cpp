// The area trigger's line queries and the passive trigger's segment trace.
#include "ai_triggers/AreaTrigger.h"

#include <cfloat>
#include <cmath>

#include "pathlib/PathfindManager.h"

namespace {

// Places zone corners in the world, hands the outline to navigation as an occluder, and answers
// queries on distance and on lines through the volume. The forms taking loose coordinates pack
// them into vectors and forward to the vector forms. Line traces cut the line to the height range
// first, then to the first outline edge it crosses, and give back the point reached.
Vec3 Lerp(const Vec3& a, const Vec3& b, float s) {
    return Vec3{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
}

}  // namespace

// The matrix is the transpose of the usual one for (w, x, y, z), so it turns the opposite way:
// with w = z = 0.7071 and x = y = 0, local (1, 0, 0) becomes (0, -1, 0) before the position is
// added. The quaternion must have unit length, or lengths change.
Vec3 TransformZonePoint(const Vec3& position, const Vec4& q, const Vec3& l) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return Vec3{position.x + (1 - 2 * (y * y + z * z)) * l.x + 2 * (x * y + w * z) * l.y + 2 * (x * z - w * y) * l.z,
                position.y + 2 * (x * y - w * z) * l.x + (1 - 2 * (x * x + z * z)) * l.y + 2 * (y * z + w * x) * l.z,
                position.z + 2 * (x * z + w * y) * l.x + 2 * (y * z - w * x) * l.y + (1 - 2 * (x * x + y * y)) * l.z};
}

void CAreaTrigger::ComputePoint(const Vec3& position, const Vec4& rotation, const Vec3& local) {
    AddPoint(TransformZonePoint(position, rotation, local));
}

int32_t CAreaTrigger::SpawnOccluder(bool persistent, int32_t value) const {
    return PathLib::CPathfindManager::CreateOccluderFromPoints(outline.Data(), outline.Count(), boxMin.z, boxMax.z,
                                                               persistent, uint32_t(value));
}

// Without an outline the squared distance is FLT_MAX, so the result is its root, about 1.8e19.
float CAreaTrigger::PointDistance(float x, float y, float z) const {
    return std::sqrt(GetDistanceSquared(Vec3{x, y, z}));
}

float CAreaTrigger::PointDistance2D(float x, float y) const { return std::sqrt(GetDistanceSquared2D(Vec2{x, y})); }

Vec3 CAreaTrigger::CalculateNearestPoint(float x, float y) const {
    // Preset because the search leaves its output untouched when the outline has no edges.
    Vec2 nearest{0.0f, 0.0f};
    GetClosestOutlinePoint(Vec2{x, y}, nearest, FLT_MAX);
    return Vec3{nearest.x, nearest.y, 0.0f};
}

bool CAreaTrigger::IsLineInsideXYZ(float x1, float y1, float z1, float x2, float y2, float z2) const {
    // The call is virtual, so a derived trigger's override answers here too.
    return IsLineInside(Vec3{x1, y1, z1}, Vec3{x2, y2, z2});
}

Vec3 CAreaTrigger::TraceLineInsideXYZ(float x1, float y1, float z1, float x2, float y2, float z2) const {
    return TraceLineInside(Vec3{x1, y1, z1}, Vec3{x2, y2, z2});
}

bool CAreaTrigger::IsLineInside(const Vec3& a, const Vec3& b) const {
    const float top = a.z > b.z ? a.z : b.z;
    const float bottom = a.z < b.z ? a.z : b.z;
    return top <= boxMax.z && boxMin.z <= bottom && IsInsideOutline(b.x, b.y) &&
           !IntersectsSegment2D(Vec2{a.x, a.y}, Vec2{b.x, b.y});
}

Vec3 CAreaTrigger::TraceLineInside(const Vec3& a, const Vec3& b) const {
    if (a.z > boxMax.z || a.z < boxMin.z || !IsInsideOutline(a.x, a.y)) return a;
    Vec3 end = b;
    if (b.z > boxMax.z) {
        if (b.z - a.z < 1e-7f) return a;
        end = Lerp(a, b, (boxMax.z - a.z) / (b.z - a.z));
    } else if (b.z < boxMin.z) {
        if (a.z - b.z < 1e-7f) return a;
        end = Lerp(a, b, (a.z - boxMin.z) / (a.z - b.z));
    }
    float t = FLT_MAX;
    GetSegmentHitDistance2D(Vec2{a.x, a.y}, Vec2{end.x, end.y}, t);
    // t is a fraction of the way from a to end, not to b, so the blend must use the shortened
    // line.
    return t <= 1.0f ? Lerp(a, end, t) : end;
}

// With testStart false the caller must supply a start within the height range; only then are the
// cut fractions sure to lie between 0 and 1.
bool CPassiveTrigger::TraceSegment(Vec3& exitPoint, bool testStart, const Vec3& a, const Vec3& b) const {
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
    if (!clipped) return true;
    exitPoint = end;
    return false;
}
