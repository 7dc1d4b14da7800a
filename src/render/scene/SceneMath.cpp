// Frustum planes, box tests and 4x4 matrix inverse and product.
#include "render/scene/SceneMath.h"

#include <cmath>
#include <cstring>

// Derives planes and corners from row-vector matrices, measures boxes against points and planes,
// and inverts and multiplies matrices. The planes made here are normalised and point outward, the
// sign TestBoxAgainstFrustum expects; those of ExtractInwardClipPlanes have the opposite sign and
// are not scaled, so the two sets cannot be exchanged. The corner functions go the other way, from
// clip space back, and so take an inverse matrix such as Matrix4Inverse yields. Nothing here keeps
// state between calls.
void ExtractFrustumPlanes(const float m[16], float planes[6][4]) {
    // Column c of the row-vector matrix gives clip coordinate c; inside is 0 <= z <= w, -w <= x, y <= w.
    auto column = [m](int c, float out[4]) {
        for (int r = 0; r < 4; ++r) {
            out[r] = m[r * 4 + c];
        }
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    for (int i = 0; i < 4; ++i) {
        // Each inequality is turned so that inside is negative or zero: z >= 0 becomes -z <= 0,
        // and z <= w becomes z - w <= 0.
        planes[0][i] = -c2[i];
        planes[1][i] = c2[i] - c3[i];
        planes[2][i] = -(c3[i] + c0[i]);
        planes[3][i] = c0[i] - c3[i];
        planes[4][i] = -(c3[i] + c1[i]);
        planes[5][i] = c1[i] - c3[i];
    }
    for (int p = 0; p < 6; ++p) {
        const float length =
            std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] + planes[p][2] * planes[p][2]);
        // A plane without a normal stays as it is instead of being divided by zero.
        if (length > 0.0f) {
            // The offset is scaled along with the normal, so that plane times point is a true
            // distance.
            for (int i = 0; i < 4; ++i) {
                planes[p][i] /= length;
            }
        }
    }
}

// A point is inside a plane when its value is zero or more. Without normalisation the sign can be
// used, but the value is no distance. The order also differs from ExtractFrustumPlanes: it starts
// with far, right, left, top, bottom.
void ExtractInwardClipPlanes(const float m[16], float planes[6][4]) {
    for (int r = 0; r < 4; ++r) {
        const float c0 = m[r * 4];
        const float c1 = m[r * 4 + 1];
        const float c2 = m[r * 4 + 2];
        const float c3 = m[r * 4 + 3];
        planes[0][r] = c3 - c2;
        planes[1][r] = c3 - c0;
        planes[2][r] = c3 + c0;
        planes[3][r] = c3 - c1;
        planes[4][r] = c3 + c1;
        planes[5][r] = c3 + c2;
    }
}

// Sends the clip-space corners through m, the inverse of the matrix that leads into clip space.
// The near face comes first and corner k + 4 is the far end of the edge from corner k, a pairing
// GetFrustumSliceCorners depends on.
void GetFrustumCorners(const float m[16], Vec3 corners[8]) {
    static const float kClip[8][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                      {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int k = 0; k < 8; ++k) {
        const float x = kClip[k][0];
        const float y = kClip[k][1];
        const float z = kClip[k][2];
        float out[4];
        for (int c = 0; c < 4; ++c) {
            out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
        }
        // A perspective inverse leaves w different from 1, so the division is what yields real
        // positions; w must not be 0.
        corners[k] = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    }
}

// Cuts the frustum between distances a and b, both measured from the near face along its normal
// and not from the eye. Corners come out in the order of GetFrustumCorners.
void GetFrustumSliceCorners(const float m[16], float a, float b, Vec3 corners[8]) {
    Vec3 c[8];
    GetFrustumCorners(m, c);
    const Vec3 e1 = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const Vec3 e2 = {c[3].x - c[0].x, c[3].y - c[0].y, c[3].z - c[0].z};
    Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = length > 1e-7f ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{1.0f, 0.0f, 0.0f};
    // A right-handed camera turns the near face's winding round: the normal must still point into the
    // frustum, or the distances would run backwards behind the camera.
    const Vec3 depth = {c[4].x - c[0].x, c[4].y - c[0].y, c[4].z - c[0].z};
    if (depth.x * n.x + depth.y * n.y + depth.z * n.z < 0.0f) {
        n = Vec3{-n.x, -n.y, -n.z};
    }
    for (int k = 0; k < 4; ++k) {
        const Vec3 dir = {c[k + 4].x - c[k].x, c[k + 4].y - c[k].y, c[k + 4].z - c[k].z};
        // The edge's depth along the normal, which turns a distance into a fraction of the slanted
        // edge: with v = 100, a = 25 lies a quarter of the way along it.
        const float v = dir.x * n.x + dir.y * n.y + dir.z * n.z;
        const float na = a / v;
        corners[k] = {c[k].x + dir.x * na, c[k].y + dir.y * na, c[k].z + dir.z * na};
        // The far end stops at the frustum's own far corner: with v = 100, b = 150 keeps c[k + 4].
        // The near distance a has no such limit.
        if (b <= v) {
            const float nb = b / v;
            corners[k + 4] = {c[k].x + dir.x * nb, c[k].y + dir.y * nb, c[k].z + dir.z * nb};
        } else {
            corners[k + 4] = c[k + 4];
        }
    }
}

// Returns 0 for outside, 1 for crossing and 2 for inside; the planes must point outward. A box
// near a frustum corner can lie outside without any single plane rejecting it, and then counts as
// 1.
int TestBoxAgainstFrustum(const float boxMin[3], const float boxMax[3], const float planes[6][4]) {
    float c[3], e[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (boxMin[i] + boxMax[i]) * 0.5f;
        e[i] = (boxMax[i] - boxMin[i]) * 0.5f;
    }
    int result = 2;
    for (int p = 0; p < 6; ++p) {
        const float* n = planes[p];
        const float s = n[0] * c[0] + n[1] * c[1] + n[2] * c[2] + n[3];
        // The box's reach along the normal. With half size 1 and plane (1, 0, 0, -5), centre x = 7
        // gives s = 2 > 1, outside; 5.5 gives 0.5, crossing; 3 gives -2, inside.
        const float r = std::fabs(n[0]) * e[0] + std::fabs(n[1]) * e[1] + std::fabs(n[2]) * e[2];
        if (s > r) {
            return 0;
        }
        if (s > -r) {
            // No early return here, since a later plane may still reject the box.
            result = 1;
        }
    }
    return result;
}

// An axis on which the point lies within the box adds nothing, so a point inside gives 0.
float GetPointToBoxDistance(const float point[3], const float boxMin[3], const float boxMax[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = 0.0f;
        if (point[i] < boxMin[i]) {
            d = boxMin[i] - point[i];
        } else if (point[i] > boxMax[i]) {
            d = point[i] - boxMax[i];
        }
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Spares the square root when distances are only compared. The point comes last here but first in
// GetPointToBoxDistance, and the compiler accepts either order.
float GetPointToBoxDistanceSquared(const float boxMin[3], const float boxMax[3], const float point[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (point[i] < boxMin[i]) {
            sum += (boxMin[i] - point[i]) * (boxMin[i] - point[i]);
        } else if (point[i] > boxMax[i]) {
            sum += (point[i] - boxMax[i]) * (point[i] - boxMax[i]);
        }
    }
    return sum;
}

// Gives the box's nearest point to the input, which is the input itself when inside. Each axis is
// read before it is written, so out may be the same array as point.
void ClampPointToBox(const float point[3], const float boxMin[3], const float boxMax[3], float out[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = point[i] < boxMin[i] ? boxMin[i] : (point[i] > boxMax[i] ? boxMax[i] : point[i]);
    }
}

// Computes the transposed cofactors and divides them by the determinant. They are gathered in a
// local array, so target may be m itself.
bool Matrix4Inverse(const float m[16], float target[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first row of m, reusing cofactors that are already computed.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero counts as singular; a tiny determinant passes and gives very large
    // entries. On failure target becomes the identity, so a caller that ignores the result still
    // reads defined values.
    if (det == 0.0f) {
        for (int i = 0; i < 16; ++i) {
            // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4x4 array.
            target[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
        return false;
    }
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i) {
        target[i] = inv[i] * scale;
    }
    return true;
}

// With row vectors the product applies a first and then b, so the argument order matters.
void Matrix4Multiply(float target[16], const float a[16], const float b[16]) {
    float out[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] =
                a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
        }
    }
    // Copied only at the end, so target may be the same array as a or b.
    std::memcpy(target, out, sizeof(out));
}
