// PortalPolygon: the small convex polygon shared by occluders, the visibility tree and beam-tree tests.
#pragma once

// At most 16 corners. Edge flag bit i belongs to the edge from point i to point (i + 1) mod count: set when the
// edge is shared with another face or lies on a cut, so it adds no beam plane.

#include <cstdint>

#include "core/Vec.h"

struct PortalPolygon {
    static constexpr uint16_t kMaxPoints = 16;

    Vec3 points[kMaxPoints];
    uint16_t count = 0;
    uint16_t edgeFlags = 0;

    // Splits by the plane (n . p + d, tolerance 0.1): 1 only a front part, 2 only a back part, 3 both, the
    // edges along the plane flagged in each part. 0, with both parts empty, when a part would need more than
    // 16 corners: such a polygon takes no part in occlusion.
    int SplitByPlane(const float plane[4], PortalPolygon& front, PortalPolygon& back) const;
    // The unit plane through the first corner and the first corner that spans a triangle with the first edge;
    // false with fewer than 3 corners or when all are collinear.
    bool ComputePlane(float plane[4]) const;
};

// Count and edge flags to 0.
void ClearPortalPolygon(PortalPolygon& polygon);

// The largest corner count any split has produced (a statistic, main thread).
extern uint32_t g_portalPolygonMaxPoints;
