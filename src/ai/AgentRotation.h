// Agent rotations: local-to-world turning, Hamilton products and angle wrapping shared by the behaviours.
#pragma once

#include <cmath>

#include "core/Vec.h"

// Quaternions are Vec4 scalar first (q[0] = w). z is up and an agent's forward axis is local +y; a rotation
// turns a local vector into the world with the transpose of its usual matrix, so the yaw quaternion
// (cos(a/2), 0, 0, sin(a/2)) turns forward to (sin a, cos a, 0).
inline Vec3 RotateToWorld(const Vec4& q, const Vec3& v) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return Vec3{(1.0f - 2.0f * (y * y + z * z)) * v.x + 2.0f * (x * y + w * z) * v.y + 2.0f * (x * z - w * y) * v.z,
                2.0f * (x * y - w * z) * v.x + (1.0f - 2.0f * (x * x + z * z)) * v.y + 2.0f * (y * z + w * x) * v.z,
                2.0f * (x * z + w * y) * v.x + 2.0f * (y * z - w * x) * v.y + (1.0f - 2.0f * (x * x + y * y)) * v.z};
}

inline Vec4 QuatMultiply(const Vec4& a, const Vec4& b) {
    Vec4 r;
    r[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    r[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    r[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    r[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    return r;
}

inline Vec4 YawQuat(float yaw) {
    Vec4 q;
    q[0] = std::cos(yaw * 0.5f);
    q[1] = 0.0f;
    q[2] = 0.0f;
    q[3] = std::sin(yaw * 0.5f);
    return q;
}

// The yaw about z of a rotation: atan2(2 (w z + x y), 1 - 2 (x^2 + z^2)).
inline float YawOfQuat(const Vec4& q) {
    return std::atan2(2.0f * (q[0] * q[3] + q[1] * q[2]), 1.0f - 2.0f * (q[1] * q[1] + q[3] * q[3]));
}

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// a - trunc(a / 2pi) x 2pi, then one more turn toward 0 when outside [-pi, pi].
inline float WrapAngle(float a) {
    a -= std::trunc(a / kTwoPi) * kTwoPi;
    if (a < -kPi)
        a += kTwoPi;
    else if (a > kPi)
        a -= kTwoPi;
    return a;
}
