// ClipPolygon32: convex polygons of up to 32 points clipped against plane sets (decal projection).
#pragma once

// A point is in front of a plane (n . p + d) when its value is above 0.001, behind below -0.001, and on the
// plane otherwise. Each cut adds at most one point, so a triangle clipped by six planes needs at most 9.

#include <cstdint>

#include "core/Vec.h"

struct ClipPolygon32 {
    static constexpr int32_t kMaxPoints = 32;

    Vec3 points[kMaxPoints];
    int32_t count = 0;
};

// SplitClipPolygonByPlane results.
inline constexpr int kClipSplitFailed = 0;  // a part would need more than 32 points; both parts are empty
inline constexpr int kClipAllInFront = 2;
inline constexpr int kClipNothingInFront = 3;  // a polygon lying in the plane goes to the back
inline constexpr int kClipSplit = 4;

ClipPolygon32 MakeClipPolygonFromTriangle(const Vec3& a, const Vec3& b, const Vec3& c);
int SplitClipPolygonByPlane(const ClipPolygon32& polygon, const float plane[4], ClipPolygon32& front,
                            ClipPolygon32& back);
// Cuts the polygon to the positive side of six inward planes in order; false when it vanishes (or would
// overflow its 32 points).
bool ClipPolygonToPlanes(ClipPolygon32& polygon, const float planes[6][4]);
