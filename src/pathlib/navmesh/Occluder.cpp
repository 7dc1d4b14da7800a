// Occluder geometry: convex outlines and groups (the free tests, nearest points and escape points).
#include "pathlib/navmesh/Occluder.h"

#include <cmath>

#include "core/PlaneGeometry.h"
#include "pathlib/astarpathfinding/NavGraph.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/OccluderGrid.h"

namespace PathLib {

namespace OccluderLocal {

Vec2 Flat(const Vec3& v) { return Vec2{v.x, v.y}; }

float DistanceSquared(const Vec2& a, const Vec2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Does the occluder's box meet the x-y rectangle and the height span?
bool BoxMeets(const COccluder& o, float minX, float minY, float maxX, float maxY, float zLow, float zHigh) {
    return o.boxMin.x <= maxX && minX <= o.boxMax.x && o.boxMin.y <= maxY && minY <= o.boxMax.y &&
           o.boxMin.z <= zHigh && zLow <= o.boxMax.z;
}

}  // namespace OccluderLocal

// If the resize fails, the old box stays. An empty outline leaves the box inside out, its minimum
// above its maximum, so BoxMeets turns it down for any ordinary query.
bool CConvexOccluder::SetOutline(const Vec2* points, uint32_t count, float zMin, float zMax) {
    if (!outline.Resize(count)) {
        return false;
    }
    boxMin = Vec3{FLT_MAX, FLT_MAX, zMin};
    boxMax = Vec3{-FLT_MAX, -FLT_MAX, zMax};
    for (uint32_t i = 0; i < count; ++i) {
        outline[i] = points[i];
        boxMin.x = std::fmin(boxMin.x, points[i].x);
        boxMin.y = std::fmin(boxMin.y, points[i].y);
        boxMax.x = std::fmax(boxMax.x, points[i].x);
        boxMax.y = std::fmax(boxMax.y, points[i].y);
    }
    return true;
}

bool CConvexOccluder::IsInside(const Vec2& p) const {
    return IsPointInPolygon2D(p, outline.Data(), int(outline.Count()));
}

// The free tests of this class are flat: they ignore height, which COccludersGroup checks
// beforehand through BoxMeets.
bool CConvexOccluder::IsPointFree(const Vec3& p) { return !IsInside(OccluderLocal::Flat(p)); }

bool CConvexOccluder::IsSegmentFree(const Vec3& a, const Vec3& b) {
    const Vec2 a2 = OccluderLocal::Flat(a);
    const Vec2 b2 = OccluderLocal::Flat(b);
    // Testing one end is enough: if only b is inside, the segment must cross an edge, and the loop
    // finds that.
    if (IsInside(a2)) {
        return false;
    }
    const uint32_t n = outline.Count();
    for (uint32_t i = 0; i < n; ++i) {
        if (SegmentsIntersect2D(a2, b2, outline[i], outline[(i + 1) % n])) {
            return false;
        }
    }
    return true;
}

bool CConvexOccluder::IsSweptCircleFree(const Vec3& a, const Vec3& b, float radius) {
    if (radius == 0.0f) {
        return IsSegmentFree(a, b);
    }
    const Vec2 a2 = OccluderLocal::Flat(a);
    const Vec2 b2 = OccluderLocal::Flat(b);
    // With only a inside, the sweep crosses an edge at distance 0, so testing b is enough. Without
    // this test a sweep wholly inside, further than the radius from every edge, would pass as
    // free.
    if (IsInside(b2)) {
        return false;
    }
    const uint32_t n = outline.Count();
    for (uint32_t i = 0; i < n; ++i) {
        // Written as "not greater", so touching at exactly the radius blocks, and so does a NaN
        // distance.
        if (!(SegmentSegmentDistance2D(outline[i], outline[(i + 1) % n], a2, b2) > radius)) {
            return false;
        }
    }
    return true;
}

bool CConvexOccluder::IsCircleFree(const Vec3& p, float radius) {
    const Vec2 p2 = OccluderLocal::Flat(p);
    // In a large outline every edge may be further off than the radius, so edge distances alone
    // would call the circle free.
    if (IsInside(p2)) {
        return false;
    }
    const uint32_t n = outline.Count();
    for (uint32_t i = 0; i < n; ++i) {
        if (!(PointSegmentDistance2D(outline[i], outline[(i + 1) % n], p2) > radius)) {
            return false;
        }
    }
    return true;
}

float CConvexOccluder::GetSegmentDistance(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment,
                                          Vec3& onOccluder) {
    const Vec2 a2 = OccluderLocal::Flat(a);
    const Vec2 b2 = OccluderLocal::Flat(b);
    if (IsInside(a2)) {
        onSegment = a;
        onOccluder = a;
        return 0.0f;
    }
    float best = radius * radius;
    bool found = false;
    const uint32_t n = outline.Count();
    for (uint32_t i = 0; i < n; ++i) {
        Vec2 onPath;
        Vec2 onEdge;
        ClosestPointsSegmentSegment2D(a2, b2, outline[i], outline[(i + 1) % n], onPath, onEdge);
        const float d = OccluderLocal::DistanceSquared(onPath, onEdge);
        // The equality case lets in an edge at exactly the radius, such as 4 against 4 for radius
        // 2, until one pair has been found. After that only a nearer pair replaces it.
        if (d < best || (!found && d == best)) {
            best = d;
            found = true;
            onSegment = Vec3{onPath.x, onPath.y, a.z};
            onOccluder = Vec3{onEdge.x, onEdge.y, a.z};
        }
    }
    return found ? std::sqrt(best) : FLT_MAX;
}

float CConvexOccluder::GetClosestEdgePoint(const Vec3& p, float maxDistance, Vec3& out) {
    const Vec2 p2 = OccluderLocal::Flat(p);
    if (IsInside(p2)) {
        out = p;
        return 0.0f;
    }
    float best = maxDistance * maxDistance;
    bool found = false;
    const uint32_t n = outline.Count();
    for (uint32_t i = 0; i < n; ++i) {
        Vec2 c;
        ClosestPointOnSegment2D(outline[i], outline[(i + 1) % n], p2, c);
        const float d = OccluderLocal::DistanceSquared(c, p2);
        // Strict from the start, so an edge at exactly maxDistance does not count, unlike in
        // GetSegmentDistance.
        if (d < best) {
            best = d;
            found = true;
            out = Vec3{c.x, c.y, boxMin.z};
        }
    }
    return found ? std::sqrt(best) : FLT_MAX;
}

float CConvexOccluder::GetClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out) {
    const Vec2 p2 = OccluderLocal::Flat(p);
    if (IsInside(p2)) {
        out = p;
        return 0.0f;
    }
    float best = maxDistance * maxDistance;
    bool found = false;
    const uint32_t n = outline.Count();
    // Zero or more means ahead. Only the sign and the ratio of two such values are used, so the
    // direction need not have unit length.
    auto ahead = [&](const Vec2& q) { return direction.x * (q.x - p2.x) + direction.y * (q.y - p2.y); };
    for (uint32_t i = 0; i < n; ++i) {
        // Only the part of the edge ahead of the line through p across the direction counts.
        Vec2 a = outline[i];
        Vec2 b = outline[(i + 1) % n];
        const float sa = ahead(a);
        const float sb = ahead(b);
        if (sa < 0.0f && sb < 0.0f) {
            continue;
        }
        if (sa < 0.0f || sb < 0.0f) {
            // Exactly one of the two is negative, so the divisor cannot be zero. With sa = -1 and
            // sb = 3, t is 0.25: the cut lies a quarter of the way along and replaces a, the end
            // behind.
            const float t = sa / (sa - sb);
            const Vec2 cut{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            (sa < 0.0f ? a : b) = cut;
        }
        Vec2 c;
        ClosestPointOnSegment2D(a, b, p2, c);
        const float d = OccluderLocal::DistanceSquared(c, p2);
        if (d < best) {
            best = d;
            found = true;
            out = Vec3{c.x, c.y, boxMin.z};
        }
    }
    return found ? std::sqrt(best) : FLT_MAX;
}

// Tries to push p out across each edge in turn and takes the first landing spot that has floor
// within 1 of p's height, holds the circle on the mesh and clears the occluders. It takes the
// first, not the nearest, so the vertex order affects the result. `out` is left alone on failure.
bool CConvexOccluder::FindEscapePoint(CNavMesh& mesh, const Vec3& p, float radius, Vec3& out) {
    const Vec2 p2 = OccluderLocal::Flat(p);
    const uint32_t n = outline.Count();
    for (uint32_t k = 0; k < n; ++k) {
        // The edge from the last vertex to the first comes first.
        const Vec2& from = outline[(k + n - 1) % n];
        const Vec2& to = outline[k];
        Vec2 c;
        ClosestPointOnSegment2D(from, to, p2, c);
        const float d = std::sqrt(OccluderLocal::DistanceSquared(c, p2));
        if (d == 0.0f) {
            continue;
        }
        // Stretches the way from p through the nearest edge point to end radius + 0.01 beyond it:
        // with d 0.5 and radius 1 the scale is 3.02 and q lands 1.51 from p. This leads outward
        // only when p is inside the outline.
        const float scale = (d + radius + 0.01f) / d;
        Vec3 q{p.x + (c.x - p.x) * scale, p.y + (c.y - p.y) * scale, p.z};
        float h = 0.0f;
        if (!mesh.GetHeightNear(q, h)) {
            continue;
        }
        q.z = h;
        if (mesh.IsCircleOnMesh(q, radius) && mesh.occluderGrid.IsCircleFree(q, radius, 0)) {
            out = q;
            return true;
        }
    }
    return false;
}

// The group owns its children, so each must come from new and belong to one group only.
COccludersGroup::~COccludersGroup() {
    for (COccluder* child : children) {
        delete child;
    }
}

// If the list cannot grow, the group does not take the child and the caller still owns it. The
// child's box is merged here once, so it must be set before the child is added.
bool COccludersGroup::AddChild(COccluder* child) {
    if (!children.Add(child)) {
        return false;
    }
    boxMin = Vec3{std::fmin(boxMin.x, child->boxMin.x), std::fmin(boxMin.y, child->boxMin.y),
                  std::fmin(boxMin.z, child->boxMin.z)};
    boxMax = Vec3{std::fmax(boxMax.x, child->boxMax.x), std::fmax(boxMax.y, child->boxMax.y),
                  std::fmax(boxMax.z, child->boxMax.z)};
    return true;
}

void COccludersGroup::ApplyToGraph(CNavGraph& graph) {
    for (COccluder* child : children) child->ApplyToGraph(graph);
}

void COccludersGroup::WithdrawFromGraph(CNavGraph& graph) {
    for (COccluder* child : children) child->WithdrawFromGraph(graph);
}

void COccludersGroup::BakeIntoGraph(CNavGraph& graph) {
    for (COccluder* child : children) child->BakeIntoGraph(graph);
}

bool COccludersGroup::IsSegmentFree(const Vec3& a, const Vec3& b) {
    for (COccluder* child : children) {
        // The box test supplies the height check that a convex child's flat test lacks, with 2 of
        // headroom: a segment rising from 0 to 1 covers 0 to 3, so a child starting at 2.5 can
        // block it and one starting at 3.5 cannot.
        if (OccluderLocal::BoxMeets(*child, std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x),
                                    std::fmax(a.y, b.y), std::fmin(a.z, b.z), std::fmax(a.z, b.z) + 2.0f) &&
            !child->IsSegmentFree(a, b)) {
            return false;
        }
    }
    return true;
}

bool COccludersGroup::IsSweptCircleFree(const Vec3& a, const Vec3& b, float radius) {
    for (COccluder* child : children) {
        // The radius widens the box in x and y only; the height span is the same as for a plain
        // segment.
        if (OccluderLocal::BoxMeets(*child, std::fmin(a.x, b.x) - radius, std::fmin(a.y, b.y) - radius,
                                    std::fmax(a.x, b.x) + radius, std::fmax(a.y, b.y) + radius, std::fmin(a.z, b.z),
                                    std::fmax(a.z, b.z) + 2.0f) &&
            !child->IsSweptCircleFree(a, b, radius)) {
            return false;
        }
    }
    return true;
}

bool COccludersGroup::IsCircleFree(const Vec3& p, float radius) {
    for (COccluder* child : children) {
        if (OccluderLocal::BoxMeets(*child, p.x - radius, p.y - radius, p.x + radius, p.y + radius, p.z, p.z + 2.0f) &&
            !child->IsCircleFree(p, radius)) {
            return false;
        }
    }
    return true;
}

bool COccludersGroup::IsPointFree(const Vec3& p) {
    for (COccluder* child : children) {
        // No headroom here: a child counts only if the point's own height lies within its box.
        if (OccluderLocal::BoxMeets(*child, p.x, p.y, p.x, p.y, p.z, p.z) && !child->IsPointFree(p)) {
            return false;
        }
    }
    return true;
}

float COccludersGroup::GetSegmentDistance(const Vec3& a, const Vec3& b, float radius, Vec3& onSegment,
                                          Vec3& onOccluder) {
    float best = FLT_MAX;
    for (COccluder* child : children) {
        Vec3 s;
        Vec3 o;
        // The child gets the radius as its limit, and an FLT_MAX answer never beats best. Its
        // points go to locals first, so a child further away cannot overwrite the nearest pair.
        const float d = child->GetSegmentDistance(a, b, radius, s, o);
        if (d < best) {
            best = d;
            onSegment = s;
            onOccluder = o;
        }
    }
    return best;
}

float COccludersGroup::GetClosestEdgePoint(const Vec3& p, float maxDistance, Vec3& out) {
    float best = FLT_MAX;
    for (COccluder* child : children) {
        Vec3 c;
        // The group makes no box or height check here, so a child far above or below p is asked as
        // well.
        const float d = child->GetClosestEdgePoint(p, maxDistance, c);
        if (d < best) {
            best = d;
            out = c;
        }
    }
    return best;
}

float COccludersGroup::GetClosestEdgePointAhead(const Vec2& direction, const Vec3& p, float maxDistance, Vec3& out) {
    float best = FLT_MAX;
    for (COccluder* child : children) {
        Vec3 c;
        const float d = child->GetClosestEdgePointAhead(direction, p, maxDistance, c);
        if (d < best) {
            best = d;
            out = c;
        }
    }
    return best;
}

// Hands the whole job to the first child that covers p and returns its answer, even a failure.
// When no child covers p it returns true without writing `out`, so the caller should set `out` to
// p beforehand.
bool COccludersGroup::FindEscapePoint(CNavMesh& mesh, const Vec3& p, float radius, Vec3& out) {
    for (COccluder* child : children) {
        if (OccluderLocal::BoxMeets(*child, p.x, p.y, p.x, p.y, p.z, p.z) && !child->IsPointFree(p)) {
            return child->FindEscapePoint(mesh, p, radius, out);
        }
    }
    return true;
}

}  // namespace PathLib
