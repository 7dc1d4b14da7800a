// PathLib::CPathfindManager: occluders made from named shapes, point lists and boxes, and their removal.
#include <cmath>

#include "core/ConvexPolygon.h"
#include "core/Rotation.h"
#include "pathlib/PathfindManager.h"
#include "pathlib/navmesh/NavMesh.h"
#include "pathlib/navmesh/Occluder.h"
#include "pathlib/navmesh/OccluderGrid.h"
#include "pathlib/navmesh/OccluderShape.h"

namespace PathLib {

namespace PathfindOccludersLocal {

// The flag picks the class, and both kinds are filled through the shared CConvexOccluder base. The
// caller owns the result until Add hands it to the grid.
CConvexOccluder* NewConvex(bool persistent) {
    if (persistent) {
        return new CPersistantOccluder;
    }
    return new CDynamicOccluder;
}

// One piece placed in the world; null when memory ran out or the turned outline collapsed.
CConvexOccluder* PlacePiece(const CConvexShape& piece, const Vec3& position, const Vec4& q, bool persistent,
                            uint32_t mask) {
    // Until the return at the end this function owns the occluder, so each failure after this
    // point has to delete it.
    CConvexOccluder* occluder = NewConvex(persistent);
    if (!occluder) {
        return nullptr;
    }
    occluder->mask = mask;
    const uint32_t n = piece.outline.Count();
    bool ok = false;
    // With the x and y parts near zero only w and z are left, which is a turn about the vertical
    // axis. A quarter turn is (0.7071, 0, 0, 0.7071).
    if (std::fabs(q[1]) < 1e-7f && std::fabs(q[2]) < 1e-7f) {
        // A pure turn about the vertical axis: turn the outline itself.
        const float theta = std::atan2(2.0f * (q[1] * q[2] + q[0] * q[3]), 1.0f - 2.0f * (q[1] * q[1] + q[3] * q[3]));
        // The negated angle keeps the turning sense of the general branch. For the quarter turn
        // above theta is 90 degrees, c is 0 and s is -1, so corner (1, 0) goes to (0, -1) before
        // the position is added.
        const float c = std::cos(-theta);
        const float s = std::sin(-theta);
        TDynArray<Vec2> turned;
        if (turned.Resize(n)) {
            for (uint32_t i = 0; i < n; ++i) {
                const Vec2 v = piece.outline[i];
                turned[i] = Vec2{v.x * c - v.y * s + position.x, v.y * c + v.x * s + position.y};
            }
            // A turn about the vertical leaves heights alone, so the shape's own z range is only
            // shifted.
            ok = occluder->SetOutline(turned.Data(), n, piece.boxMin.z + position.z, piece.boxMax.z + position.z);
        }
    } else {
        // A general rotation: the footprint is the hull of the turned corners at both heights. Corners turn
        // the way the vertical-axis case above does (as row vectors times the quaternion's matrix), so a
        // slight tilt cannot mirror the footprint.
        TDynArray<Vec2> corners;
        TDynArray<Vec2> hull;
        // Indices 0 to n - 1 are the outline at the bottom height and n to 2n - 1 the same outline
        // at the top, hence the i % n below.
        if (corners.Resize(2 * n)) {
            float zMin = FLT_MAX;
            float zMax = -FLT_MAX;
            for (uint32_t i = 0; i < 2 * n; ++i) {
                const Vec2 v = piece.outline[i % n];
                const float z = i < n ? piece.boxMin.z : piece.boxMax.z;
                Vec3 p;
                RotateByInverseQuaternion(p, Vec3{v.x, v.y, z}, q);
                corners[i] = Vec2{p.x + position.x, p.y + position.y};
                // The limits start inverted, so the first corner sets both and later ones can only
                // widen the range.
                zMin = std::fmin(zMin, p.z + position.z);
                zMax = std::fmax(zMax, p.z + position.z);
            }
            int count = int(corners.Count());
            const int hullCount = ComputeConvexHull2D(corners.Data(), count, hull);
            if (hullCount > 0) {
                hull.Resize(uint32_t(hullCount));
                CConvexShape::CleanOutline(hull);
                // The count is tested after CleanOutline because cleaning may drop points, and
                // fewer than three make no polygon.
                ok = hull.Count() >= 3 && occluder->SetOutline(hull.Data(), hull.Count(), zMin, zMax);
            }
        }
    }
    // Covers a failed allocation, an empty hull and a refused outline alike, so callers need only
    // test for null.
    if (!ok) {
        delete occluder;
        return nullptr;
    }
    return occluder;
}

// True when a ray from the middle of the closing edge along its right-hand normal crosses the other edges an
// odd number of times, i.e. the outline runs clockwise.
bool RunsClockwise(const TDynArray<Vec2>& outline) {
    const uint32_t n = outline.Count();
    if (n < 3) {
        return false;
    }
    // The closing edge runs from a to b. For the clockwise square (0,0), (0,1), (1,1), (1,0) the
    // ray starts at (0.5, 0) along (0, 1) and crosses the top edge once, giving true. In the
    // opposite order it points outward and crosses nothing.
    const Vec2 a = outline[n - 1];
    const Vec2 b = outline[0];
    const Vec2 origin{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    const Vec2 dir{b.y - a.y, -(b.x - a.x)};
    uint32_t crossings = 0;
    // Stopping at n - 1 leaves out the closing edge, on which the ray itself starts.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const Vec2 p = outline[i];
        const Vec2 e{outline[i + 1].x - p.x, outline[i + 1].y - p.y};
        const float denom = dir.x * e.y - dir.y * e.x;
        // An edge parallel to the ray cannot be crossed at one point, and dividing by zero would
        // spoil t and u.
        if (denom == 0.0f) {
            continue;
        }
        const Vec2 w{p.x - origin.x, p.y - origin.y};
        const float t = (w.x * e.y - w.y * e.x) / denom;      // along the ray
        const float u = (w.x * dir.y - w.y * dir.x) / denom;  // along the edge
        // The range of u is half open so that a corner shared by two edges is counted for one of
        // them, not twice.
        if (t > 0.0f && u >= 0.0f && u < 1.0f) {
            ++crossings;
        }
    }
    return (crossings & 1u) != 0;
}

// Takes ownership whatever the outcome: the occluder ends up in the grid or is deleted. A null
// from PlacePiece may be passed straight in and becomes -1.
int32_t Add(COccluder* occluder) {
    CNavMesh* mesh = CPathfindManager::GetNavMesh();
    if (!occluder || !mesh) {
        delete occluder;
        return -1;
    }
    return int32_t(mesh->occluderGrid.AddOccluder(occluder));
}

}  // namespace PathfindOccludersLocal

int32_t CPathfindManager::CreateOccluder(const String& shapeName, const Vec3& position, bool persistent,
                                         const Vec4& orientation, uint32_t mask) {
    using namespace PathfindOccludersLocal;
    CNavMesh* mesh = GetNavMesh();
    // A named shape is a chain of convex pieces linked by next; the length of the chain decides
    // below between a single occluder and a group.
    CConvexShape* shape = mesh ? mesh->occluderGrid.GetShape(shapeName) : nullptr;
    if (!shape) {
        return -1;
    }
    Vec4 q = orientation;
    // PlacePiece's angle formula expects a unit quaternion. (2, 0, 0, 0) is scaled to (1, 0, 0,
    // 0), while a zero or non-finite length falls back to no rotation instead of being divided by.
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length == 0.0f || !std::isfinite(length)) {
        q = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    } else if (length != 1.0f) {
        for (int i = 0; i < 4; ++i) q[i] /= length;
    }
    if (!shape->next) {
        return Add(PlacePiece(*shape, position, q, persistent, mask));
    }
    COccludersGroup* group = new COccludersGroup(persistent);
    if (!group) {
        return -1;
    }
    group->mask = mask;
    for (const CConvexShape* piece = shape; piece; piece = piece->next) {
        CConvexOccluder* child = PlacePiece(*piece, position, q, persistent, mask);
        // It is all or nothing: one piece that cannot be placed gives up the whole group. A child
        // the group refused still belongs to this method, so it is deleted separately.
        if (!child || !group->AddChild(child)) {
            delete child;
            delete group;
            return -1;
        }
    }
    return Add(group);
}

int32_t CPathfindManager::CreateOccluderFromPoints(const Vec2* points, uint32_t count, float zMin, float zMax,
                                                   bool persistent, uint32_t mask) {
    using namespace PathfindOccludersLocal;
    if (!points || count < 3) {
        return -1;
    }
    CConvexOccluder* occluder = NewConvex(persistent);
    if (!occluder || !occluder->SetOutline(points, count, zMin, zMax)) {
        delete occluder;
        return -1;
    }
    occluder->mask = mask;
    // Brings the outline into counter-clockwise order, whichever way the caller listed the points.
    if (RunsClockwise(occluder->outline)) {
        TDynArray<Vec2>& outline = occluder->outline;
        // Swaps from both ends inward, so 0, 1, 2, 3 becomes 3, 2, 1, 0; with an odd count the
        // middle point stays.
        for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) {
            const Vec2 swap = outline[i];
            outline[i] = outline[j];
            outline[j] = swap;
        }
    }
    return Add(occluder);
}

int32_t CPathfindManager::CreateOccluderFromBox(const Vec3& position, const Vec3& boxMin, const Vec3& boxMax,
                                                bool persistent, uint32_t mask) {
    using namespace PathfindOccludersLocal;
    // The box is relative to the position. Position (10, 5) with box (-1, -2) to (1, 2) gives
    // (9,3), (11,3), (11,7), (9,7): counter-clockwise as long as boxMin is below boxMax, so no
    // direction test follows.
    const Vec2 corners[4] = {{position.x + boxMin.x, position.y + boxMin.y},
                             {position.x + boxMax.x, position.y + boxMin.y},
                             {position.x + boxMax.x, position.y + boxMax.y},
                             {position.x + boxMin.x, position.y + boxMax.y}};
    CConvexOccluder* occluder = NewConvex(persistent);
    if (!occluder || !occluder->SetOutline(corners, 4, position.z + boxMin.z, position.z + boxMax.z)) {
        delete occluder;
        return -1;
    }
    occluder->mask = mask;
    return Add(occluder);
}

void CPathfindManager::RemoveOccluder(int32_t id) {
    CNavMesh* mesh = GetNavMesh();
    if (id < 0 || !mesh) {
        return;
    }
    // The grid gives the object back rather than destroying it, so the delete belongs here.
    // Negative ids are stopped above because the cast would turn them into huge unsigned ones.
    delete mesh->occluderGrid.RemoveOccluder(uint32_t(id));
}

}  // namespace PathLib
