// lightning.glsl: lightning bolts, their glow strips and arms (list 13), camera-facing quads in world units.
// The vertex colour says how to mix the two texture cells of a quad: red is the weight of the cell at uv0 (the
// bolt's fade times the cell's share), blue the weight of the next cell at uv1 while the strip cross-fades;
// glow and arm quads carry blue 1 and use the first cell alone. Texture coordinate 0 holds uv0 in xy, uv1 in zw.
// SOFT: the bolt fades out where it comes close to the scene behind it: SceneDepth (stage 15) holds linear
//   view depth in red, c8.x is one over the squared fade distance.
// BLEND_MODE_ADD: the colour is premultiplied by its alpha, for additive blending; otherwise it is blended by
//   its alpha (the separate glow item).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
#ifdef SOFT
// c6: the third column of the eye's view matrix (c4..c6 hold it, one column per register).
layout(location = 6) uniform vec4 ViewDepthColumn;
out float viewDepth;
#endif

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec4 inTexCoord;
out vec4 color;
out vec4 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
#ifdef SOFT
    viewDepth = -dot(vec4(inPosition, 1.0), ViewDepthColumn);
#endif
    WritePosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
#ifdef SOFT
layout(binding = 15) uniform sampler2D SceneDepth;
layout(location = 8) uniform vec4 SoftParams = vec4(1.0, 0.0, 0.0, 0.0);
in float viewDepth;
#endif
in vec4 color;
in vec4 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    // A full blue channel marks a quad that draws its first cell only; a strip's cross-fade weight stays below it.
    float nextWeight = color.b < 0.999 ? color.b : 0.0;
    vec4 c = texture(DiffuseMap, texCoord.xy) * color.r + texture(DiffuseMap, texCoord.zw) * nextWeight;
#ifdef SOFT
    float sceneDepth = texelFetch(SceneDepth, ivec2(gl_FragCoord.xy), 0).r;
    float gap = max(sceneDepth - viewDepth, 0.0);
    c.a *= clamp(gap * gap * SoftParams.x, 0.0, 1.0);
#endif
#ifdef BLEND_MODE_ADD
    c.rgb *= c.a;
#endif
    outColor = c;
}
#endif
