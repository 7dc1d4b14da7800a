// The sun's shadow cascades: splits, cascade matrices, texel snapping and the casters' cascade masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/RenderFrameState.h"
#include "render/RenderItem.h"
#include "render/SunCascades.h"
#include "render/scene/SceneMath.h"

namespace SunCascadesTestLocal {

// Matrices in these tests are 16 floats with the translation in elements 12 to 14, and points
// multiply them as row vectors, so a product reads left to right in the order the steps are
// applied.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Applies an affine matrix only: w is neither computed nor divided by. That suits the camera's
// world matrix and the orthographic shadow matrices, but a perspective matrix such as the
// projection below would give wrong points.
Vec3 Transform(const Vec3& p, const float m[16]) {
    return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// A camera at the position looking down -z of its frame, 90 degrees wide, square, near 1, far 1000, with the
// sun slanting in from above.
SunCascadeInputs MakeInputs(const Vec3& position) {
    SunCascadeInputs in;
    const float n = 1.0f, f = 1000.0f;
    // Right-handed projection, depth 0..1 (the camera entity's convention).
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    // With this projection z = -1 maps to depth 0 and z = -1000 to 1000 / 1000 = 1. The inverse is
    // what the cascades need to find the corners of a camera slice.
    Matrix4Inverse(projection, in.clipToView);
    std::memcpy(in.cameraWorld, kIdentity, sizeof(kIdentity));
    in.cameraWorld[12] = position.x;
    in.cameraWorld[13] = position.y;
    in.cameraWorld[14] = position.z;
    // The direction must have unit length, about 1.063 before the division, because a test below
    // steps exactly 3000 units along it. It points towards the sun, not the way the light travels.
    const float length = std::sqrt(0.3f * 0.3f + 0.2f * 0.2f + 1.0f);
    in.sunDirection[0] = 0.3f / length;
    in.sunDirection[1] = 0.2f / length;
    in.sunDirection[2] = 1.0f / length;
    in.nearDistance = n;
    in.splitFactor = 0.8f;
    in.shadowMapSize = 2048;
    return in;
}

// The distances count from the near plane, not from the camera. Lambda 0 splits evenly: 1 to 91
// gives cuts at 31 and 61, so 30 and 60. Lambda 1 splits by equal ratios: 1 to 1000 gives cuts at
// 10 and 100, so 9 and 99.
TEST(SunCascades, SplitDistances) {
    struct Case {
        float lambda, nearDistance, range;
        float expected[4];
    } const cases[] = {{0.0f, 1.0f, 90.0f, {0, 30, 60, 90}}, {1.0f, 1.0f, 999.0f, {0, 9, 99, 999}}};
    for (const Case& c : cases) {
        float out[4];
        // The far distance comes before the near one, and it is absolute, so the range has to be
        // added to the near distance.
        SplitCascadeDistances(out, c.nearDistance + c.range, c.nearDistance, c.lambda);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-3f) << c.lambda << " " << i;
    }
}

TEST(SunCascades, EachCascadeHoldsItsSliceAndReaches3000TowardsTheSun) {
    const SunCascadeInputs in = MakeInputs(Vec3{5.0f, -3.0f, 2.0f});
    const float range = 60.0f;
    float cascades[kCascadeCount * kCascadeStride] = {};
    ComputeSunCascades(in, range, cascades);
    float splits[4];
    // The test repeats the split with the same inputs as ComputeSunCascades so that slice k, from
    // splits[k] to splits[k + 1], is the one cascade k was fitted to.
    SplitCascadeDistances(splits, in.nearDistance + range, in.nearDistance, in.splitFactor);
    float previousRadius = 0.0f;
    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        const float* block = cascades + k * kCascadeStride;
        // Starting from 0, this demands a positive first radius and strictly larger ones after it.
        EXPECT_GT(block[kCascadeRadius], previousRadius) << k;
        previousRadius = block[kCascadeRadius];
        // Every corner of the cascade's camera slice lands inside its shadow clip volume.
        float clipToWorld[16];
        // Row-vector order: clip to view first, then view to world.
        Matrix4Multiply(clipToWorld, in.clipToView, in.cameraWorld);
        Vec3 corners[8];
        GetFrustumSliceCorners(clipToWorld, splits[k], splits[k + 1], corners);
        for (const Vec3& corner : corners) {
            const Vec3 s = Transform(corner, block + kCascadeWorldToShadow);
            EXPECT_LE(std::fabs(s.x), 1.0f) << k;
            EXPECT_LE(std::fabs(s.y), 1.0f) << k;
            EXPECT_GT(s.z, 0.0f) << k;
            EXPECT_LT(s.z, 1.0f) << k;
        }
        // Depth runs 3000 along the light: a step of 3000 away from the sun crosses the whole range.
        const Vec3 a = Transform(Vec3{0, 0, 0}, block + kCascadeWorldToShadow);
        // Only the difference of the two depths is compared, so the matrix's translation cancels
        // out and the check measures the depth scale alone.
        const Vec3 b =
            Transform(Vec3{-3000.0f * in.sunDirection[0], -3000.0f * in.sunDirection[1], -3000.0f * in.sunDirection[2]},
                      block + kCascadeWorldToShadow);
        EXPECT_NEAR(b.z - a.z, 1.0f, 1e-4f) << k;
        // The view-space matrix is the world one behind the camera's world matrix, with y flipped.
        const Vec3 view{1.0f, 2.0f, -10.0f};
        const Vec3 fromView = Transform(view, block + kCascadeViewToShadow);
        // The long way round, view to world to shadow, which the single view-to-shadow matrix has
        // to match apart from the sign of y.
        const Vec3 fromWorld = Transform(Transform(view, in.cameraWorld), block + kCascadeWorldToShadow);
        EXPECT_NEAR(fromView.x, fromWorld.x, 1e-4f);
        EXPECT_NEAR(fromView.y, -fromWorld.y, 1e-4f);
        EXPECT_NEAR(fromView.z, fromWorld.z, 1e-4f);
    }
}

TEST(SunCascades, BoundsStayOnTheTexelGridAsTheCameraMoves) {
    SunCascadeInputs in = MakeInputs(Vec3{0.0f, 0.0f, 0.0f});
    float lightView[16];
    ComputeSunLightView(in.sunDirection, lightView);
    Vec3 min0, max0;
    float radius = 0.0f;
    // The maximum is passed before the light view and the minimum after it, and the radius is an
    // output as well.
    ComputeCascadeBounds(in, max0, lightView, min0, radius, 0.0f, 10.0f);
    // The box is one diameter wide and the grid has half the map size across it: 2 * radius / 1024
    // for a 2048 map. The loop's calls write radius again, but texel keeps this first value.
    const float texel = 2.0f * radius / (float(in.shadowMapSize) * 0.5f);
    int unchanged = 0;
    for (int step = 1; step <= 8; ++step) {
        // Each step is an offset from the origin, not from the step before, so the camera is never
        // more than 0.8 texel from where min0 was taken. A light axis can therefore cross at most
        // one grid line.
        in.cameraWorld[12] = 0.1f * texel * float(step);
        Vec3 min1, max1;
        ComputeCascadeBounds(in, max1, lightView, min1, radius, 0.0f, 10.0f);
        // Moves below a texel keep x and y on the same grid: the same bounds, or exactly one texel on.
        for (float d : {min1.x - min0.x, min1.y - min0.y}) {
            const float texels = d / texel;
            EXPECT_NEAR(texels, std::round(texels), 1e-2f) << step;
            EXPECT_LE(std::fabs(texels), 1.01f) << step;
        }
        // The comparison is exact on purpose: bounds that snap to the same grid line have to come
        // out bit for bit equal, or the shadow edges would still shimmer. Depth is left out, since
        // only x and y are held to the grid here.
        unchanged += (min1.x == min0.x && min1.y == min0.y && max1.x == max0.x && max1.y == max0.y) ? 1 : 0;
    }
    EXPECT_GT(unchanged, 0);
}

TEST(SunCascades, BoxOrthoTextureRect) {
    float rect[4];
    const float wholeMin[3] = {-2, -2, 0}, wholeMax[3] = {2, 2, 1};
    // The box reaches past the clip range of -1 to 1, so the result is clamped to the whole
    // texture.
    GetBoxOrthoTextureRect(kIdentity, wholeMin, wholeMax, rect);
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], 1.0f);
    EXPECT_EQ(rect[3], 1.0f);
    const float partMin[3] = {0, 0, 0}, partMax[3] = {0.5f, 0.5f, 1};
    // The rectangle is min u, min v, max u, max v, and v runs against y. Here x 0 to 0.5 gives u
    // 0.5 to 0.75, while y 0 to 0.5 gives v 0.5 down to 0.25.
    GetBoxOrthoTextureRect(kIdentity, partMin, partMax, rect);
    EXPECT_FLOAT_EQ(rect[0], 0.5f);
    EXPECT_FLOAT_EQ(rect[1], 0.25f);
    EXPECT_FLOAT_EQ(rect[2], 0.75f);
    EXPECT_FLOAT_EQ(rect[3], 0.5f);
}

// Three nested cascades looking straight down: x and y within 10, 20 and 40 of the origin, z 0..100.
void MakeNestedCascades(float cascades[]) {
    const float half[3] = {10.0f, 20.0f, 40.0f};
    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        float* m = cascades + k * kCascadeStride + kCascadeWorldToShadow;
        std::memcpy(m, kIdentity, sizeof(kIdentity));
        // Dividing by the half width sends the cascade's edge to 1, for example 20 / 20 in cascade
        // 1, and the 0.01 below sends z = 100 to depth 1. Only this matrix is written, so the
        // caller has to zero the rest of each block.
        m[0] = 1.0f / half[k];
        m[5] = 1.0f / half[k];
        m[10] = 0.01f;
    }
}

// Bit k of the mask stands for cascade k. The cascades are nested, so a caster wholly inside one
// is left out of the larger ones: x 8 to 12 crosses the edge at 10 and fits within 20, which gives
// bits 0 and 1 but not 2.
TEST(SunCascades, CastersGetTheCascadesTheyTouch) {
    float cascades[kCascadeCount * kCascadeStride] = {};
    MakeNestedCascades(cascades);
    struct Case {
        const char* name;
        float min[3], max[3];
        bool validBounds;
        float cullSize;
        uint32_t mask;
    } const cases[] = {
        {"inside cascade 0", {-1, -1, 10}, {1, 1, 20}, true, 0.0f, 1u},
        {"across 0 and 1, inside 1", {8, -1, 10}, {12, 1, 20}, true, 0.0f, 3u},
        {"across all three", {5, -1, 10}, {45, 1, 20}, true, 0.0f, 7u},
        {"only in cascade 2", {30, 30, 10}, {31, 31, 20}, true, 0.0f, 4u},
        {"zero area in cascade 2", {30, 30, 10}, {30, 31, 20}, true, 0.0f, 0u},
        {"zero area in cascade 0 still drawn", {1, 1, 10}, {1, 2, 20}, true, 0.0f, 1u},
        {"small in cascade 2 under a cull size", {30, 30, 10}, {31, 31, 20}, true, 100.0f, 0u},
        {"small in cascade 1 whatever the cull size", {15, 15, 10}, {16, 16, 20}, true, 100.0f, 2u},
        {"outside every cascade", {50, 50, 10}, {51, 51, 20}, true, 0.0f, 0u},
        {"no valid bounds", {50, 50, 10}, {51, 51, 20}, false, 0.0f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        RenderItem item;
        std::memcpy(item.boundsMin, c.min, sizeof(c.min));
        std::memcpy(item.boundsMax, c.max, sizeof(c.max));
        // Without the flag the bounds are not to be relied on, and the caster must go to every
        // cascade; the last case has a box outside all three and still expects every bit set.
        item.flags = c.validBounds ? RenderItem::FLAG_CULL : 0u;
        // The cull size is set for each case, including those with 0, because the variable is
        // global and would otherwise carry over from the case before.
        r_shadows_caster_cull_size.SetFloat(c.cullSize);
        RenderItem* items[] = {&item};
        CullShadowCastersPerCascade(cascades, items, 1, 2048);
        EXPECT_EQ(item.layerMask, c.mask) << c.name;
    }
    // The variable outlives the test, so its default is put back for the tests that follow. The
    // loop uses EXPECT, which does not return early, so this line is reached even after a failed
    // case.
    r_shadows_caster_cull_size.Set(r_shadows_caster_cull_size.GetDefault());
}

}  // namespace SunCascadesTestLocal
