// The render geometry: frustum corners, slices and planes, box tests, polygon clipping and splitting, the
// silhouette table, projected box bounds and the 4x4 inverse and product.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SceneTestCamera.h"
#include "render/scene/BoxProjection.h"
#include "render/scene/ClipPolygon.h"
#include "render/scene/FrustumSilhouettes.h"
#include "render/scene/PortalPolygon.h"
#include "render/scene/SceneMath.h"

namespace SceneGeometryTestLocal {

// Used as a clip-to-world matrix, it makes the frustum the box with x and y from -1 to 1 and z
// from 0 to 1, so expected values can be read off directly.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Signed value of a point against a plane. Its sign gives the side, which is how the tests tell
// outward planes from inward ones.
float PlaneValue(const float plane[4], float x, float y, float z) {
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

TEST(RenderGeometry, FrustumCornersSlicesAndPlanesOfTheIdentity) {
    Vec3 corners[8];
    // The order set here, near corners 0 to 3 and then far corners 4 to 7 in the same turn, is
    // what the slices and the silhouette loops index into.
    GetFrustumCorners(kIdentity, corners);
    const float expected[8][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(corners[k].x, expected[k][0]) << k;
        EXPECT_EQ(corners[k].y, expected[k][1]) << k;
        EXPECT_EQ(corners[k].z, expected[k][2]) << k;
    }

    // Slices are measured along the near plane's normal (+z here); a far distance past the frustum stops at it.
    Vec3 slice[8];
    GetFrustumSliceCorners(kIdentity, 0.25f, 0.75f, slice);
    EXPECT_EQ(slice[2].z, 0.25f);
    EXPECT_EQ(slice[2].x, 1.0f);
    EXPECT_EQ(slice[7].z, 0.75f);
    // The far distance of 5 exceeds the depth of 1, so the far corners stay at z = 1.
    GetFrustumSliceCorners(kIdentity, 0.0f, 5.0f, slice);
    for (int k = 4; k < 8; ++k) {
        EXPECT_EQ(slice[k].x, corners[k].x) << k;
        EXPECT_EQ(slice[k].z, 1.0f) << k;
    }

    // A right-handed camera (looking down -z, near 1, far 10) slices in front of itself as well.
    const float n = 1.0f, f = 10.0f;
    // The -1 in the third row makes w equal to -z, so points in front have negative z.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    float clipToView[16];
    ASSERT_TRUE(Matrix4Inverse(projection, clipToView));
    GetFrustumSliceCorners(clipToView, 2.0f, 4.0f, slice);
    for (int k = 0; k < 4; ++k) {
        // Distances start at the near plane, not at the eye: -1 - 2 = -3 for the near side and -1
        // - 4 = -5 for the far side.
        EXPECT_NEAR(slice[k].z, -3.0f, 1e-4f) << k;
        EXPECT_NEAR(slice[k + 4].z, -5.0f, 1e-4f) << k;
    }

    float planes[6][4];
    ExtractFrustumPlanes(kIdentity, planes);
    for (int p = 0; p < 6; ++p) {
        // These planes face outward, so a point inside gives a negative value for all six. Plane 0
        // is the near side and plane 1 the far side, as the next two checks show.
        EXPECT_LT(PlaneValue(planes[p], 0, 0, 0.5f), 0.0f) << p;
    }
    EXPECT_GT(PlaneValue(planes[0], 0, 0, -0.1f), 0.0f);
    EXPECT_GT(PlaneValue(planes[1], 0, 0, 1.1f), 0.0f);

    float inward[6][4];
    ExtractInwardClipPlanes(kIdentity, inward);
    for (int p = 0; p < 6; ++p) {
        // The inward set has the opposite sign: positive means inside. Mixing up the two sets
        // would turn the tests built on them around.
        EXPECT_GT(PlaneValue(inward[p], 0.5f, -0.5f, 0.5f), 0.0f) << p;
    }
    EXPECT_LT(PlaneValue(inward[0], 0, 0, 1.5f), 0.0f) << "col3 - col2 is the far side";
    // This plane is 1 + z, so the near limit is z = -1 here and not 0 as in the outward set; z =
    // -1.5 gives -0.5.
    EXPECT_LT(PlaneValue(inward[5], 0, 0, -1.5f), 0.0f) << "col3 + col2";
}

// The result is 0 for outside, 1 for crossing and 2 for wholly inside. In the touching case the
// box centre is 1 beyond the plane and its reach toward it is also 1; equality counts as crossing,
// so a box that only touches is kept.
TEST(RenderGeometry, BoxAgainstFrustumAndPointDistances) {
    float planes[6][4];
    ExtractFrustumPlanes(kIdentity, planes);
    const struct {
        const char* name;
        float min[3], max[3];
        int result;
    } cases[] = {
        {"inside", {-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, 2},
        {"touching the right plane from outside (s = r)", {1, -0.5f, 0.2f}, {3, 0.5f, 0.8f}, 1},
        {"beyond the right plane", {1.5f, -0.5f, 0.2f}, {3, 0.5f, 0.8f}, 0},
        {"crossing the near plane", {-0.5f, -0.5f, -0.2f}, {0.5f, 0.5f, 0.2f}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TestBoxAgainstFrustum(c.min, c.max, planes), c.result) << c.name;
    }

    const float boxMin[3] = {0, 0, 0};
    const float boxMax[3] = {1, 2, 3};
    const float inside[3] = {0.5f, 1, 1};
    const float outside[3] = {4, 2, -4};
    // The squared version takes the box first, the plain one the point first. All are float
    // arrays, so the compiler won't notice a mix-up.
    EXPECT_EQ(GetPointToBoxDistanceSquared(boxMin, boxMax, inside), 0.0f);
    EXPECT_EQ(GetPointToBoxDistance(inside, boxMin, boxMax), 0.0f);
    // The offsets from the box are 3 in x, 0 in y, since 2 lies on the face, and 4 in z, which
    // gives 25 and a distance of 5.
    EXPECT_EQ(GetPointToBoxDistanceSquared(boxMin, boxMax, outside), 9.0f + 16.0f);
    EXPECT_EQ(GetPointToBoxDistance(outside, boxMin, boxMax), 5.0f);
    float clamped[3];
    ClampPointToBox(outside, boxMin, boxMax, clamped);
    EXPECT_EQ(clamped[0], 1.0f);
    EXPECT_EQ(clamped[1], 2.0f);
    EXPECT_EQ(clamped[2], 0.0f);
}

TEST(RenderGeometry, ClipPolygonsSplitAndClipAgainstPlanes) {
    const float planeZ[4] = {0, 0, 1, 0};
    // A triangle lying in the plane goes to the back part, so clipping rejects it.
    ClipPolygon32 flat = MakeClipPolygonFromTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ClipPolygon32 front, back;
    EXPECT_EQ(SplitClipPolygonByPlane(flat, planeZ, front, back), kClipNothingInFront);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(front.count, 0);
    float planes[6][4];
    // The same plane six times, so whichever is tested first already rejects the flat triangle.
    for (auto& p : planes) {
        p[0] = p[1] = p[3] = 0.0f;
        p[2] = 1.0f;
    }
    EXPECT_FALSE(ClipPolygonToPlanes(flat, planes));

    // A triangle crossing the plane: an on-plane point goes to both parts, a crossing is added to both.
    ClipPolygon32 crossing = MakeClipPolygonFromTriangle({0, 0, 0}, {1, 0, 1}, {1, 0, -1});
    // The heights are 0, 1 and -1. Point 0 goes to both parts, and the edge from point 1 to point
    // 2 crosses at (1, 0, 0), so each part has three points.
    ASSERT_EQ(SplitClipPolygonByPlane(crossing, planeZ, front, back), kClipSplit);
    EXPECT_EQ(front.count, 3);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(front.points[2].z, 0.0f);
    EXPECT_EQ(front.points[2].x, 1.0f);

    // The inward planes of the unit clip volume cut a large triangle to the part inside.
    float inward[6][4];
    ExtractInwardClipPlanes(kIdentity, inward);
    ClipPolygon32 big = MakeClipPolygonFromTriangle({-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f});
    // The polygon is clipped in place. At y = 1 the triangle still reaches from x = -2 to 2, so
    // the whole square survives with at least its four corners.
    ASSERT_TRUE(ClipPolygonToPlanes(big, inward));
    EXPECT_GE(big.count, 4);
    for (int32_t i = 0; i < big.count; ++i) {
        EXPECT_LE(std::fabs(big.points[i].x), 1.0001f);
        EXPECT_LE(std::fabs(big.points[i].y), 1.0001f);
    }

    // A 32-gon losing one corner would need 33 points: refused, never written past the end.
    ClipPolygon32 round;
    round.count = 32;
    for (int i = 0; i < 32; ++i) {
        const float a = float(i) * 6.2831853f / 32.0f;
        round.points[i] = {std::cos(a), std::sin(a), 0};
    }
    // Point 0 is at x = 1 and its neighbours at about 0.981, so the cut at 0.99 removes just that
    // one and adds two: 31 + 2 = 33.
    const float cutOne[4] = {-1, 0, 0, 0.99f};
    EXPECT_EQ(SplitClipPolygonByPlane(round, cutOne, front, back), kClipSplitFailed);
    EXPECT_EQ(front.count, 0);
    EXPECT_EQ(back.count, 0);
    float cutPlanes[6][4];
    for (auto& p : cutPlanes) {
        for (int i = 0; i < 4; ++i) {
            p[i] = cutOne[i];
        }
    }
    // A failed split counts as rejected, so callers get false and not a half-clipped polygon.
    EXPECT_FALSE(ClipPolygonToPlanes(round, cutPlanes));
}

TEST(RenderGeometry, PortalPolygonSplitFlagsTheCutAndRefusesOverflow) {
    PortalPolygon square;
    square.count = 4;
    square.edgeFlags = 0;
    square.points[0] = {0, 0, 0};
    square.points[1] = {1, 0, 0};
    square.points[2] = {1, 1, 0};
    square.points[3] = {0, 1, 0};
    // Through corners 0 and 2: corner 1 lies in front, corner 3 behind.
    const float diagonal[4] = {0.70710677f, -0.70710677f, 0, 0};
    PortalPolygon front, back;
    // The result is 3 for a split, 2 when everything goes to the back and 0 for a refusal.
    ASSERT_EQ(square.SplitByPlane(diagonal, front, back), 3);
    ASSERT_EQ(front.count, 3);
    ASSERT_EQ(back.count, 3);
    // Front: 0, 1, 2 with the edge 2 -> 0 on the cut; back: 0, 2, 3 with the edge 0 -> 2 on the cut.
    EXPECT_EQ(front.points[1].x, 1.0f);
    EXPECT_EQ(front.points[1].y, 0.0f);
    // Bit k marks the edge from point k to the next one, wrapping at the end, so bit 2 is the edge
    // from 2 back to 0.
    EXPECT_EQ(front.edgeFlags, 1u << 2);
    EXPECT_EQ(back.points[2].y, 1.0f);
    EXPECT_EQ(back.points[2].x, 0.0f);
    EXPECT_EQ(back.edgeFlags, 1u << 0);

    // Within the 0.1 band a point counts as on the plane; an empty polygon goes to the back.
    const float nearly[4] = {0, 0, 1, 0.05f};
    EXPECT_EQ(square.SplitByPlane(nearly, front, back), 2);
    PortalPolygon empty;
    EXPECT_EQ(empty.SplitByPlane(nearly, front, back), 2);
    EXPECT_EQ(back.count, 0);

    // A 16-gon losing one corner would need 17.
    PortalPolygon round;
    round.count = 16;
    for (int i = 0; i < 16; ++i) {
        const float a = float(i) * 6.2831853f / 16.0f;
        round.points[i] = {10.0f * std::cos(a), 10.0f * std::sin(a), 0};
    }
    // Point 0 is at x = 10 and its neighbours at about 9.24, so cutting at 9.5 leaves 15 points
    // and adds 2.
    const float cutOne[4] = {-1, 0, 0, 9.5f};
    EXPECT_EQ(round.SplitByPlane(cutOne, front, back), 0);
    EXPECT_EQ(front.count, 0);
    EXPECT_EQ(back.count, 0);
    EXPECT_LE(g_portalPolygonMaxPoints, 16u);

    float plane[4];
    PortalPolygon line;
    line.count = 3;
    line.points[0] = {0, 0, 0};
    line.points[1] = {1, 1, 1};
    line.points[2] = {2, 2, 2};
    // Points on one line have no normal, and two points are too few, so no plane is given for
    // either.
    EXPECT_FALSE(line.ComputePlane(plane));
    line.count = 2;
    EXPECT_FALSE(line.ComputePlane(plane));
    ASSERT_TRUE(square.ComputePlane(plane));
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], 0.0f);
    ClearPortalPolygon(square);
    EXPECT_EQ(square.count, 0);
    EXPECT_EQ(square.edgeFlags, 0);
}

// Each mask has one bit per frustum plane, in the order of ExtractFrustumPlanes. The starts must
// equal the running sum of the counts, so the loops lie one after another with no gap or overlap
// and end exactly at the array's size.
TEST(RenderGeometry, TheSilhouetteTableFillsExactlyAndListsTheKnownLoops) {
    uint32_t total = 0;
    for (uint32_t mask = 0; mask < 64; ++mask) {
        const uint32_t n = FrustumSilhouetteCount[mask];
        EXPECT_TRUE(n == 0 || n == 4 || n == 6) << mask;
        EXPECT_EQ(FrustumSilhouetteFirst[mask], total) << mask;
        total += n;
    }
    EXPECT_EQ(total, kFrustumSilhouetteIndexCount);
    auto loop = [](uint32_t mask) {
        return std::vector<uint32_t>(
            FrustumSilhouetteIndices + FrustumSilhouetteFirst[mask],
            FrustumSilhouetteIndices + FrustumSilhouetteFirst[mask] + FrustumSilhouetteCount[mask]);
    };
    // Corner numbers are those of GetFrustumCorners: mask 1 outlines the near face and mask 2 the
    // far face.
    EXPECT_EQ(loop(1), (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(loop(2), (std::vector<uint32_t>{6, 7, 4, 5}));
    // Bits 0 and 2 are two faces sharing an edge, which leaves a loop of six corners. Mask 3 sets
    // near and far, which don't touch, so there is no single loop and its list is empty.
    EXPECT_EQ(loop(5), (std::vector<uint32_t>{3, 2, 1, 0, 4, 7}));
    EXPECT_TRUE(loop(3).empty());
    EXPECT_TRUE(loop(63).empty());
    EXPECT_TRUE(loop(0).empty());
    // Rebuilding gives the same table.
    InitFrustumClipTables();
    EXPECT_EQ(loop(5), (std::vector<uint32_t>{3, 2, 1, 0, 4, 7}));
}

TEST(ProjectedBounds, NearPlaneCutsBehindAndWholeViewCases) {
    float projection[16];
    SceneTestCamera::Projection(projection);
    // Depth is 100/99 times (z - 1) / z with the near plane at 1; at z = 2 that is about 0.505.
    const float farZ = 100.0f / 99.0f * (2.0f - 1.0f) / 2.0f;
    const struct {
        const char* name;
        float min[3], max[3];
        float bounds[6];
    } cases[] = {
        // The corners at z 0.5 lie behind the near plane (w = 1): the section at w = 1 bounds the box, not them.
        {"straddling the near plane", {-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 2}, {-0.5f, -0.5f, 0, 0.5f, 0.5f, farZ}},
        {"wholly behind", {-1, -1, -3}, {1, 1, -2}, {1, 1, 1, -1, -1, 0}},
        {"in front", {-1, -0.5f, 2}, {1, 0.5f, 4}, {-0.5f, -0.25f, farZ, 0.5f, 0.25f, 100.0f / 99.0f * 3.0f / 4.0f}},
    };
    for (const auto& c : cases) {
        float bounds[6];
        GetBoxClipBounds(projection, c.min, c.max, 1.0f, bounds);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(bounds[i], c.bounds[i], 1e-6f) << c.name << " " << i;
        }
    }

    const float hugeMin[3] = {-100, -100, 2};
    const float hugeMax[3] = {100, 100, 50};
    const float margins[][2] = {{0, 0}, {0.1f, 0.2f}};
    for (const auto& margin : margins) {
        float rect[4];
        GetBoxScreenRect(hugeMin, hugeMax, projection, rect, margin, 1.0f);
        // The box reaches far past the view in x and y, so the rectangle is limited to 0 to 1 even
        // after the margin is added.
        EXPECT_EQ(rect[0], 0.0f);
        EXPECT_EQ(rect[1], 0.0f);
        EXPECT_EQ(rect[2], 1.0f);
        EXPECT_EQ(rect[3], 1.0f);
    }
    // The upper-right quarter of the view, v growing downward, widened by the margin.
    const float quarterMin[3] = {0, 0, 10};
    const float quarterMax[3] = {10, 10, 10};
    const float margin[2] = {0.01f, 0.02f};
    float rect[4];
    GetBoxScreenRect(quarterMin, quarterMax, projection, rect, margin, 1.0f);
    // Dividing by z = 10 gives 0 to 1 on both axes, or 0.5 to 1 across and 0 to 0.5 down. The
    // margin makes that 0.49 and 0.52, and the outer sides stay clamped.
    EXPECT_NEAR(rect[0], 0.49f, 1e-6f);
    EXPECT_NEAR(rect[1], 0.0f, 1e-6f);
    EXPECT_NEAR(rect[2], 1.0f, 1e-6f);
    EXPECT_NEAR(rect[3], 0.52f, 1e-6f);

    // Corner bounds take a corner behind the near plane undivided with z 0.
    float ndc[6];
    const float straddleMin[3] = {-0.5f, -0.5f, 0.5f};
    const float straddleMax[3] = {0.5f, 0.5f, 2};
    GetBoxNdcBounds(projection, straddleMin, straddleMax, ndc);
    EXPECT_NEAR(ndc[0], -0.5f, 1e-6f);
    EXPECT_NEAR(ndc[2], 0.0f, 1e-6f);
    EXPECT_NEAR(ndc[5], farZ, 1e-6f);
    float texture[4];
    GetBoxTextureRect(projection, straddleMin, straddleMax, texture);
    // The range -0.5 to 0.5 maps to texture space by halving and adding 0.5, giving 0.25 to 0.75.
    EXPECT_NEAR(texture[0], 0.25f, 1e-6f);
    EXPECT_NEAR(texture[1], 0.25f, 1e-6f);
    EXPECT_NEAR(texture[2], 0.75f, 1e-6f);
    EXPECT_NEAR(texture[3], 0.75f, 1e-6f);

    float out[1][4];
    int count = 0;
    const float a[4] = {0, 0, 0, 2};
    const float b[4] = {4, 0, 0, 4};
    // The fourth component is compared with the limit. It runs from 2 to 4, so 5 is not crossed
    // and nothing is added; 3 is halfway, so x is 2. The count is advanced by the call, and the
    // array has room for one point.
    AppendSegmentCrossing(a, b, 5.0f, out, count);
    EXPECT_EQ(count, 0);
    AppendSegmentCrossing(a, b, 3.0f, out, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0][0], 2.0f);
}

TEST(MatrixOperations, InverseAndProduct) {
    const float a[16] = {2, 0, 0, 0, 0, 3, 0, 0, 1, 0, 4, 0, 5, 6, 7, 1};
    float product[16];
    // The result comes first, then the two factors. Multiplying by the identity must return the
    // values exactly.
    Matrix4Multiply(product, a, kIdentity);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(product[i], a[i]) << i;
    }
    float inverse[16];
    ASSERT_TRUE(Matrix4Inverse(a, inverse));
    Matrix4Multiply(product, a, inverse);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(product[i], kIdentity[i], 1e-6f) << i;
    }
    // A zero row makes the determinant exactly 0 whichever row it is.
    for (int row = 0; row < 4; ++row) {
        float singular[16];
        for (int i = 0; i < 16; ++i) {
            singular[i] = a[i];
        }
        for (int c = 0; c < 4; ++c) {
            singular[row * 4 + c] = 0.0f;
        }
        float out[16];
        for (float& v : out) {
            // Filled with 9 first, so an output the function left untouched can't be taken for the
            // identity it must write on failure.
            v = 9.0f;
        }
        EXPECT_FALSE(Matrix4Inverse(singular, out)) << row;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i], kIdentity[i]) << row << " " << i;
        }
    }
    // A NaN determinant is not 0.
    float withNan[16];
    for (int i = 0; i < 16; ++i) {
        withNan[i] = a[i];
    }
    withNan[5] = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to 0, so the inverse reports success. Callers can't rely on the return
    // value to catch NaN input.
    EXPECT_TRUE(Matrix4Inverse(withNan, inverse));
}

}  // namespace SceneGeometryTestLocal
