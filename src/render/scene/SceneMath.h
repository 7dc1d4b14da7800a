// The render scene's frustum, box and 4x4 matrix helpers.
#pragma once

#include "core/Vec.h"

// Matrices are 16 floats in rows applied to row vectors (p' = p * M, translation in the fourth row). Planes
// are {nx, ny, nz, d} with the signed value n . p + d.

// The six outward planes of a view-projection matrix (near, far, left, right, bottom, top), each scaled to a
// unit normal: a point is outside a plane when its value is positive.
void ExtractFrustumPlanes(const float viewProjection[16], float planes[6][4]);
// The six inward planes (col3 - col2, col3 - col0, col3 + col0, col3 - col1, col3 + col1, col3 + col2), not
// normalised: a point is inside when all six values are positive.
void ExtractInwardClipPlanes(const float matrix[16], float planes[6][4]);
// The eight corners of the clip volume mapped back through a clip-to-world matrix: 0..3 on the near plane and
// 4..7 on the far plane, each set in the clip order (-1, -1), (1, -1), (1, 1), (-1, 1).
void GetFrustumCorners(const float clipToWorld[16], Vec3 corners[8]);
// The corners of the part of the frustum between distances a and b, measured from the near corners along the
// near plane's normal toward the far plane; b beyond the far plane stops at the far corners.
void GetFrustumSliceCorners(const float clipToWorld[16], float a, float b, Vec3 corners[8]);
// 0 when the box is wholly outside some plane, 2 when wholly inside all six, else 1.
int TestBoxAgainstFrustum(const float boxMin[3], const float boxMax[3], const float planes[6][4]);
// The distance from the point to the box; 0 inside.
float GetPointToBoxDistance(const float point[3], const float boxMin[3], const float boxMax[3]);
// The squared distance to the nearest point of the box; exactly 0 inside.
float GetPointToBoxDistanceSquared(const float boxMin[3], const float boxMax[3], const float point[3]);
// The nearest point of the box.
void ClampPointToBox(const float point[3], const float boxMin[3], const float boxMax[3], float out[3]);
// The inverse by cofactors; a matrix whose determinant is exactly 0 gives the identity and false.
bool Matrix4Inverse(const float source[16], float target[16]);
// target = a * b (target may be a or b).
void Matrix4Multiply(float target[16], const float a[16], const float b[16]);
