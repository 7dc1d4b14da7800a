// flare.glsl: flare sprites of the flare pass (list 13, occlusion-tested screen sprites list 18), the volumetric
// light shafts of flare entities (list 13), and the occlusion-test squares (list 12, "flare(OCCLUSION)").
// Texture coordinate 0 holds (u, v, scale): the flare's colour scale or the shaft's intensity multiplies the
// colour. The vertex colour carries the fades.
// SOFT: the quad fades out where it comes close to the scene behind it: SceneDepth (stage 15) holds linear
//   view depth in red, c8.x is one over the squared fade distance.
// NOISE, NOISE2: the shaft is modulated by one or two scrolling noise textures (stages 1 and 2); c19 and c20
//   hold each layer's (scale u, scale v, offset u, offset v). NOISE_ADD, NOISE2_ADD add the noise to the colour
//   instead of multiplying by it.
// BLEND_MODE_ADD and BLEND_MODE_MUL: the colour is premultiplied by its alpha (one/one and one/inverse source
//   alpha blending); BLEND_MODE_BLEND blends by alpha.
// OCCLUSION_FLARE: a screen-space sprite whose visibility the occlusion test measured; drawn like the others.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
#ifdef SOFT
// c6: the third column of the eye's view matrix (c4..c6 hold it, one column per register).
layout(location = 6) uniform vec4 ViewDepthColumn;
out float viewDepth;
#endif
#ifdef NOISE
layout(location = 19) uniform vec4 NoiseLayer0 = vec4(1.0, 1.0, 0.0, 0.0);
out vec2 noiseCoord0;
#endif
#ifdef NOISE2
layout(location = 20) uniform vec4 NoiseLayer1 = vec4(1.0, 1.0, 0.0, 0.0);
out vec2 noiseCoord1;
#endif

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec3 inTexCoord;
out vec4 color;
out vec3 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
#ifdef SOFT
    viewDepth = -dot(vec4(inPosition, 1.0), ViewDepthColumn);
#endif
#ifdef NOISE
    noiseCoord0 = inTexCoord.xy * NoiseLayer0.xy + NoiseLayer0.zw;
#endif
#ifdef NOISE2
    noiseCoord1 = inTexCoord.xy * NoiseLayer1.xy + NoiseLayer1.zw;
#endif
    WritePosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(location = 0) out vec4 outColor;

#ifdef OCCLUSION
// The occlusion test only counts the pixels that pass the depth test.
void ps_main() {
    outColor = vec4(0.0, 0.0, 0.0, 0.0);
}
#else
layout(binding = 0) uniform sampler2D DiffuseMap;
#ifdef SOFT
layout(binding = 15) uniform sampler2D SceneDepth;
layout(location = 8) uniform vec4 SoftParams = vec4(1.0, 0.0, 0.0, 0.0);
in float viewDepth;
#endif
#ifdef NOISE
layout(binding = 1) uniform sampler2D NoiseMap;
in vec2 noiseCoord0;
#endif
#ifdef NOISE2
layout(binding = 2) uniform sampler2D NoiseMap2;
in vec2 noiseCoord1;
#endif
in vec4 color;
in vec3 texCoord;

void ps_main() {
    vec4 c = texture(DiffuseMap, texCoord.xy) * color;
    c.rgb *= texCoord.z;
#ifdef NOISE
    vec3 n0 = texture(NoiseMap, noiseCoord0).rgb;
#ifdef NOISE_ADD
    c.rgb += n0 * c.a;
#else
    c.rgb *= n0;
#endif
#endif
#ifdef NOISE2
    vec3 n1 = texture(NoiseMap2, noiseCoord1).rgb;
#ifdef NOISE2_ADD
    c.rgb += n1 * c.a;
#else
    c.rgb *= n1;
#endif
#endif
#ifdef SOFT
    float sceneDepth = texelFetch(SceneDepth, ivec2(gl_FragCoord.xy), 0).r;
    float gap = max(sceneDepth - viewDepth, 0.0);
    c.a *= clamp(gap * gap * SoftParams.x, 0.0, 1.0);
#endif
#if defined(BLEND_MODE_ADD) || defined(BLEND_MODE_MUL)
    c.rgb *= c.a;
#endif
    outColor = c;
}
#endif
#endif
