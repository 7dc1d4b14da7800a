// PostProcessParameters: the frame environment's post-processing values under the names the passes use.
#pragma once

// The environment block of the frame state stores its values in plain float groups (the slots are named in
// RenderFrameState.h, where the world's environment submission writes them); this is the one place that reads
// them for the post-processing chain and the translucent pass.
//   postGroupA: the image values (A, B, sharpness, screen blur, gamma, chromatic aberration), gated
//   postGroupB: glow threshold, glow blur radius, glow tint r, g, b, a
//   postGroupC: depth-of-field near start, near end, far start, far end, blur amount

#include <cstdint>

#include "render/RenderFrameState.h"

struct PostProcessParameters {
    float glowThreshold;
    float glowBlurRadius;
    float glowTint[3];
    float imageA;
    float imageB;
    float sharpness;
    float screenBlur;
    float imageGamma;
    float chromaticAberration;
    bool depthOfField;
    float dofNearStart, dofNearEnd, dofFarStart, dofFarEnd, dofBlurAmount;
    bool sunShafts;
    float sunShaftDecay;
    float sunShaftColour[4];
    float sunShaftFadeStart, sunShaftFadeEnd;
    bool radialBlur;
    float radialBlurStrength, radialBlurAlpha;
    float radialBlurCentre[2];
    bool colourGrading;
    float colourGradingStrength;
    uint32_t colourGradingTexture;
};

// The values of the environment block, read as the header describes.
inline PostProcessParameters ReadPostProcessParameters(const RenderEnvironment& env) {
    PostProcessParameters p;
    p.glowThreshold = env.postGroupB[0];
    p.glowBlurRadius = env.postGroupB[1];
    p.glowTint[0] = env.postGroupB[2];
    p.glowTint[1] = env.postGroupB[3];
    p.glowTint[2] = env.postGroupB[4];
    p.imageA = env.postGroupA[0];
    p.imageB = env.postGroupA[1];
    p.sharpness = env.postGroupA[2];
    p.screenBlur = env.postGroupA[3];
    p.imageGamma = env.postGroupA[4];
    p.chromaticAberration = env.postGroupA[5];
    p.depthOfField = env.depthOfField[ENV_DEPTH_OF_FIELD_ENABLED] != 0.0f;
    p.dofNearStart = env.postGroupC[0];
    p.dofNearEnd = env.postGroupC[1];
    p.dofFarStart = env.postGroupC[2];
    p.dofFarEnd = env.postGroupC[3];
    p.dofBlurAmount = env.postGroupC[4];
    p.sunShafts = env.sunShafts[ENV_SUN_SHAFTS_ENABLED] != 0.0f;
    p.sunShaftDecay = env.sunShafts[ENV_SUN_SHAFTS_DECAY];
    for (int i = 0; i < 4; ++i) {
        p.sunShaftColour[i] = env.sunShafts[ENV_SUN_SHAFTS_COLOUR + i];
    }
    p.sunShaftFadeStart = env.sunShafts[ENV_SUN_SHAFTS_FADE_START];
    p.sunShaftFadeEnd = env.sunShafts[ENV_SUN_SHAFTS_FADE_END];
    p.radialBlur = env.radialBlurEnabled != 0;
    p.radialBlurStrength = env.radialBlur[ENV_RADIAL_BLUR_STRENGTH];
    p.radialBlurAlpha = env.radialBlur[ENV_RADIAL_BLUR_ALPHA];
    p.radialBlurCentre[0] = env.radialBlur[ENV_RADIAL_BLUR_CENTRE];
    p.radialBlurCentre[1] = env.radialBlur[ENV_RADIAL_BLUR_CENTRE + 1];
    p.colourGrading = env.colorGrading[ENV_COLOR_GRADING_ENABLED] != 0.0f;
    p.colourGradingStrength = env.colorGrading[ENV_COLOR_GRADING_STRENGTH];
    p.colourGradingTexture = env.textures[ENV_TEXTURE_COLOR_GRADING_LUT];
    return p;
}

// The sun-shafts flag is the one value a pass writes back: the shaft pass clears it for the frame's tone mapping.
inline void ClearSunShaftsFlag(RenderEnvironment& env) { env.sunShafts[ENV_SUN_SHAFTS_ENABLED] = 0.0f; }

// The translucent pass's inputs from the same block.
inline const float* GetSunColourTerm(const RenderEnvironment& env) { return &env.sun[ENV_SUN_COLOUR]; }
inline const float* GetAmbientCubeParameters(const RenderEnvironment& env) {
    return &env.ambientCube[ENV_AMBIENT_CUBE_VALUES];
}
inline uint32_t GetAmbientCubeTexture(const RenderEnvironment& env) { return env.textures[ENV_TEXTURE_AMBIENT_CUBE]; }
