// The sun's shadow cascades: splits, spheres, snapped bounds, matrices and the per-cascade caster masks.
#include "render/SunCascades.h"

#include <cmath>
#include <cstring>

#include "console/CVarTable.h"
#include "render/Flares.h"
#include "render/RenderFrameState.h"
#include "render/RenderItem.h"
#include "render/scene/SceneMath.h"

namespace SunCascadesLocal {

// How deep each cascade reaches towards the sun from its far end.
constexpr float kCascadeDepth = 3000.0f;

// Takes exactly three floats, because the light-space axes are kept as plain arrays; Distance
// reduces its Vec3 pair to the same form.
float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The products go into locals before out is written, so out may be the same array as a or b.
void Cross(const float a[3], const float b[3], float out[3]) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// A vector of length 1e-7 or less is left as it stands, which avoids dividing by zero; callers
// then get back a vector that is not of unit length.
void NormaliseIfLong(float v[3]) {
    const float length = Length(v);
    if (length > 1e-7f) {
        for (int i = 0; i < 3; ++i) v[i] /= length;
    }
}

// p * M for an affine matrix.
Vec3 TransformPoint(const Vec3& p, const float m[16]) {
    // Row vector times matrix, so the translation sits in elements 12 to 14. The fourth column is
    // ignored and nothing is divided by w, which is why this suits affine and orthographic
    // matrices but not a perspective one.
    return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

float Distance(const Vec3& a, const Vec3& b) {
    const float d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    return Length(d);
}

}  // namespace SunCascadesLocal

// Clamps first, then doubles from 1 until the request is reached, so sizes round up: 1000 gives
// 1024 and 1025 gives 2048. The upper clamp is itself a power of two, so the rounding cannot go
// past 8192.
uint32_t GetShadowMapSize() {
    int32_t request = r_shadows_res.GetInt();
    request = request < 128 ? 128 : request > 8192 ? 8192 : request;
    uint32_t size = 1;
    while (size < uint32_t(request)) size <<= 1;
    return size;
}

void ComputeSunLightView(const float sunDirection[3], float lightView[16]) {
    using namespace SunCascadesLocal;
    float f[3] = {-sunDirection[0], -sunDirection[1], -sunDirection[2]};
    NormaliseIfLong(f);
    float seed[3];
    // The seed axis is the one least aligned with the sun, which keeps the cross product below
    // well away from zero length whatever the sun's direction.
    GetLeastAlignedAxis(sunDirection, seed);
    float r[3];
    Cross(seed, f, r);
    NormaliseIfLong(r);
    float u[3];
    // No normalising is needed here: f and r are perpendicular unit vectors, so their cross
    // product already has length 1.
    Cross(f, r, u);
    // The axes fill the columns, so a row vector times this matrix yields its dot products with r,
    // u and f.
    const float m[16] = {r[0], u[0], f[0], 0.0f, r[1], u[1], f[1], 0.0f,
                         r[2], u[2], f[2], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(lightView, m, sizeof(m));
}

// Both curves are computed as camera distances and the near distance is taken off at the end. With
// near 1, far 8 and factor 0.5, the first split blends 2 (logarithmic) with 3.33 (uniform) to
// 2.67, stored as 1.67; the second blends 4 with 5.67, stored as 3.83; the last is 7. The near
// distance must be above zero, as the logarithmic curve divides by it.
void SplitCascadeDistances(float out[4], float farDistance, float nearDistance, float splitFactor) {
    const float range = farDistance - nearDistance;
    out[0] = 0.0f;
    out[3] = range;
    for (int i = 1; i <= 2; ++i) {
        const float step = float(i) * 0.33333334f;
        const float logarithmic = nearDistance * std::pow(farDistance / nearDistance, step);
        const float uniform = nearDistance + range * step;
        out[i] = splitFactor * logarithmic + (1.0f - splitFactor) * uniform - nearDistance;
    }
}

void ComputeCascadeSphere(const SunCascadeInputs& in, const float lightView[16], Vec3& centre, float& radius,
                          float sliceStart, float sliceEnd) {
    using namespace SunCascadesLocal;
    Vec3 c[8];
    GetFrustumSliceCorners(in.clipToView, sliceStart, sliceEnd, c);
    // Corners 0 and 2 are diagonal on the near face, 4 and 6 on the far one, so h and cf are the
    // half diagonals and g is the slice's depth.
    const float h = Distance(c[0], c[2]) * 0.5f;
    const float cf = Distance(c[4], c[6]) * 0.5f;
    const float g = c[0].z - c[4].z;
    // The point on the view axis as far from the near face's corners as from the far face's.
    float l = g != 0.0f ? (cf * cf - h * h + g * g) / (2.0f * g) : 0.0f;
    // With h 1, cf 3 and g 4 the formula gives l = 3, and both faces' corners lie sqrt(10) away.
    // These limits can move l off that balance, so the radius below takes the larger of the two
    // distances and still reaches both faces.
    l = std::fmax(l, -c[0].z);
    l = std::fmin(l, -c[4].z);
    radius = std::fmax(std::sqrt(l * l + h * h), std::sqrt((g - l) * (g - l) + cf * cf));
    const Vec3 view{(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f, (c[0].z + c[2].z) * 0.5f - l};
    // From view space through the world into light space. The light view only rotates, so it
    // leaves the radius valid.
    centre = TransformPoint(TransformPoint(view, in.cameraWorld), lightView);
}

void ComputeCascadeBounds(const SunCascadeInputs& in, Vec3& max, const float lightView[16], Vec3& min, float& radius,
                          float sliceStart, float sliceEnd) {
    Vec3 centre;
    float rho = 0.0f;
    ComputeCascadeSphere(in, lightView, centre, rho, sliceStart, sliceEnd);
    // Whole texels of the quarter: the map does not shimmer as the camera moves.
    const float texel = 2.0f * rho / (float(in.shadowMapSize) * 0.5f);
    // A zero radius gives a zero texel, and fmod by zero would turn the centre into NaN.
    // Otherwise, with radius 64 and a 2048 map, the quarter has 1024 texels of 0.125 units, and a
    // centre at 10.3 moves to 10.25. Only x and y pick a texel, so z is not snapped.
    if (texel > 0.0f) {
        centre.x -= std::fmod(centre.x, texel);
        centre.y -= std::fmod(centre.y, texel);
    }
    min = Vec3{centre.x - rho, centre.y - rho, centre.z - rho};
    max = Vec3{centre.x + rho, centre.y + rho, centre.z + rho};
    radius = rho;
}

void ComputeSunCascades(const SunCascadeInputs& in, float shadowRange, float cascades[]) {
    float lightView[16];
    ComputeSunLightView(in.sunDirection, lightView);
    float splits[4];
    SplitCascadeDistances(splits, in.nearDistance + shadowRange, in.nearDistance, in.splitFactor);

    const float* f = &lightView[0];
    const float* camera = &in.cameraWorld[12];
    // The camera's depth along the sun's rays, which is its light-space z.
    const float along = camera[0] * f[2] + camera[1] * f[6] + camera[2] * f[10];
    // Rounded to a whole unit, so the depth range moves in steps rather than with every small
    // camera movement. All cascades share this range: their own boxes supply only x and y.
    const float zFar = std::floor(along + 2.0f * shadowRange + 0.5f);
    const float zNear = zFar - SunCascadesLocal::kCascadeDepth;
    const float flipY[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        Vec3 min, max;
        float radius = 0.0f;
        ComputeCascadeBounds(in, max, lightView, min, radius, splits[k], splits[k + 1]);
        const float w = max.x - min.x;
        const float h = max.y - min.y;
        const float d = zFar - zNear;
        // Maps the box's x and y to -1..1, and z from zNear..zFar to 0..1.
        const float projection[16] = {
            2.0f / w,   0,   0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / d, 0, -(max.x + min.x) / w, -(max.y + min.y) / h,
            -zNear / d, 1.0f};
        float* block = cascades + k * kCascadeStride;
        float* worldToShadow = block + kCascadeWorldToShadow;
        Matrix4Multiply(worldToShadow, lightView, projection);
        float viewToShadow[16];
        Matrix4Multiply(viewToShadow, in.cameraWorld, worldToShadow);
        // Only the view-to-shadow matrix has its y negated. The world-to-shadow one stays
        // unflipped, and that is the one the caster culling reads.
        Matrix4Multiply(block + kCascadeViewToShadow, viewToShadow, flipY);
        block[kCascadeRadius] = radius;
    }
}

void GetBoxOrthoTextureRect(const float m[16], const float boxMin[3], const float boxMax[3], float rect[4]) {
    float minU = 0.0f, minV = 0.0f, maxU = 0.0f, maxV = 0.0f;
    // The three bits of k choose min or max per axis, so k = 5 is max x, min y, max z. Corner 0
    // seeds all four limits, so their initial zeros never count.
    for (uint32_t k = 0; k < 8; ++k) {
        const Vec3 p{(k & 1) ? boxMax[0] : boxMin[0], (k & 2) ? boxMax[1] : boxMin[1], (k & 4) ? boxMax[2] : boxMin[2]};
        const Vec3 t = SunCascadesLocal::TransformPoint(p, m);
        const float u = (t.x + 1.0f) * 0.5f;
        const float v = 0.5f - t.y * 0.5f;
        if (k == 0 || u < minU) minU = u;
        if (k == 0 || u > maxU) maxU = u;
        if (k == 0 || v < minV) minV = v;
        if (k == 0 || v > maxV) maxV = v;
    }
    // A box wholly off one side collapses to zero width or height here, so its area is 0.
    const auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
    rect[0] = clamp01(minU);
    rect[1] = clamp01(minV);
    rect[2] = clamp01(maxU);
    rect[3] = clamp01(maxV);
}

void CullShadowCastersPerCascade(const float cascades[], RenderItem* const* items, uint32_t count,
                                 uint32_t shadowMapSize) {
    float planes[kCascadeCount][6][4];
    for (uint32_t k = 0; k < kCascadeCount; ++k) {
        ExtractFrustumPlanes(cascades + k * kCascadeStride + kCascadeWorldToShadow, planes[k]);
    }
    // The setting is in texels, turned into a fraction of a cascade quarter and squared to compare
    // with a rectangle's area. For 8 texels and a 2048 map, a 10 x 5 texel caster (50) falls below
    // 64 and a 16 x 5 one (80) passes.
    const float texels = r_shadows_caster_cull_size.GetFloat() / (float(shadowMapSize) * 0.5f);
    const float threshold = texels * texels;
    for (uint32_t i = 0; i < count; ++i) {
        RenderItem& item = *items[i];
        item.layerMask = 0;
        if ((item.flags & RenderItem::FLAG_CULL) == 0) {
            item.layerMask = 0xFFFFFFFFu;  // no valid bounds: every cascade
            continue;
        }
        for (uint32_t k = 0; k < kCascadeCount; ++k) {
            const int result = TestBoxAgainstFrustum(item.boundsMin, item.boundsMax, planes[k]);
            if (result == 0) {
                continue;
            }
            float rect[4];
            GetBoxOrthoTextureRect(cascades + k * kCascadeStride + kCascadeWorldToShadow, item.boundsMin,
                                   item.boundsMax, rect);
            // The first two cascades take every box that touches them, however small.
            if (k < 2 || (rect[2] - rect[0]) * (rect[3] - rect[1]) > threshold) {
                item.layerMask |= 1u << k;
            }
            // This runs even when the size test refused the caster. A box partly in cascade 0 and
            // wholly in cascade 1 ends with mask 3.
            if (result == 2) {
                break;
            }
        }
    }
}
