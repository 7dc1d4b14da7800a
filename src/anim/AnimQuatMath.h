// Vector and quaternion helpers of the bone procedures and the foot IK, over the kit's value types: the kit's
// own (PhysKitMath.h) and the engine-side conversions, matrices and interpolation.
#pragma once

#include <cmath>

#include "core/Vec.h"
#include "platform/physkit/PhysKitMath.h"

namespace AnimQuatMath {

using physkit::Quaternion;
using physkit::Vector4;

using namespace physkit::math;

inline float& Component(Vector4& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
// An engine rotation (W, X, Y, Z held in x, y, z, w) as the kit's quaternion of the same rotation.
inline Quaternion FromEngine(const Vec4& r) { return {-r.y, -r.z, -r.w, r.x}; }
inline Vec4 ToEngine(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

// The quaternion of the rotation matrix with the columns c0, c1, c2 (largest of the trace and the diagonal
// first); not normalised afterwards.
inline Quaternion FromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2) {
    const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
    const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
    const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
    const float trace = m00 + m11 + m22;
    if (trace >= m00 && trace >= m11 && trace >= m22) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        return {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    }
    if (m00 >= m11 && m00 >= m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        return {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    if (m11 >= m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        return {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    return {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
}

// Spherical interpolation from a (t 0) to b (t 1) along the shorter arc; nearly equal rotations are mixed
// linearly (and normalised).
inline Quaternion Slerp(const Quaternion& a, Quaternion b, float t) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (dot < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    float wa = 1.0f - t, wb = t;
    if (1.0f - dot >= 0.001f) {
        const float theta = std::acos(std::fmin(dot, 1.0f));
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
        return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    }
    return Normalised({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

}  // namespace AnimQuatMath
