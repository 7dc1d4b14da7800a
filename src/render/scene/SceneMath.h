// The render scene's frustum, box and 4x4 matrix helpers.
#pragma once

// Matrices are 16 floats in rows applied to row vectors (p' = p * M, translation in the fourth row). Planes
// are {nx, ny, nz, d} with the signed value n . p + d.

// The six outward planes of a view-projection matrix (near, far, left, right, bottom, top): a point is
// outside a plane when its value is positive.
void ExtractFrustumPlanes(const float viewProjection[16], float planes[6][4]);
// 0 when the box is wholly outside some plane, 2 when wholly inside all six, else 1.
int TestBoxAgainstFrustum(const float boxMin[3], const float boxMax[3], const float planes[6][4]);
// The distance from the point to the box; 0 inside.
float GetPointToBoxDistance(const float point[3], const float boxMin[3], const float boxMax[3]);
// The inverse by cofactors; a matrix whose determinant is exactly 0 gives the identity and false.
bool Matrix4Inverse(const float source[16], float target[16]);
// target = a * b (target may be a or b).
void Matrix4Multiply(float target[16], const float a[16], const float b[16]);
