// Ray, segment, box, cylinder and sphere tests in space, on Vec3.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vec.h"

// Stateless single-precision routines; planes are Vec4 (nx, ny, nz, d) with nx x + ny y + nz z + d = 0.

// Ray O + t D against the plane: false when |n . D| <= 1e-6 (a wider tolerance than the other
// routines). t may be negative.
bool RayPlaneIntersection(const Vec4& plane, const Vec3& direction, const Vec3& origin, Vec3& outPoint, float& outT);

// Segment P0-P1 against the box by slabs: distances from P0 to where the segment's line enters (at
// least 0) and leaves the box. The far distance may exceed the segment's length.
bool SegmentAABBDistances(const Vec3& p0, const Vec3& p1, const BoundingBox& box, float& outNear, float& outFar);

// The first point of P0-P1 inside the box: its parameter along the segment (at least 0) and the point.
// The point is also left in g_segmentAABBHitPoint, per thread, for callers that read it from there.
bool SegmentAABBFirstHit(const Vec3& p0, const Vec3& p1, const BoundingBox& box, float& outT, Vec3& outPoint);
extern thread_local Vec3 g_segmentAABBHitPoint;

// Closest point to P on the segment from `start` to `end`; a segment within the tolerance runs along x.
Vec3& ClosestPointOnSegment3D(const Vec3& end, const Vec3& p, const Vec3& start, Vec3& out);

// Distance from `point` to the upright cylinder of `radius` whose axis passes through `base` and which
// spans heights base.z to `top`; 0 inside.
float DistanceToVerticalCylinder(const Vec3& base, const Vec3& point, float top, float radius);

// Screen extent, in normalised units clamped to -1..1, of the sphere at view-space `centre` (the viewer
// looks down -z) scaled by the projection's x and y scales. An axis on which the sphere holds the viewer
// keeps the full range.
void ProjectSphereExtent(const Vec3& centre, float radius, float scaleX, float scaleY, Vec2& outMin, Vec2& outMax);
