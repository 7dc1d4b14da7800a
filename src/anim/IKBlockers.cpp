// IK blockers: the sorted table, the ray test against the rectangles, and the aiming of a leg's two bones.
#include "anim/IKBlockers.h"

#include <cmath>

#include "platform/physkit/PhysKitPose.h"

// Shared by AddBlocker, RemoveBlocker and CastRay; it holds at most one blocker for an id.
TIKBlockerTable g_ikBlockers;

namespace IKBlockersLocal {

// The rotation matrix of (w, x, y, z): r[row][column], p' = r p.
void RotationRows(const SIKOrientation& q, float r[3][3]) {
    // Mind the signs of the w terms, which fix the turning direction: with w and z both 0.7071,
    // r[0][1] is 1 and r[1][0] is -1, so the point (1, 0, 0) goes to (0, -1, 0).
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    r[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r[0][1] = 2.0f * (x * y + w * z);
    r[0][2] = 2.0f * (x * z - w * y);
    r[1][0] = 2.0f * (x * y - w * z);
    r[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r[1][2] = 2.0f * (y * z + w * x);
    r[2][0] = 2.0f * (x * z + w * y);
    r[2][1] = 2.0f * (y * z - w * x);
    r[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

Vec3 Transform(const float m[3][4], const Vec3& p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

using physkit::Vector4;

Vector4 Sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vector4 Cross(const Vector4& a, const Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// A zero vector stays zero.
Vector4 Normalised(const Vector4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector4{v.x / length, v.y / length, v.z / length, 0.0f} : Vector4{};
}

// The quaternion of the matrix with the columns c0, c1, c2 (largest of the trace and the diagonal first),
// not normalised afterwards.
physkit::Quaternion QuaternionFromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2) {
    // m[row][column]
    const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
    const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
    const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
    const float trace = m00 + m11 + m22;
    physkit::Quaternion q;
    // The largest of the four values marks the largest quaternion component, which is at least one
    // half for a rotation. That makes s at least 2, so the divisions are harmless; the identity
    // gives trace 3, s 4 and w 1. The result is ordered (x, y, z, w). The columns must be
    // perpendicular unit vectors, as nothing corrects the length later.
    if (trace >= m00 && trace >= m11 && trace >= m22) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 >= m11 && m00 >= m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 >= m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q;
}

// The matrix columns of a rotation quaternion.
void ColumnsOf(const physkit::Quaternion& q, Vector4& c0, Vector4& c1, Vector4& c2) {
    c0 = physkit::RotateVector(q, {1, 0, 0, 0});
    c1 = physkit::RotateVector(q, {0, 1, 0, 0});
    c2 = physkit::RotateVector(q, {0, 0, 1, 0});
}

}  // namespace IKBlockersLocal

namespace QIKBlockersManager {

// Precomputes what CastRay needs: the half sizes, the world x/y box around the turned rectangle,
// its normal, and the transform into its own space, where it lies in the plane z = 0.
void AddBlocker(int id, const Vec3& position, const SIKOrientation& orientation, float sizeX, float sizeY) {
    const uint32_t key = uint32_t(id);
    CIKBlocker blocker;
    blocker.id = key;
    blocker.halfX = std::fabs(sizeX * 0.5f);
    blocker.halfY = std::fabs(sizeY * 0.5f);
    float r[3][3];
    IKBlockersLocal::RotationRows(orientation, r);
    // Starting from inverted infinities lets the first corner set all four limits.
    blocker.bounds[0] = blocker.bounds[1] = INFINITY;
    blocker.bounds[2] = blocker.bounds[3] = -INFINITY;
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner number picks the x sign and bit 1 the y sign. An unrotated 4 by 2
        // blocker at (10, 20) has half sizes 2 and 1, so its bounds become 8, 19, 12, 21 (min x,
        // min y, max x, max y).
        const float cx = (corner & 1) ? blocker.halfX : -blocker.halfX;
        const float cy = (corner & 2) ? blocker.halfY : -blocker.halfY;
        const float wx = r[0][0] * cx + r[0][1] * cy + position.x;
        const float wy = r[1][0] * cx + r[1][1] * cy + position.y;
        blocker.bounds[0] = std::fmin(blocker.bounds[0], wx);
        blocker.bounds[1] = std::fmin(blocker.bounds[1], wy);
        blocker.bounds[2] = std::fmax(blocker.bounds[2], wx);
        blocker.bounds[3] = std::fmax(blocker.bounds[3], wy);
    }
    // The third column is where the rotation sends the rectangle's own +z.
    blocker.normal = {r[0][2], r[1][2], r[2][2]};
    // The inverse of rotate-then-move: the transposed rotation applied to (world - position).
    const float p[3] = {position.x, position.y, position.z};
    for (int row = 0; row < 3; ++row) {
        float offset = 0.0f;
        for (int column = 0; column < 3; ++column) {
            blocker.worldToLocal[row][column] = r[column][row];
            offset -= r[column][row] * p[column];
        }
        blocker.worldToLocal[row][3] = offset;
    }
    g_ikBlockers.Insert(blocker);  // an id already present keeps its blocker
}

void RemoveBlocker(int id) {
    CIKBlocker* found = g_ikBlockers.Find(uint32_t(id));
    if (found != g_ikBlockers.end()) {
        // Copied first, so that the argument of Remove does not lie in the storage Remove is
        // changing.
        const CIKBlocker copy = *found;
        g_ikBlockers.Remove(copy);
    }
}

}  // namespace QIKBlockersManager

namespace IKBlockers {

// Tests the segment against the blockers in table order and returns the first hit, which need not
// be the nearest one. On a miss, fraction and normal are left untouched.
bool CastRay(const Vec3& start, const Vec3& end, float& fraction, Vec3& normal) {
    for (const CIKBlocker& blocker : g_ikBlockers) {
        // A cheap rejection by the start point alone: it must lie within the blocker's x/y box.
        // The end point takes no part in it, so this suits steep, mostly vertical rays.
        if (!(blocker.bounds[0] <= start.x && start.x <= blocker.bounds[2] && blocker.bounds[1] <= start.y &&
              start.y <= blocker.bounds[3])) {
            continue;
        }
        const Vec3 s = IKBlockersLocal::Transform(blocker.worldToLocal, start);
        const Vec3 e = IKBlockersLocal::Transform(blocker.worldToLocal, end);
        Vec3 d{e.x - s.x, e.y - s.y, e.z - s.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 1e-7f) {
            d = {d.x / length, d.y / length, d.z / length};
        } else {
            d = {1.0f, 0.0f, 0.0f};
        }
        // Skips rays parallel to the rectangle, which would divide by almost zero below. A segment
        // of no length lands here too, as its substitute direction has z 0.
        if (std::fabs(d.z) <= 1e-6f) {
            continue;
        }
        const float k = -s.z / d.z;
        const Vec3 h{s.x + k * d.x, s.y + k * d.y, s.z + k * d.z};
        // The ray must pass from the side the normal points to through to the other one; from
        // behind it does not count, and neither does a hit exactly on the edge. With s.z 3 and e.z
        // -1 the plane is met at fraction 3 / 4 = 0.75.
        if (std::fabs(h.x) < blocker.halfX && std::fabs(h.y) < blocker.halfY && s.z >= h.z && h.z >= e.z) {
            fraction = (s.z - h.z) / (s.z - e.z);
            normal = blocker.normal;
            return true;
        }
    }
    return false;
}

}  // namespace IKBlockers

// Turns bone A so that bone B lies towards the target, then turns B so that its x axis points
// against the ground normal. Just the two rotations are assigned. The target must not be straight
// above or below A, since side is built from a cross product with the vertical.
void IKAimBones(physkit::Pose& pose, const Vec4& target, const Vec4& groundNormal, int boneA, int boneB) {
    using namespace IKBlockersLocal;
    // Both transforms are copied before anything is written, so the twist is computed from the
    // pose as it was on entry.
    const physkit::QsTransform modelA = pose.GetBoneModel(boneA);
    const physkit::QsTransform modelB = pose.GetBoneModel(boneB);
    const Vector4 dir = Normalised(Sub({target.x, target.y, target.z, 0.0f}, modelA.translation));
    const Vector4 side = Normalised(Cross(dir, {0.0f, 0.0f, -1.0f, 0.0f}));
    const Vector4 up = Normalised(Cross(side, dir));
    const physkit::Quaternion look = QuaternionFromColumns(dir, up, side);

    // The direction in which B lies from A, in A's space, turned onto A's +X by the twist.
    const physkit::QsTransform bInA = physkit::MultiplyTransforms(physkit::InvertTransform(modelA), modelB);
    // If B lies at (0, 1, 0) in A's space, a is 90 degrees and the twist is -90 degrees about z,
    // which brings B onto +X. The look rotation then carries +X to dir, hence the order of the
    // product. The z offset of B is not considered.
    const float a = std::atan2(bInA.translation.y, bInA.translation.x);
    const physkit::Quaternion twist{0.0f, 0.0f, std::sin(-a * 0.5f), std::cos(-a * 0.5f)};

    physkit::QsTransform& newA = pose.AccessBoneModel(boneA);
    newA.rotation = physkit::MultiplyQuaternions(look, twist);

    physkit::QsTransform& newB = pose.AccessBoneModel(boneB);
    // groundNormal must have unit length, because m goes into the matrix as it is. On flat ground
    // with normal (0, 0, 1) and side (0, 1, 0), m is (0, 0, -1), aAxis is (-1, 0, 0) and bAxis is
    // (0, 1, 0), so B shares its third axis with A's side vector.
    const Vector4 m{-groundNormal.x, -groundNormal.y, -groundNormal.z, 0.0f};
    const Vector4 aAxis = Normalised(Cross(side, m));
    const Vector4 bAxis = Normalised(Cross(m, aAxis));
    newB.rotation = QuaternionFromColumns(m, aAxis, bAxis);
}
