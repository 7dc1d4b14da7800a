// The sun's three shadow cascades: split distances, texel-stable bounds, cascade matrices and caster masks.
#pragma once

// Each cascade is drawn into one quarter of the square shadow map. Once per frame the world's render
// submission computes the cascades from the camera and the sun (ComputeSunCascades, main thread, into the
// writing frame state); the renderer's cascade pass later gives every sun shadow-caster item the mask of the
// cascades it is drawn into (CullShadowCastersPerCascade, drawing thread). Matrices are 16 floats in rows
// applied to row vectors, as in render/scene/SceneMath.h. The cascade block layout is kCascade* of
// RenderFrameState.h.

#include <cstdint>

#include "core/Vec.h"

struct RenderItem;

// What the cascades are computed from.
struct SunCascadeInputs {
    float sunDirection[3];   // towards the sun
    float nearDistance;      // the camera's near distance
    float clipToView[16];    // the camera's inverse projection
    float cameraWorld[16];   // the world matrix of the camera's transform
    float splitFactor;       // 0: uniform splits, 1: logarithmic
    uint32_t shadowMapSize;  // texels across the whole map
};

// The side of the sun and local-light shadow map: "r_shadows_res" clamped to 128..8192, a power of two.
uint32_t GetShadowMapSize();

// The light view: x and y across the sun's rays, z along them away from the sun; no translation.
void ComputeSunLightView(const float sunDirection[3], float lightView[16]);
// out = {0, s1, s2, range} from the near plane, blending logarithmic (factor 1) and uniform (0) splits.
void SplitCascadeDistances(float out[4], float farDistance, float nearDistance, float splitFactor);
// The bounding sphere of the camera slice between the distances, its centre in light space.
void ComputeCascadeSphere(const SunCascadeInputs& in, const float lightView[16], Vec3& centre, float& radius,
                          float sliceStart, float sliceEnd);
// The sphere's light-space box with its centre snapped to whole texels of a cascade quarter.
void ComputeCascadeBounds(const SunCascadeInputs& in, Vec3& max, const float lightView[16], Vec3& min, float& radius,
                          float sliceStart, float sliceEnd);
// Fills the cascade block (kCascadeCount x kCascadeStride floats) for the shadow range.
void ComputeSunCascades(const SunCascadeInputs& in, float shadowRange, float cascades[]);
// {left, top, right, bottom} in 0..1 of the box under an orthographic matrix (no division).
void GetBoxOrthoTextureRect(const float matrix[16], const float boxMin[3], const float boxMax[3], float rect[4]);
// Sets each sun caster's layer mask to the cascades it is drawn into: every cascade without valid bounds
// (flag bit 0 clear); else each cascade its box touches, stopping after one that holds it wholly, cascade 2
// only when its rectangle covers more than "r_shadows_caster_cull_size" squared texels.
void CullShadowCastersPerCascade(const float cascades[], RenderItem* const* items, uint32_t count,
                                 uint32_t shadowMapSize);
