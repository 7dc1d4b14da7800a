// PathLib::CNavMesh queries: heights, and the walks over the triangles around a start point.
#include <cfloat>
#include <cmath>

#include "core/PlaneGeometry.h"
#include "pathlib/navmesh/BinTree.h"
#include "pathlib/navmesh/NavMesh.h"

// Every walk is one flood from the triangle under the start point through the neighbour links: an edge to
// an unvisited triangle (or to no triangle: the mesh border) is examined by the query's edge test; a passing
// border edge gets the query's border action, a passing inner edge queues its triangle. Visits are marked by
// stamping triangles with the walk's number, so starting a walk clears nothing, and the stack keeps its block,
// so walks allocate nothing once warm.

namespace PathLib {

namespace NavMeshWalkLocal {

// Only walks with kLine set can finish as EndTriangle; the others end when the stack runs empty or
// a border action returns true.
enum class EWalkEnd { Exhausted, Stopped, EndTriangle };

Vec2 Flat(const Vec3& v) { return Vec2{v.x, v.y}; }

float DistanceSquared2D(const Vec2& a, const Vec2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The two line walks: the edge the segment leaves through, and whether the end lies in the triangle.
struct LineWalk {
    static constexpr bool kLine = true;
    Vec2 start;
    Vec2 end;
    bool EdgeTest(const Vec2& p, const Vec2& q, bool& inside) const {
        // The cross product is negative when the end lies right of p to q, the outer side of a
        // counter-clockwise triangle: p (0,0), q (1,0) and end (0.5,-1) give -1. Such an edge
        // clears `inside` and passes only if the segment really crosses it. With the end on the
        // edge or to its left, the segment has no need to leave here, so `inside` stays as it was.
        if ((end.y - p.y) * (q.x - p.x) - (end.x - p.x) * (q.y - p.y) < 0.0f) {
            inside = false;
            return SegmentsIntersect2D(start, end, p, q);
        }
        return false;
    }
    bool Border(const Vec2&, const Vec2&) { return true; }
};

struct SweptWalk {
    static constexpr bool kLine = false;
    Vec2 start;
    Vec2 end;
    float radius;
    // An edge touching the swept circle at exactly the radius passes too. `inside` is left alone,
    // so this walk cannot tell by itself whether the end was reached.
    bool EdgeTest(const Vec2& p, const Vec2& q, bool&) const {
        return SegmentSegmentDistance2D(p, q, start, end) <= radius;
    }
    bool Border(const Vec2&, const Vec2&) { return true; }
};

struct CircleWalk {
    static constexpr bool kLine = false;
    Vec2 point;
    float radius;
    bool EdgeTest(const Vec2& p, const Vec2& q, bool&) const { return IsPointNearSegment2D(p, q, point, radius); }
    bool Border(const Vec2&, const Vec2&) { return true; }
};

// The nearest border point a walk has met so far, by squared distance to `point`.
struct NearestBorderPoint {
    Vec2 point;
    float bestSquared = FLT_MAX;
    Vec2 best{0.0f, 0.0f};
    void Offer(const Vec2& candidate) {
        const float d = DistanceSquared2D(candidate, point);
        if (d < bestSquared) {
            bestSquared = d;
            best = candidate;
        }
    }
    // The distance found, with the point placed at height z; FLT_MAX (and `out` untouched) when none was met.
    float Result(float z, Vec3& out) const {
        if (bestSquared == FLT_MAX) {
            return FLT_MAX;
        }
        out = Vec3{best.x, best.y, z};
        return std::sqrt(bestSquared);
    }
};

struct ClosestBorderWalk : NearestBorderPoint {
    static constexpr bool kLine = false;
    float radius;
    bool EdgeTest(const Vec2& p, const Vec2& q, bool&) const { return IsPointNearSegment2D(p, q, point, radius); }
    // Returns false to keep the flood going: triangles come off the stack in link order, not by
    // distance, so a nearer border edge may still follow.
    bool Border(const Vec2& p, const Vec2& q) {
        Vec2 candidate;
        ClosestPointOnSegment2D(p, q, point, candidate);
        Offer(candidate);
        return false;
    }
};

// Only border ahead of the point counts: the front line runs through L and R, the ends of the radius across
// the direction.
struct ClosestBorderAheadWalk : NearestBorderPoint {
    static constexpr bool kLine = false;
    float radius;
    Vec2 left;
    Vec2 right;
    bool IsAhead(const Vec2& q) const {
        // The sign tells the side of the line through left and right, and a point on that line
        // counts as ahead. With left (-1,0) and right (1,0), the point (0,1) gives 2 and (0,-1)
        // gives -2.
        return (q.y - left.y) * (right.x - left.x) - (right.y - left.y) * (q.x - left.x) >= 0.0f;
    }
    bool EdgeTest(const Vec2& p, const Vec2& q, bool&) const {
        if (!IsPointNearSegment2D(p, q, point, radius)) {
            return false;
        }
        const bool aheadP = IsAhead(p);
        const bool aheadQ = IsAhead(q);
        if (aheadP && aheadQ) {
            return true;
        }
        if (!aheadP && !aheadQ) {
            return false;
        }
        return SegmentsIntersect2D(p, q, left, right);
    }
    bool Border(const Vec2& p, const Vec2& q) {
        Vec2 candidate;
        ClosestPointOnSegment2D(p, q, point, candidate);
        // Distance to the point grows along the edge away from its nearest spot, so when that spot
        // is behind, the nearest part still ahead is where the edge meets the front line.
        if (!IsAhead(candidate)) {
            // Move the candidate onto the front line where the edge crosses it.
            const float ex = q.x - p.x, ey = q.y - p.y;
            const float fx = right.x - left.x, fy = right.y - left.y;
            const float denominator = ex * fy - ey * fx;
            // An edge almost parallel to the front line would divide by nearly zero, so it keeps
            // its first candidate. For p (0.2,-1), q (0.8,1), left (-1,0) and right (1,0) the
            // denominator is -4 and t is 0.5, giving (0.5,0).
            if (std::fabs(denominator) > kGeometryEpsilon) {
                const float t = ((left.x - p.x) * fy - (left.y - p.y) * fx) / denominator;
                candidate = Vec2{p.x + t * ex, p.y + t * ey};
            }
        }
        Offer(candidate);
        return false;
    }
};

// Writes the nearest pair straight into the caller's variables as it improves, so both pointers
// must be set before the walk. If no border is met, the variables keep their old values.
struct ClosestBorderToSegmentWalk {
    static constexpr bool kLine = false;
    Vec2 start;
    Vec2 end;
    float radius;
    float z;
    Vec3* outPath;
    Vec3* outBorder;
    float bestSquared = FLT_MAX;
    bool EdgeTest(const Vec2& p, const Vec2& q, bool&) const {
        return SegmentSegmentDistance2D(p, q, start, end) <= radius;
    }
    bool Border(const Vec2& p, const Vec2& q) {
        Vec2 onPath;
        Vec2 onEdge;
        ClosestPointsSegmentSegment2D(start, end, p, q, onPath, onEdge);
        const float d = DistanceSquared2D(onPath, onEdge);
        if (d < bestSquared) {
            bestSquared = d;
            *outPath = Vec3{onPath.x, onPath.y, z};
            *outBorder = Vec3{onEdge.x, onEdge.y, z};
        }
        return false;
    }
};

// The walk's outcome and the last triangle it took off the stack.
struct WalkResult {
    EWalkEnd end;
    uint16_t last;
};

}  // namespace NavMeshWalkLocal

void CNavMesh::AdvanceWalkStamp(bool keepLast) {
    if (++walkStamp != 0) {
        return;
    }
    // The stamp wrapped: old stamps would look fresh again, so clear them.
    for (uint32_t t = 0; t < triangleCount; ++t) {
        // The walk before the wrap was number 0xFFFF. With keepLast its triangles become 1 and the
        // new number is 2, so walkStamp - 1 still names them; otherwise all go to 0 and the new
        // number is 1.
        triangleStamps[t] = keepLast && triangleStamps[t] == 0xFFFF ? 1 : 0;
    }
    walkStamp = keepLast ? 2 : 1;
}

// `start` must be a real triangle. The outcome goes to walk.result, and the visited set stays
// readable in triangleStamps until the stamp next advances; the segment queries check their end
// against it.
template <typename Walk>
void CNavMesh::RunWalk(uint16_t start, Walk& walk) {
    using namespace NavMeshWalkLocal;
    AdvanceWalkStamp(false);
    triangleStamps[start] = walkStamp;
    walkStack.Add(start);
    walk.result = WalkResult{EWalkEnd::Exhausted, start};
    while (walkStack.Count() > 0) {
        const uint16_t t = walkStack[walkStack.Count() - 1];
        walkStack.Resize(walkStack.Count() - 1);
        walk.result.last = t;
        Vec3 v[3];
        GetTriangleVertices(t, v);
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const uint16_t n = neighbours[t].index[k];
            if (n != kNoTriangle && triangleStamps[n] == walkStamp) {
                continue;
            }
            const Vec2 p = Flat(v[k]);
            const Vec2 q = Flat(v[(k + 1) % 3]);
            if (!walk.EdgeTest(p, q, inside)) {
                continue;
            }
            if (n == kNoTriangle) {
                if (walk.Border(p, q)) {
                    // The next walk pushes its start without clearing first, so the stack must be
                    // empty on every way out.
                    walkStack.Resize(0);
                    walk.result.end = EWalkEnd::Stopped;
                    return;
                }
            } else {
                // Stamped when pushed, not when popped, so a triangle reachable through two edges
                // is stacked once.
                triangleStamps[n] = walkStamp;
                walkStack.Add(n);
            }
        }
        // The other walks never touch `inside`, so for them it is still true here; kLine keeps
        // them flooding.
        if (Walk::kLine && inside) {
            walkStack.Resize(0);
            walk.result.end = EWalkEnd::EndTriangle;
            return;
        }
    }
    walkStack.Resize(0);
}

namespace NavMeshWalkLocal {

template <typename Base>
struct Walked : Base {
    WalkResult result{EWalkEnd::Exhausted, kNoTriangle};
};

}  // namespace NavMeshWalkLocal

bool CNavMesh::GetHeightAt(float x, float y, float zMin, float zMax, float& outHeight) const {
    if (!tree) {
        return false;
    }
    const uint16_t t = tree->FindTriangle(x, y, zMin, zMax, *this);
    if (t == kNoTriangle) {
        return false;
    }
    outHeight = GetHeightOnTriangle(t, x, y);
    return true;
}

bool CNavMesh::GetHeightNear(const Vec3& point, float& outHeight) const {
    return GetHeightAt(point.x, point.y, point.z - 1.0f, point.z + 1.0f, outHeight);
}

float CNavMesh::GetHeightOnTriangle(uint16_t triangle, float x, float y) const {
    const Vec3& a = vertices[triangles[triangle].index[0]];
    const Vec3& n = normals[triangle];
    // Solves the triangle's plane for z, so n.z must not be zero; the normal's length cancels out.
    // With a at the origin and normal (0,-0.6,0.8), y = 4 gives 3. The point is not checked
    // against the triangle: outside it the plane is simply extended.
    return a.z - (n.x * (x - a.x) + n.y * (y - a.y)) / n.z;
}

uint16_t CNavMesh::FindTriangleNear(const Vec3& point) const {
    return tree ? tree->FindTriangle(point.x, point.y, point.z - 1.0f, point.z + 1.0f, *this) : kNoTriangle;
}

// AdvanceWalkStamp(true) must come directly before this call: walkStamp - 1 then marks the walked
// triangles and walkStamp the ones already searched, so one array holds both states.
uint16_t CNavMesh::SearchWalkedTriangles(uint16_t triangle, const Vec2& end) {
    // Depth first over the triangles the walk visited, in edge order, on an explicit stack.
    const uint16_t walked = uint16_t(walkStamp - 1);
    auto holdsEnd = [this, &end](uint16_t t) {
        Vec3 v[3];
        GetTriangleVertices(t, v);
        return CBinTree::IsPointInTriangleXY(end.x, end.y, &v[0].x, &v[1].x, &v[2].x);
    };
    if (holdsEnd(triangle)) {
        return triangle;
    }
    triangleStamps[triangle] = walkStamp;
    m_searchStack.Resize(0);
    m_searchStack.Add(triangle);
    while (m_searchStack.Count() > 0) {
        const uint32_t top = m_searchStack.Count() - 1;
        // A frame packs the triangle in the low 16 bits and the next edge to try above them:
        // 0x00020005 is triangle 5 with edge 2 next. A bare triangle number is thus a fresh frame
        // at edge 0.
        const uint32_t frame = m_searchStack[top];
        const uint16_t t = uint16_t(frame & 0xFFFF);
        const uint32_t edge = frame >> 16;
        if (edge == 3) {
            m_searchStack.Resize(top);
            continue;
        }
        // Step the edge on before anything is pushed, so the search resumes at the next one when
        // this frame is on top again.
        m_searchStack[top] = frame + 0x10000;
        const uint16_t n = neighbours[t].index[edge];
        if (n == kNoTriangle || triangleStamps[n] != walked) {
            continue;
        }
        if (holdsEnd(n)) {
            m_searchStack.Resize(0);
            return n;
        }
        triangleStamps[n] = walkStamp;
        m_searchStack.Add(n);
    }
    return kNoTriangle;
}

// The end has no height, so where floors overlap, the walk from `start` decides which one is
// meant. Gives kNoTriangle if there is no floor near the start or the segment runs into the
// border.
uint16_t CNavMesh::FindTriangleAlongSegment(const Vec3& start, const Vec2& end) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(start);
    if (s == kNoTriangle) {
        return kNoTriangle;
    }
    Walked<LineWalk> walk;
    walk.start = Flat(start);
    walk.end = end;
    RunWalk(s, walk);
    switch (walk.result.end) {
        case EWalkEnd::Stopped:
            return kNoTriangle;
        case EWalkEnd::EndTriangle:
            return walk.result.last;
        case EWalkEnd::Exhausted:
            break;
    }
    // The walk ran out without settling on an end triangle. The stamp must advance before the
    // search, keeping the walk's marks, or walked and searched triangles would look alike.
    AdvanceWalkStamp(true);
    return SearchWalkedTriangles(walk.result.last, end);
}

bool CNavMesh::GetHeightAlongSegment(const Vec3& start, const Vec2& end, float& outHeight) {
    const uint16_t t = FindTriangleAlongSegment(start, end);
    if (t == kNoTriangle) {
        return false;
    }
    outHeight = GetHeightOnTriangle(t, end.x, end.y);
    return true;
}

bool CNavMesh::IsSegmentOnMesh(const Vec3& start, const Vec3& end, uint32_t flags) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(start);
    if (s == kNoTriangle) {
        return false;
    }
    Walked<LineWalk> walk;
    walk.start = Flat(start);
    walk.end = Flat(end);
    RunWalk(s, walk);
    if (walk.result.end == EWalkEnd::Stopped) {
        return false;
    }
    if (flags & kSegmentIgnoreEnd) {
        return true;
    }
    // The walk works in x and y alone, so the triangle it ended on may be a floor above or below
    // the end; its height must also lie within 1 of end.z.
    if (walk.result.end == EWalkEnd::EndTriangle) {
        return CBinTree::PassesHeightWindow(end.x, end.y, end.z - 1.0f, end.z + 1.0f, walk.result.last, *this);
    }
    // The triangle under the end counts only if this walk visited it, which shows it is joined to
    // the start. FindTriangleNear does not advance the stamp, so walkStamp is still this walk's
    // number.
    const uint16_t t = FindTriangleNear(end);
    return t != kNoTriangle && triangleStamps[t] == walkStamp;
}

bool CNavMesh::IsSweptSegmentOnMesh(const Vec3& start, float radius, uint32_t flags, const Vec3& end) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(start);
    if (s == kNoTriangle) {
        return false;
    }
    Walked<SweptWalk> walk;
    walk.start = Flat(start);
    walk.end = Flat(end);
    walk.radius = radius;
    RunWalk(s, walk);
    if (walk.result.end == EWalkEnd::Stopped) {
        return false;
    }
    if (flags & kSegmentIgnoreEnd) {
        return true;
    }
    const uint16_t t = FindTriangleNear(end);
    return t != kNoTriangle && triangleStamps[t] == walkStamp;
}

bool CNavMesh::IsCircleOnMesh(const Vec3& point, float radius) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(point);
    if (s == kNoTriangle) {
        return false;
    }
    Walked<CircleWalk> walk;
    walk.point = Flat(point);
    walk.radius = radius;
    RunWalk(s, walk);
    return walk.result.end != EWalkEnd::Stopped;
}

// Gives 0 with outPoint set to the point when no floor is near it, FLT_MAX with outPoint untouched
// when no border lies within the radius, and the flat distance otherwise. MakePointAccessible
// gives up on either special value.
float CNavMesh::FindClosestBorderPoint(const Vec3& point, float radius, Vec3& outPoint) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(point);
    if (s == kNoTriangle) {
        outPoint = point;
        return 0.0f;
    }
    Walked<ClosestBorderWalk> walk;
    walk.point = Flat(point);
    walk.radius = radius;
    RunWalk(s, walk);
    return walk.Result(point.z, outPoint);
}

float CNavMesh::FindClosestBorderPointAhead(const Vec2& direction, const Vec3& point, float radius, Vec3& outPoint) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(point);
    if (s == kNoTriangle) {
        outPoint = point;
        return 0.0f;
    }
    Walked<ClosestBorderAheadWalk> walk;
    walk.point = Flat(point);
    walk.radius = radius;
    // The direction turned a quarter left and right and scaled by the radius, so it should have
    // unit length. Direction (1,0) at point (5,5) with radius 2 gives left (5,7) and right (5,3).
    // Swapping the two would turn ahead into behind.
    walk.left = Vec2{point.x - radius * direction.y, point.y + radius * direction.x};
    walk.right = Vec2{point.x + radius * direction.y, point.y - radius * direction.x};
    RunWalk(s, walk);
    return walk.Result(point.z, outPoint);
}

float CNavMesh::FindClosestBorderPointsToSegment(const Vec3& start, const Vec2& end, float radius, Vec3& outPathPoint,
                                                 Vec3& outBorderPoint) {
    using namespace NavMeshWalkLocal;
    const uint16_t s = FindTriangleNear(start);
    if (s == kNoTriangle) {
        outPathPoint = start;
        outBorderPoint = start;
        return 0.0f;
    }
    Walked<ClosestBorderToSegmentWalk> walk;
    walk.start = Flat(start);
    walk.end = end;
    walk.radius = radius;
    walk.z = start.z;
    walk.outPath = &outPathPoint;
    walk.outBorder = &outBorderPoint;
    RunWalk(s, walk);
    return walk.bestSquared == FLT_MAX ? FLT_MAX : std::sqrt(walk.bestSquared);
}

// Looks at every edge of the collected triangles, inner ones too, and needs no start triangle, so
// it also works for a point that is off the mesh.
float CNavMesh::FindClosestEdgePointInBox(const Vec3& point, float radius, Vec3& outPoint) {
    static TTriangleList s_boxTriangles;
    if (!tree) {
        return FLT_MAX;
    }
    const float queryMin[3] = {point.x - radius, point.y - radius, point.z - 1.0f};
    const float queryMax[3] = {point.x + radius, point.y + radius, point.z + 1.0f};
    tree->CollectTrianglesInBox(queryMin, queryMax, s_boxTriangles, *this);
    const Vec2 p{point.x, point.y};
    // Starting at the radius with a strict test drops edges found only in the box corners, which
    // reach about 1.41 times the radius, and an edge at exactly the radius.
    float best = radius;
    uint16_t bestTriangle = kNoTriangle;
    for (uint16_t t : s_boxTriangles) {
        Vec3 v[3];
        GetTriangleVertices(t, v);
        for (int k = 0; k < 3; ++k) {
            Vec2 candidate;
            ClosestPointOnSegment2D(NavMeshWalkLocal::Flat(v[k]), NavMeshWalkLocal::Flat(v[(k + 1) % 3]), p, candidate);
            const float d = std::sqrt(NavMeshWalkLocal::DistanceSquared2D(candidate, p));
            if (d < best) {
                best = d;
                outPoint.x = candidate.x;
                outPoint.y = candidate.y;
                bestTriangle = t;
            }
        }
    }
    // The list is static and shared by all calls, so it is emptied before either return.
    s_boxTriangles.Resize(0);
    if (bestTriangle == kNoTriangle) {
        return FLT_MAX;
    }
    outPoint.z = GetHeightOnTriangle(bestTriangle, outPoint.x, outPoint.y);
    return best;
}

}  // namespace PathLib
