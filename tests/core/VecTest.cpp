// Colour packing, bounding boxes and the quaternion helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/BoundingBox.h"
#include "core/Rotation.h"
#include "core/Vec.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Vec4ToARGB, PacksClampsAndRoundsHalvesToEven) {
    struct Case {
        Vec4 colour;
        uint32_t packed;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, 0xFFFF0000u},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0x80808080u},  // 127.5 -> 128
        {{-1, 2, kNaN, 0}, 0x0000FFFFu},          // below 0, above 1, NaN -> 1
        {{126.5f / 255, 0, 0, 0}, 0x007E0000u},   // 126.5 -> 126
        {{0, 0.25f, 0.75f, 1}, 0xFF0040BFu},      // 63.75 -> 64, 191.25 -> 191
        {{-kNaN, 0, 0, -0.0f}, 0x00FF0000u},      // either sign of NaN is 1; -0 is 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour.ToARGB(), c.packed)
            << c.colour.x << " " << c.colour.y << " " << c.colour.z << " " << c.colour.w;
    }
}

TEST(BoundingBox, EmptyBoxGrownByAPointIsThatPoint) {
    BoundingBox box;
    box.MakeEmpty();
    EXPECT_EQ(box.min.x, std::numeric_limits<float>::max());
    EXPECT_EQ(box.max.z, -std::numeric_limits<float>::max());
    box.AddPoint({1, 2, 3});
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.min.y, 2);
    EXPECT_EQ(box.min.z, 3);
    EXPECT_EQ(box.max.x, 1);
    EXPECT_EQ(box.max.y, 2);
    EXPECT_EQ(box.max.z, 3);

    box.AddPoint({-1, 5, 3});
    BoundingBox copy;
    copy.CopyFrom(box);
    EXPECT_EQ(copy.min.x, -1);
    EXPECT_EQ(copy.max.y, 5);
    EXPECT_EQ(copy.max.x, 1);
}

// A world-transform record as the renderer keeps them: the 4x4 matrix first, other data after it.
struct TransformRecord {
    float rows[4][4];
    int parent;
};

void ExpectQuat(const Vec4& q, float w, float x, float y, float z) {
    EXPECT_NEAR(q[0], w, 1e-5f);
    EXPECT_NEAR(q[1], x, 1e-5f);
    EXPECT_NEAR(q[2], y, 1e-5f);
    EXPECT_NEAR(q[3], z, 1e-5f);
}

TEST(GetMatrixRotation, TraceAndLargestDiagonalBranches) {
    TransformRecord table[4] = {};
    // 0: identity; 1: degenerate second row; 2: 180 degrees about z; 3: +90 degrees about z, scaled rows.
    table[0].rows[0][0] = 1;
    table[0].rows[1][1] = 1;
    table[1].rows[0][0] = 1;
    table[2].rows[0][0] = -1;
    table[2].rows[1][1] = -1;
    table[3].rows[0][1] = 3;
    table[3].rows[1][0] = -0.5f;

    Vec4 q;
    GetMatrixRotation(0, table, q);
    ExpectQuat(q, 1, 0, 0, 0);
    // Y and Z fall back to (1, 0, 0): trace 1.
    GetMatrixRotation(1, table, q);
    ExpectQuat(q, 0.70711f, 0, -0.35355f, 0.35355f);
    GetMatrixRotation(2, table, q);
    ExpectQuat(q, 0, 0, 0, 1);
    // Rows X = (0, 1, 0), Y = (-1, 0, 0): the rotation matrix's transpose convention gives -90 degrees.
    GetMatrixRotation(3, table, q);
    ExpectQuat(q, std::sqrt(0.5f), 0, 0, -std::sqrt(0.5f));
}

TEST(GetMatrixRotation, LargestDiagonalPicksXAndY) {
    // 180 degrees about x: rows (1,0,0), (0,-1,0) -> Z = (0,0,-1); about y: rows (-1,0,0), (0,1,0).
    const float aboutX[8] = {1, 0, 0, 0, 0, -1, 0, 0};
    const float aboutY[8] = {-1, 0, 0, 0, 0, 1, 0, 0};
    Vec4 q;
    GetMatrixRotation(aboutX, aboutX + 4, q);
    ExpectQuat(q, 0, 1, 0, 0);
    GetMatrixRotation(aboutY, aboutY + 4, q);
    ExpectQuat(q, 0, 0, 1, 0);
}

TEST(RotateByInverseQuaternion, UndoesAQuarterTurnAboutZ) {
    const float h = std::sqrt(0.5f);
    const Vec4 quarterZ = {h, 0, 0, h};
    Vec3 out;
    RotateByInverseQuaternion(out, {1, 0, 0}, quarterZ);
    EXPECT_NEAR(out.x, 0, 1e-6f);
    EXPECT_NEAR(out.y, -1, 1e-6f);
    EXPECT_NEAR(out.z, 0, 1e-6f);

    // In place, and not normalised: a quaternion of length 2 scales by 4.
    Vec3 v = {0, 0, 1};
    RotateByInverseQuaternion(v, v, {2, 0, 0, 0});
    EXPECT_FLOAT_EQ(v.z, 1);  // 1 - 2 (0 + 0) with no vector part
    Vec3 w = {0, 1, 0};
    RotateByInverseQuaternion(w, w, {0, 2, 0, 0});
    EXPECT_FLOAT_EQ(w.y, 1 - 2 * 4);
}

}  // namespace
