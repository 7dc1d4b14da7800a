// PostProcessParameters: the frame environment's post-processing values under the names the passes use.
#pragma once

// The environment block of the frame state stores its values in plain float groups; this is the one place that
// says which value sits where, for the post-processing chain and the translucent pass (the world's environment
// submission writes them in the same places). Flags and texture handles are stored as float values.
//   postGroupA: glow threshold, glow blur radius, glow tint r, g, b, a
//   postGroupB: image value A, image value B, sharpness, screen blur, image gamma, chromatic aberration
//   postGroupC: depth-of-field near start, near end, far start, far end, blur amount
//   depthOfField[0]: depth of field enabled
//   sunShafts: enabled, decay, colour r, g, b, a, fade start, fade end
//   radialBlur: enabled, strength, alpha, centre x, centre y
//   colorGrading: enabled, strength
//   sun[0..3]: the first sun colour term; ambientCube[4..7]: the four ambient-cube parameters
//   textures: 0 ambient cube, 1 colour-grading lookup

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
    p.glowThreshold = env.postGroupA[0];
    p.glowBlurRadius = env.postGroupA[1];
    p.glowTint[0] = env.postGroupA[2];
    p.glowTint[1] = env.postGroupA[3];
    p.glowTint[2] = env.postGroupA[4];
    p.imageA = env.postGroupB[0];
    p.imageB = env.postGroupB[1];
    p.sharpness = env.postGroupB[2];
    p.screenBlur = env.postGroupB[3];
    p.imageGamma = env.postGroupB[4];
    p.chromaticAberration = env.postGroupB[5];
    p.depthOfField = env.depthOfField[0] != 0.0f;
    p.dofNearStart = env.postGroupC[0];
    p.dofNearEnd = env.postGroupC[1];
    p.dofFarStart = env.postGroupC[2];
    p.dofFarEnd = env.postGroupC[3];
    p.dofBlurAmount = env.postGroupC[4];
    p.sunShafts = env.sunShafts[0] != 0.0f;
    p.sunShaftDecay = env.sunShafts[1];
    for (int i = 0; i < 4; ++i) {
        p.sunShaftColour[i] = env.sunShafts[2 + i];
    }
    p.sunShaftFadeStart = env.sunShafts[6];
    p.sunShaftFadeEnd = env.sunShafts[7];
    p.radialBlur = env.radialBlur[0] != 0.0f;
    p.radialBlurStrength = env.radialBlur[1];
    p.radialBlurAlpha = env.radialBlur[2];
    p.radialBlurCentre[0] = env.radialBlur[3];
    p.radialBlurCentre[1] = env.radialBlur[4];
    p.colourGrading = env.colorGrading[0] != 0.0f;
    p.colourGradingStrength = env.colorGrading[1];
    p.colourGradingTexture = env.textures[1];
    return p;
}

// The sun-shafts flag is the one value a pass writes back: the shaft pass clears it for the frame's tone mapping.
inline void ClearSunShaftsFlag(RenderEnvironment& env) { env.sunShafts[0] = 0.0f; }

// The translucent pass's inputs from the same block.
inline const float* GetSunColourTerm(const RenderEnvironment& env) { return &env.sun[0]; }
inline const float* GetAmbientCubeParameters(const RenderEnvironment& env) { return &env.ambientCube[4]; }
inline uint32_t GetAmbientCubeTexture(const RenderEnvironment& env) { return env.textures[0]; }
