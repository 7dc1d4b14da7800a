// Debug wire shapes: boxes, spheres, circles, arcs, cones, frustums, axes, spotlights and control zones drawn
// through the primitive builders.
#pragma once

// Each operation tessellates its shape into lines (or triangles) and emits one primitive item, or the list-8
// item with its list-3 normals partner. Matrices are 16 floats in rows applied to row vectors (rows 0..2 the
// axes, row 3 the origin). Main thread only.

#include <cstdint>

#include "core/Vec.h"

// A box {min, max}; corner k takes x from min when bit 0 of k is set, else from max (y bit 1, z bit 2).
struct DebugBox {
    Vec3 min;
    Vec3 max;
};

Vec3 GetDebugBoxCorner(const DebugBox& box, uint32_t k);

void DrawBox3D(const DebugBox& box, uint32_t colour, uint32_t list);
void DrawBoxTransformed3D(const float matrix[16], uint32_t colour, const DebugBox& box);
void DrawFilledBox3D(const float matrix[16], uint32_t colour, const DebugBox& box);
void DrawHighlightBox3D(const DebugBox& box);
void DrawLine3D(uint32_t colour, Vec3 from, Vec3 to);
// Two points per segment, white, list 21.
void DrawLineList3DOverlay(const Vec3* segmentPoints, uint32_t segmentCount);
// Four points of four floats each (x, y, z used); matrix null for final positions.
void DrawQuad3D(const float* matrix, uint32_t colour, const float points[16]);
void DrawAxes3D(const float matrix[16]);
void DrawFrustumBox3D(const float clipToWorld[16], uint32_t colour);
void DrawArc3D(Vec3 centre, Vec3 sineAxis, Vec3 cosineAxis, float startAngle, float endAngle, uint32_t colour);
void DrawCircle3D(Vec3 centre, float radius, uint32_t colour);
void DrawSphere3D(Vec3 centre, uint32_t colour, float radius);
void DrawEllipsoid3D(uint32_t colour, float radiusX, float radiusY, float radiusZ, const float matrix[16]);
void DrawSphereRings3D(uint32_t colour, float radius, const float matrix[16]);
void DrawCone3D(uint32_t colour, float openingDegrees, float length, const float matrix[16]);
void DrawSpotlight3D(uint32_t outerColour, uint32_t innerColour, const float matrix[16], float innerRange,
                     float outerRange, float innerHalfAngle, float outerHalfAngle);
void DrawControlZone3D(uint32_t colour, Vec3 centre, float heading, float halfAngle, float innerRadius,
                       float outerRadius, float middleRadius);

// The segment counts of the round shapes.
uint32_t GetCircleSegmentCount(float radius);
uint32_t GetEllipsoidSegmentCount(float radiusX, float radiusY, float radiusZ);
