// Small vector and matrix helpers of the particle emitter (row-vector matrices, scalar-first quaternions).
#pragma once

#include <cmath>

#include "core/Vec.h"

namespace ParticleMath {

inline Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// v turned by the matrix's rotation rows (no translation).
inline Vec3 Rotate(const float* m, const Vec3& v) {
    return Vec3{v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]};
}
// v turned back by the inverse of a rigid matrix's rotation.
inline Vec3 InverseRotate(const float* m, const Vec3& v) {
    return Vec3{v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
                v.x * m[8] + v.y * m[9] + v.z * m[10]};
}
inline Vec3 TransformPoint(const float* m, const Vec3& p) {
    const Vec3 r = Rotate(m, p);
    return Vec3{r.x + m[12], r.y + m[13], r.z + m[14]};
}

// Hamilton product of scalar-first quaternions: the rotation a followed by b.
inline Vec4 QuaternionProduct(const Vec4& a, const Vec4& b) {
    return Vec4{
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// The row-vector matrix of a scalar-first quaternion with the translation t (as the transform hierarchy builds it).
inline void MatrixFromQuaternion(const Vec4& q, const Vec3& t, float out[16]) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    const float m[16] = {
        1 - 2 * (y * y + z * z),
        2 * (x * y - w * z),
        2 * (x * z + w * y),
        0,
        2 * (x * y + w * z),
        1 - 2 * (x * x + z * z),
        2 * (y * z - w * x),
        0,
        2 * (x * z - w * y),
        2 * (y * z + w * x),
        1 - 2 * (x * x + y * y),
        0,
        t.x,
        t.y,
        t.z,
        1,
    };
    for (int i = 0; i < 16; ++i) out[i] = m[i];
}

// An A8R8G8B8 colour as (r, g, b, a) / 255.
inline Vec4 UnpackARGB(uint32_t c) {
    return Vec4{float((c >> 16) & 0xff) / 255.0f, float((c >> 8) & 0xff) / 255.0f, float(c & 0xff) / 255.0f,
                float((c >> 24) & 0xff) / 255.0f};
}

}  // namespace ParticleMath
