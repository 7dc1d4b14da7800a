// ppToneMapping.glsl: the scene colour (sampler 12, set 0) to the screen, with the effects of the permutation.
// Sets: 0 scene, 1 glow (sampler 13), 2 centred screen position, 3 noise (sampler 14), 4 sun shafts
// (sampler 11). Registers: c0 the glow's and the shafts' far corners; c1 glow tint and sharpness; c2 vignette
// scale and offset, 1 / image gamma, half a back-buffer pixel; c3 grain amount and curve, saturation,
// brightness x the gamma exponent; c4 the square root of the gamma exponent, grading strength, that brightness
// over the exponent (at least 1e-4); c5 the near and far depth-of-field slopes. The look: sharpen as a 3x3
// kernel, glow and shafts added, colour grading through a 256 x 16 strip (sampler 10), saturation, a gamma
// curve and brightness, vignette, then grain that fades towards white. With DOF the alpha carries the pixel's
// blur for the depth-of-field pass.
// POST_PROCESS_OFF: the scene as it is.
#version 450 core
#include "common.glsl"
#define CUSTOM_VERTEX_STAGE
#include "postprocess.glsl"

#ifdef VERTEX_SHADER
// c12.zw: -1 / (far - near) and -near / (far - near), for the depth of field's view depth.
layout(location = 12) uniform vec4 FogDepth;
flat out vec4 depthRange;

void vs_main() {
    coords0 = inCoords0;
    coords1 = inCoords1;
    coords2 = inCoords2;
    depthRange = FogDepth;
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 15) uniform sampler2D SceneDepth;
layout(binding = 12) uniform sampler2D SceneColor;
layout(binding = 13) uniform sampler2D GlowImage;
layout(binding = 14) uniform sampler2D NoiseMap;
layout(binding = 11) uniform sampler2D ShaftImage;
layout(binding = 10) uniform sampler2D GradingStrip;
layout(location = 0) uniform vec4 Corners;
layout(location = 1) uniform vec4 GlowTint;
layout(location = 2) uniform vec4 VignetteGamma;
layout(location = 3) uniform vec4 GrainImage;
layout(location = 4) uniform vec4 GammaGrading;
layout(location = 5) uniform vec4 DofSlopes;
flat in vec4 depthRange;
layout(location = 0) out vec4 outColor;

// View depth of a scene depth value: the projection undone with near = B / A and far = (1 + B) / A.
float ViewDepth(float d) {
    float a = -depthRange.z;
    float b = -depthRange.w;
    if (a <= 0.0) {
        return d;
    }
#ifdef CAPS_R32F
    return d * (1.0 + b) / a;
#else
    return (b / a) * (1.0 + b) / max(1.0 + b - d, 1e-6);
#endif
}

vec3 Grade(vec3 c) {
    // A 16 x 16 x 16 table laid out as 16 slices of 16 x 16 side by side, blue choosing the slice.
    vec3 s = clamp(c, 0.0, 1.0) * 15.0;
    float slice = floor(s.b);
    float f = s.b - slice;
    vec2 uv = vec2((s.r + 0.5) / 256.0, (s.g + 0.5) / 16.0);
    vec3 a = texture(GradingStrip, uv + vec2(slice / 16.0, 0.0)).rgb;
    vec3 b = texture(GradingStrip, uv + vec2(min(slice + 1.0, 15.0) / 16.0, 0.0)).rgb;
    return mix(a, b, f);
}

void ps_main() {
    vec2 uv = coords0.xy;
    vec3 c = texture(SceneColor, uv).rgb;
#ifdef POST_PROCESS_OFF
    outColor = vec4(c, 1.0);
#else
#ifdef SHARPEN
    vec2 texel = 1.0 / vec2(textureSize(SceneColor, 0));
    vec3 ring = vec3(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            if (x != 0 || y != 0) {
                ring += texture(SceneColor, uv + vec2(x, y) * texel).rgb;
            }
        }
    }
    float k = (GlowTint.w - 1.0) / 8.0;
    c = max(c * (1.0 + 8.0 * k) - ring * k, vec3(0.0));
#endif
#ifdef GLOW
    c += texture(GlowImage, min(coords0.zw, Corners.xy)).rgb * GlowTint.rgb;
#endif
#ifdef SUN_SHAFTS
    c += texture(ShaftImage, min(coords2.xy, Corners.zw)).rgb;
#endif
#ifdef COLOR_GRADING
    c = mix(c, Grade(c), GammaGrading.y);
#endif
    c = mix(vec3(Luma(c)), c, GrainImage.z);
    float exponent = GammaGrading.x * GammaGrading.x;
    c = pow(max(c, vec3(0.0)), vec3(exponent)) * GammaGrading.z;
#ifdef VIGNETTE
    c *= clamp(length(coords1.xy) * VignetteGamma.x + VignetteGamma.y, 0.0, 1.0);
#endif
#ifdef NOISE
    float grain = texture(NoiseMap, coords1.zw).r * 2.0 - 1.0;
    c += grain * GrainImage.x * pow(clamp(1.0 - Luma(c), 0.0, 1.0), GrainImage.y);
#endif
    float blur = 1.0;
#ifdef DOF
    float z = ViewDepth(texture(SceneDepth, uv).r);
    // Full blur nearer than the near start fading out at the near end; from the far start to the far end it
    // grows again. An empty range has slope 0 and blurs nothing.
    float nearBlur = DofSlopes.x != 0.0 ? clamp(1.0 + z * DofSlopes.x - DofSlopes.y, 0.0, 1.0) : 0.0;
    blur = nearBlur + clamp(DofSlopes.w - z * DofSlopes.z, 0.0, 1.0);
    blur = clamp(blur, 0.0, 1.0);
#endif
    outColor = vec4(clamp(c, 0.0, 1.0), blur);
#endif
}
#endif
