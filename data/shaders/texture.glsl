// texture.glsl: blended primitives (lines, rectangles, textured quads, text-like sprites) in the vertex colour,
// optionally times the item's texture.
// WORLD_SPACE: positions are final (pixels in the 2-D lists, world units in 3-D); otherwise c16..c19 hold the
//   object's matrix (transposed) and the position is moved by it first.
// TEXTURE_COLOR: the vertex colour times DiffuseMap on stage 0; VERTEX_COLOR: the vertex colour alone.
// HDR: the colour is written in linear light, for the HDR translucent list.
// SOFT: the alpha fades out where the primitive comes close to the scene behind it: SceneDepth (stage 1)
//   holds linear view depth in red, c8.x is one over the fade distance.
// BLEND_MODE_ADD: the colour is premultiplied by its alpha, for additive blending.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
#ifndef WORLD_SPACE
layout(location = 16) uniform mat4 ObjectMatrix;
#endif
#ifdef SOFT
// c6: the third column of the eye's view matrix (c4..c6 hold it, one column per register).
layout(location = 6) uniform vec4 ViewDepthColumn;
out float viewDepth;
#endif

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec4 color;
out vec2 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
#ifdef WORLD_SPACE
    vec3 position = inPosition;
#else
    vec3 position = (vec4(inPosition, 1.0) * ObjectMatrix).xyz;
#endif
#ifdef SOFT
    viewDepth = -dot(vec4(position, 1.0), ViewDepthColumn);
#endif
    WritePosition(position);
}
#endif

#ifdef PIXEL_SHADER
#ifdef TEXTURE_COLOR
layout(binding = 0) uniform sampler2D DiffuseMap;
#endif
#ifdef SOFT
layout(binding = 1) uniform sampler2D SceneDepth;
layout(location = 8) uniform vec4 SoftParams = vec4(1.0, 0.0, 0.0, 0.0);
in float viewDepth;
#endif
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 c = color;
#ifdef TEXTURE_COLOR
    c *= texture(DiffuseMap, texCoord);
#endif
#ifdef SOFT
    float sceneDepth = texelFetch(SceneDepth, ivec2(gl_FragCoord.xy), 0).r;
    c.a *= clamp((sceneDepth - viewDepth) * SoftParams.x, 0.0, 1.0);
#endif
#ifdef HDR
    c.rgb = pow(c.rgb, vec3(2.2));
#endif
#ifdef BLEND_MODE_ADD
    c.rgb *= c.a;
#endif
    outColor = c;
}
#endif
