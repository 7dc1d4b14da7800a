// Small Vec3 helpers the flyer zones and the flyer steering share.
#pragma once

#include <cmath>

#include "core/Vec.h"

namespace FlyerMath {

// Component-wise Vec3 arithmetic that returns new values, with the lengths and Distance built on
// Dot and Sub.
inline Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Scale(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Without the square root it is cheaper than Length and orders vectors the same way: (1, 2, 2)
// gives 9 here and 3 from Length.
inline float LengthSquared(const Vec3& a) { return Dot(a, a); }
inline float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline float Distance(const Vec3& a, const Vec3& b) { return Length(Sub(a, b)); }
// -1, 0 or 1.
inline float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace FlyerMath
