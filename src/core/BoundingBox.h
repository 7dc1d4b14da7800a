// BoundingBox: the axis-aligned box of six floats.
#pragma once

#include "core/Vec.h"

// Minimum x, y, z then maximum x, y, z. The empty box is inverted to the largest finite float, so
// that adding any point makes the box exactly that point.
struct BoundingBox {
    Vec3 min;
    Vec3 max;

    void MakeEmpty();
    void CopyFrom(const BoundingBox& box) { *this = box; }
    // Grows the box so that it holds the point.
    void AddPoint(const Vec3& p);
};
