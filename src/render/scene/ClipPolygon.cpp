// Splitting and clipping of ClipPolygon32.
#include "render/scene/ClipPolygon.h"

namespace ClipPolygonLocal {

constexpr float kTolerance = 0.001f;

// Refuses a point once the part is full, leaving the part unchanged; the caller turns that into a
// failed split.
bool Append(ClipPolygon32& part, const Vec3& p) {
    if (part.count < 0 || part.count >= ClipPolygon32::kMaxPoints) {
        return false;
    }
    part.points[part.count++] = p;
    return true;
}

void Copy(const ClipPolygon32& source, ClipPolygon32& target) {
    target.count = source.count;
    for (int32_t i = 0; i < source.count; ++i) {
        target.points[i] = source.points[i];
    }
}

}  // namespace ClipPolygonLocal

ClipPolygon32 MakeClipPolygonFromTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    ClipPolygon32 polygon;
    polygon.points[0] = a;
    polygon.points[1] = b;
    polygon.points[2] = c;
    polygon.count = 3;
    return polygon;
}

// Classifies all the points first, so an uncut polygon is copied whole and only a real cut walks
// the edges. The outputs are emptied before the input is read, so neither may be the input polygon
// itself.
int SplitClipPolygonByPlane(const ClipPolygon32& polygon, const float plane[4], ClipPolygon32& front,
                            ClipPolygon32& back) {
    namespace L = ClipPolygonLocal;
    front.count = 0;
    back.count = 0;
    const int32_t n = polygon.count;
    if (n < 0 || n > ClipPolygon32::kMaxPoints) {
        return kClipSplitFailed;
    }
    float s[ClipPolygon32::kMaxPoints];
    int side[ClipPolygon32::kMaxPoints];
    bool anyFront = false;
    bool anyBack = false;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& p = polygon.points[i];
        s[i] = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
        side[i] = s[i] > L::kTolerance ? 1 : (s[i] < -L::kTolerance ? 2 : 0);
        anyFront |= side[i] == 1;
        anyBack |= side[i] == 2;
    }
    // Tested before anyBack, so a polygon with every point inside the tolerance, or with no
    // points, ends up here.
    if (!anyFront) {
        L::Copy(polygon, back);
        return kClipNothingInFront;
    }
    if (!anyBack) {
        L::Copy(polygon, front);
        return kClipAllInFront;
    }
    bool fits = true;
    for (int32_t i = 0; i < n && fits; ++i) {
        const int32_t j = (i + 1) % n;
        const Vec3& p = polygon.points[i];
        if (side[i] == 0) {
            // A point on the plane belongs to both parts and already serves as the cut point, so
            // its edges need no intersection.
            fits = L::Append(front, p) && L::Append(back, p);
            continue;
        }
        fits = L::Append(side[i] == 1 ? front : back, p);
        if (fits && side[j] != 0 && side[j] != side[i]) {
            const Vec3& q = polygon.points[j];
            // Distances of 3 and -1 give t = 3 / 4. The ends lie on opposite sides beyond the
            // tolerance, so the divisor cannot be zero.
            const float t = s[i] / (s[i] - s[j]);
            const Vec3 x = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
            fits = L::Append(front, x) && L::Append(back, x);
        }
    }
    if (!fits) {
        front.count = 0;
        back.count = 0;
        return kClipSplitFailed;
    }
    return kClipSplit;
}

// Each plane cuts what the previous ones left. The split writes into local parts because it cannot
// work in place. When this returns false, the polygon still holds the result of the earlier cuts,
// so its contents should not be used.
bool ClipPolygonToPlanes(ClipPolygon32& polygon, const float planes[6][4]) {
    for (int p = 0; p < 6; ++p) {
        ClipPolygon32 front;
        ClipPolygon32 back;
        const int result = SplitClipPolygonByPlane(polygon, planes[p], front, back);
        if (result == kClipNothingInFront || result == kClipSplitFailed) {
            return false;
        }
        if (result == kClipSplit) {
            ClipPolygonLocal::Copy(front, polygon);
        }
    }
    return true;
}
