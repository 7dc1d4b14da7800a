// PortalPolygon: split by a plane with flagged cut edges, and the plane fit.
#include "render/scene/PortalPolygon.h"

#include <cmath>

// Cuts a convex polygon by a plane into a front and a back part, and derives a polygon's own plane
// from its corners. The split first sorts each corner by its signed distance, returns a plain copy
// when one side is empty, and otherwise walks the edges, appending corners and cut points to the
// parts. Along the way each edge flag moves with its edge, and new edges along the cut are
// flagged. This counter rises only through those appends, so polygons copied whole do not affect
// it.
uint32_t g_portalPolygonMaxPoints = 0;

namespace PortalPolygonLocal {

// Corners within this distance of the plane count as on it, which avoids sliver parts from nearly
// touching corners.
constexpr float kSideTolerance = 0.1f;

// Appends one corner with the flag of the edge that leaves it; false when the part is full.
bool Append(PortalPolygon& part, const Vec3& p, bool flag) {
    if (part.count >= PortalPolygon::kMaxPoints) {
        return false;
    }
    part.points[part.count] = p;
    if (flag) {
        part.edgeFlags = uint16_t(part.edgeFlags | (1u << part.count));
    } else {
        part.edgeFlags = uint16_t(part.edgeFlags & ~(1u << part.count));
    }
    ++part.count;
    if (part.count > g_portalPolygonMaxPoints) {
        g_portalPolygonMaxPoints = part.count;
    }
    return true;
}

void Copy(const PortalPolygon& source, PortalPolygon& target) {
    target.count = source.count;
    target.edgeFlags = source.edgeFlags;
    for (uint16_t i = 0; i < source.count; ++i) {
        target.points[i] = source.points[i];
    }
}

}  // namespace PortalPolygonLocal

void ClearPortalPolygon(PortalPolygon& polygon) {
    polygon.count = 0;
    polygon.edgeFlags = 0;
}

int PortalPolygon::SplitByPlane(const float plane[4], PortalPolygon& front, PortalPolygon& back) const {
    namespace L = PortalPolygonLocal;
    // The parts are emptied before the source is read, so neither may be the polygon being split.
    ClearPortalPolygon(front);
    ClearPortalPolygon(back);
    if (count > kMaxPoints) {
        return 0;
    }
    float s[kMaxPoints];
    int side[kMaxPoints];
    bool anyFront = false;
    bool anyBack = false;
    for (uint16_t i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        s[i] = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
        side[i] = s[i] > L::kSideTolerance ? 1 : (s[i] < -L::kSideTolerance ? 2 : 0);
        anyFront |= side[i] == 1;
        anyBack |= side[i] == 2;
    }
    // A polygon lying wholly within the tolerance has neither side and ends here too, as a back
    // part.
    if (!anyFront) {
        L::Copy(*this, back);
        return 2;
    }
    if (!anyBack) {
        L::Copy(*this, front);
        return 1;
    }
    bool fits = true;
    for (uint16_t i = 0; i < count && fits; ++i) {
        const uint16_t j = uint16_t((i + 1) % count);
        const bool flag = (edgeFlags >> i) & 1u;
        const Vec3& p = points[i];
        // A corner on the plane belongs to both parts. The part that the next edge enters keeps
        // that edge's flag; in the other part the edge leaving this corner runs along the cut and
        // is flagged.
        if (side[i] == 0) {
            if (side[j] == 1) {
                fits = L::Append(front, p, flag) && L::Append(back, p, true);
            } else {
                fits = L::Append(front, p, side[j] == 2 ? true : flag) && L::Append(back, p, flag);
            }
            continue;
        }
        fits = L::Append(side[i] == 1 ? front : back, p, flag);
        if (fits && side[j] != 0 && side[j] != side[i]) {
            // The distances have opposite signs and each exceeds the tolerance, so the divisor
            // cannot be zero. With s = 3 and -1, t is 0.75.
            const float t = s[i] / (s[i] - s[j]);
            const Vec3& q = points[j];
            const Vec3 x = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
            if (side[i] == 1) {
                fits = L::Append(front, x, true) && L::Append(back, x, flag);
            } else {
                fits = L::Append(front, x, flag) && L::Append(back, x, true);
            }
        }
    }
    // Cutting a single corner off a 16-corner polygon leaves 15 + 2 = 17 corners in the larger
    // part, one too many. Half-built parts are emptied rather than returned.
    if (!fits) {
        ClearPortalPolygon(front);
        ClearPortalPolygon(back);
        return 0;
    }
    return 3;
}

bool PortalPolygon::ComputePlane(float plane[4]) const {
    if (count < 3 || count > kMaxPoints) {
        return false;
    }
    const Vec3& p0 = points[0];
    const Vec3 e1 = {points[1].x - p0.x, points[1].y - p0.y, points[1].z - p0.z};
    for (uint16_t k = 2; k < count; ++k) {
        const Vec3 e2 = {points[k].x - p0.x, points[k].y - p0.y, points[k].z - p0.z};
        Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The length is twice the triangle's area, so a corner nearly in line with the first edge
        // is passed over.
        if (length <= 0.001f) {
            continue;
        }
        if (length > 1e-7f) {
            n = {n.x / length, n.y / length, n.z / length};
        } else {
            n = {1.0f, 0.0f, 0.0f};
        }
        plane[0] = n.x;
        plane[1] = n.y;
        plane[2] = n.z;
        // Chosen so that the first corner gives exactly n . p + d = 0, up to rounding.
        plane[3] = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
        return true;
    }
    return false;
}
