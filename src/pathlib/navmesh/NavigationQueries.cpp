// Navigation queries: accessibility and blockers from the mesh walks and the occluders together.
#include <cfloat>
#include <cmath>

#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/OccluderGrid.h"

namespace PathLib {

// The low eight bits of flags hold options and the rest is the occluder mask: 0x300 gives mask 3
// with no option set. The mesh walk runs first, so a point off the mesh never reaches the occluder
// test.
bool CNavMesh::IsPointAccessible(uint32_t flags, const Vec3& point, float radius) {
    return IsCircleOnMesh(point, radius) &&
           ((flags & kSkipOccluders) || occluderGrid.IsCircleFree(point, radius, flags >> 8));
}

bool CNavMesh::IsSegmentWalkable(uint32_t flags, const Vec3& start, const Vec3& end, float radius) {
    // A zero radius takes the line walk, which can stop as soon as it settles on the end triangle;
    // the swept walk floods until nothing is left or the border is met.
    if (radius == 0.0f) {
        return IsSegmentOnMesh(start, end, flags) &&
               ((flags & kSkipOccluders) || occluderGrid.IsSegmentFree(start, end, flags >> 8));
    }
    return IsSweptSegmentOnMesh(start, radius, flags, end) &&
           ((flags & kSkipOccluders) || occluderGrid.IsSweptSegmentFree(start, end, radius, flags >> 8));
}

float CNavMesh::FindClosestPoint(uint32_t flags, const Vec3& point, float radius, Vec3& outPoint) {
    float best = FindClosestBorderPoint(point, radius, outPoint);
    Vec3 occluderPoint;
    const float d = occluderGrid.FindClosestFreePoint(point, radius, occluderPoint, flags >> 8);
    // A point off the mesh already gave 0 with itself as outPoint, and no distance is below that,
    // so the 0 reaches the caller. The skip bit is not read here.
    if (d < best) {
        best = d;
        outPoint = occluderPoint;
    }
    return best;
}

float CNavMesh::FindClosestBlockerAhead(uint32_t flags, const Vec2& direction, const Vec3& point, float radius,
                                        Vec3& outPoint) {
    float best = FindClosestBorderPointAhead(direction, point, radius, outPoint);
    Vec3 occluderPoint;
    const float d = occluderGrid.FindClosestEdgePointAhead(direction, point, radius, occluderPoint, flags >> 8);
    if (d < best) {
        best = d;
        outPoint = occluderPoint;
    }
    return best;
}

float CNavMesh::FindClosestBlockerToSegment(const Vec3& start, const Vec3& end, float radius, Vec3& outPathPoint,
                                            Vec3& outBlockerPoint) {
    float best = FindClosestBorderPointsToSegment(start, Vec2{end.x, end.y}, radius, outPathPoint, outBlockerPoint);
    Vec3 onPath;
    Vec3 onBlocker;
    const float d = occluderGrid.FindClosestEdgePointToSegment(start, end, radius, onPath, onBlocker);
    // Both points are replaced together, so the returned pair always belongs to one blocker.
    if (d < best) {
        best = d;
        outPathPoint = onPath;
        outBlockerPoint = onBlocker;
    }
    return best;
}

bool CNavMesh::MakePointAccessible(uint32_t flags, const Vec3& point, float radius, float searchRadius,
                                   Vec3& outPoint) {
    Vec3 p = point;
    // 1. Onto the floor: within 1 of the point, else beside the nearest edge, else the surface below.
    float h = 0.0f;
    if (GetHeightNear(p, h)) {
        p.z = h;
    } else {
        bool placed = false;
        Vec3 edge{0.0f, 0.0f, 0.0f};
        // A negative searchRadius turns the edge search off.
        const float d = searchRadius >= 0.0f ? FindClosestEdgePointInBox(p, searchRadius, edge) : FLT_MAX;
        const float dx = edge.x - p.x;
        const float dy = edge.y - p.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // With p exactly on the edge the length is zero and there is no direction to step in.
        if (d != FLT_MAX && length > 0.0f) {
            const float ux = dx / length;
            const float uy = dy / length;
            // Go through the edge point and beyond, first far enough for the whole circle, then
            // just past the edge. With radius 0.5 and d 2 the steps are 2.51 and 2.1.
            for (float step : {radius + d + 0.01f, d + 0.1f}) {
                const float x = p.x + ux * step;
                const float y = p.y + uy * step;
                if (GetHeightAt(x, y, -FLT_MAX, p.z + 1.0f, h)) {
                    p = Vec3{x, y, h};
                    placed = true;
                    break;
                }
            }
        }
        if (!placed) {
            if (!GetHeightAt(p.x, p.y, -FLT_MAX, p.z + 1.0f, h)) {
                return false;
            }
            p.z = h;
        }
    }

    // 2. Out of an occluder that stands on the point, whatever the skip bit says.
    const uint32_t occluderMask = flags >> 8;
    // Radius 0 asks only whether the point itself is covered; a circle that merely overlaps an
    // occluder is left to step 3.
    if (!occluderGrid.IsCircleFree(p, 0.0f, occluderMask)) {
        Vec3 escape = p;
        if (!occluderGrid.FindEscapePoint(p, radius, escape, occluderMask)) {
            return false;
        }
        p = escape;
    }

    // 3. Step away from the nearest blocker until the circle fits, five tests at most.
    for (int test = 1; test <= 5; ++test) {
        if (IsPointAccessible(flags, p, radius)) {
            outPoint = p;
            return true;
        }
        Vec3 blocker;
        const float d = FindClosestPoint(flags, p, radius, blocker);
        // No blocker found although the point is not accessible: there is nothing to step away from.
        if (d == 0.0f || d == FLT_MAX || test == 5) {
            return false;
        }
        // Moves p straight away from the blocker until it is radius + 0.01 off. With radius 1 and
        // d 0.4 the scale is 1.525, which adds 0.61 to the 0.4. The height stays as it was, and
        // the next test looks for floor within 1 of it.
        const float scale = (radius + 0.01f - d) / d;
        p.x += (p.x - blocker.x) * scale;
        p.y += (p.y - blocker.y) * scale;
    }
    return false;
}

}  // namespace PathLib
