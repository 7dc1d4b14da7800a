// Quaternion helpers: the rotation of a transform and rotation by an inverse quaternion.
#pragma once

#include <type_traits>

#include "core/Vec.h"

// Quaternions are Vec4 in (w, x, y, z) order; see Vec.h.

// The rotation of a transform given by its first two axis rows (x, y, z of each are used). Each axis is
// normalised when longer than 1e-7 and replaced by (1, 0, 0) otherwise; the third axis is their normalised
// cross product. The second axis is not made perpendicular to the first.
void GetMatrixRotation(const float* row0, const float* row1, Vec4& outQuat);

// The rotation of the index-th record of a world-transform table whose records open with the
// transform's first two rows of four floats each.
template <class TRecord>
void GetMatrixRotation(int index, const TRecord* table, Vec4& outQuat) {
    static_assert(std::is_standard_layout_v<TRecord> && sizeof(TRecord) >= 8 * sizeof(float),
                  "a transform record opens with two rows of four floats");
    const float* rows = reinterpret_cast<const float*>(&table[index]);
    GetMatrixRotation(rows, rows + 4, outQuat);
}

// v rotated by the transpose of q's rotation matrix: the inverse rotation when q is a unit quaternion.
// q is used as given, not normalised.
void RotateByInverseQuaternion(Vec3& out, const Vec3& v, const Vec4& q);
