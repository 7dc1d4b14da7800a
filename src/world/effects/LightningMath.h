// Small vector helpers of the lightning entity and its bolts.
#pragma once

#include <cmath>

#include "core/Vec.h"
#include "world/effects/ParticleMath.h"

namespace LightningMath {

using ParticleMath::Add;
using ParticleMath::Cross;
using ParticleMath::Dot;
using ParticleMath::Length;
using ParticleMath::Scale;
using ParticleMath::Sub;

constexpr float kTiny = 1e-7f;

// a / |a|, or (1, 0, 0) when |a| is at most 1e-7 (NaN lengths included).
inline Vec3 NormaliseOrX(const Vec3& a) {
    const float length = Length(a);
    if (!(length > kTiny)) {
        return Vec3{1.0f, 0.0f, 0.0f};
    }
    return Scale(a, 1.0f / length);
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float s) { return Add(a, Scale(Sub(b, a), s)); }
inline bool Equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// d turned by the scalar-first quaternion q, as the transform hierarchy's local matrix turns a row vector.
inline Vec3 Rotate(const Vec4& q, const Vec3& d) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return Vec3{(1 - 2 * (y * y + z * z)) * d.x + 2 * (x * y + w * z) * d.y + 2 * (x * z - w * y) * d.z,
                2 * (x * y - w * z) * d.x + (1 - 2 * (x * x + z * z)) * d.y + 2 * (y * z + w * x) * d.z,
                2 * (x * z + w * y) * d.x + 2 * (y * z - w * x) * d.y + (1 - 2 * (x * x + y * y)) * d.z};
}
// The inverse rotation of a unit quaternion.
inline Vec3 InverseRotate(const Vec4& q, const Vec3& d) { return Rotate(Vec4{q[0], -q[1], -q[2], -q[3]}, d); }

// The unit axis of d's smallest component: X when |y| > |x| and |z| > |x|, else Y when |z| > |y|, else Z.
inline Vec3 SmallestAxis(const Vec3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ay > ax && az > ax) {
        return Vec3{1.0f, 0.0f, 0.0f};
    }
    if (az > ay) {
        return Vec3{0.0f, 1.0f, 0.0f};
    }
    return Vec3{0.0f, 0.0f, 1.0f};
}

}  // namespace LightningMath
