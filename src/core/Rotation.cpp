// Quaternion from transform axes, and inverse-quaternion rotation.
#include "core/Rotation.h"

#include <cmath>

namespace {

// Turns two axis rows into a quaternion and rotates vectors by the inverse of one. The axes fill
// the matrix rows, so for perpendicular axes the inverse rotation of (x, y, z) yields x * ax + y *
// ay + z * az, from axis coordinates back to the space the rows are given in.
constexpr float kAxisEpsilon = 1e-7f;

Vec3 NormalisedOrXAxis(float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    // A NaN length fails this comparison too and yields the X axis.
    if (len > kAxisEpsilon) return {x / len, y / len, z / len};
    return {1.0f, 0.0f, 0.0f};
}

}  // namespace

void GetMatrixRotation(const float* row0, const float* row1, Vec4& outQuat) {
    const Vec3 ax = NormalisedOrXAxis(row0[0], row0[1], row0[2]);
    const Vec3 ay = NormalisedOrXAxis(row1[0], row1[1], row1[2]);
    // Parallel axes give a zero cross product, so az becomes (1, 0, 0).
    const Vec3 az = NormalisedOrXAxis(ax.y * ay.z - ax.z * ay.y, ax.z * ay.x - ax.x * ay.z, ax.x * ay.y - ax.y * ay.x);
    const float m[3][3] = {{ax.x, ax.y, ax.z}, {ay.x, ay.y, ay.z}, {az.x, az.y, az.z}};

    float w;
    float v[3];
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        w = s * 0.5f;
        const float f = 0.5f / s;
        v[0] = (m[2][1] - m[1][2]) * f;
        v[1] = (m[0][2] - m[2][0]) * f;
        v[2] = (m[1][0] - m[0][1]) * f;
    } else {
        // Here w may be 0, so dividing by the largest component keeps s well above 0: axes
        // (-1,0,0), (0,-1,0) pick i = 2, s = 2, giving (0, 0, 0, 1).
        int i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        v[i] = s * 0.5f;
        const float f = 0.5f / s;
        w = (m[k][j] - m[j][k]) * f;
        v[j] = (m[j][i] + m[i][j]) * f;
        v[k] = (m[k][i] + m[i][k]) * f;
    }
    outQuat = {w, v[0], v[1], v[2]};
}

// Example: q = (0.707, 0, 0, -0.707), built from axes (0,1,0) and (-1,0,0), takes (1,0,0) to
// (0,1,0).
void RotateByInverseQuaternion(Vec3& out, const Vec3& v, const Vec4& q) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    const Vec3 r = {
        v.x * (1.0f - 2.0f * (y * y + z * z)) + v.y * (2.0f * x * y + 2.0f * w * z) +
            v.z * (2.0f * x * z - 2.0f * w * y),
        v.x * (2.0f * x * y - 2.0f * w * z) + v.y * (1.0f - 2.0f * (x * x + z * z)) +
            v.z * (2.0f * y * z + 2.0f * w * x),
        v.x * (2.0f * x * z + 2.0f * w * y) + v.y * (2.0f * y * z - 2.0f * w * x) +
            v.z * (1.0f - 2.0f * (x * x + y * y)),
    };
    out = r;  // v may alias out
}
