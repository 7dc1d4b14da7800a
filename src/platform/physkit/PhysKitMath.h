// Vector and quaternion helpers over the kit's value types (the w of a direction is 0).
#pragma once

#include <cmath>

#include "platform/physkit/PhysKitPose.h"

namespace physkit::math {

inline Vector4 Add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline Vector4 Sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline Vector4 Scale(const Vector4& a, float k) { return {a.x * k, a.y * k, a.z * k, 0.0f}; }
inline float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const Vector4& a) { return std::sqrt(Dot(a, a)); }
inline Vector4 Cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Left as it is when not longer than 1e-7.
inline Vector4 NormalisedOrKept(const Vector4& v) {
    const float length = Length(v);
    return length > 1e-7f ? Scale(v, 1.0f / length) : v;
}

inline Quaternion Normalised(const Quaternion& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return length > 0.0f ? Quaternion{q.x / length, q.y / length, q.z / length, q.w / length} : Quaternion{};
}
// The rotation by angle (radians) about a unit axis.
inline Quaternion AxisAngle(const Vector4& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}
// The shortest rotation taking the unit direction from onto the unit direction to.
inline Quaternion Between(const Vector4& from, const Vector4& to) {
    const float d = Dot(from, to);
    if (d < -0.999999f) {
        // Opposite: half a turn about any axis at right angles to from.
        Vector4 axis = Cross({1.0f, 0.0f, 0.0f, 0.0f}, from);
        if (Length(axis) < 1e-6f) {
            axis = Cross({0.0f, 1.0f, 0.0f, 0.0f}, from);
        }
        axis = NormalisedOrKept(axis);
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    const Vector4 c = Cross(from, to);
    return Normalised({c.x, c.y, c.z, 1.0f + d});
}

}  // namespace physkit::math
