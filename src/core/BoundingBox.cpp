// Emptying and growing of BoundingBox.
#include "core/BoundingBox.h"

#include <cfloat>

// Grows a box point by point from the MakeEmpty state; separate min and max tests let the first
// point set both corners.
void BoundingBox::MakeEmpty() {
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void BoundingBox::AddPoint(const Vec3& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
}
