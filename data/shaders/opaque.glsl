// opaque.glsl: unblended primitives of the lit scene: the colour form draws in composition (list 8 and 10),
// the ONLY_NORMALS form writes the geometry pass's normal for the same vertices (list 3).
// WORLD_SPACE: positions are final; otherwise c16..c19 hold the object's matrix (transposed).
// TEXTURE_COLOR: the vertex colour times DiffuseMap on stage 0; VERTEX_COLOR: the vertex colour alone.
// ONLY_NORMALS: primitives carry no normals, so they face the eye: view-space (0, 0, 1) packed to 0..1.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
#ifndef WORLD_SPACE
layout(location = 16) uniform mat4 ObjectMatrix;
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
    WritePosition(inPosition);
#else
    WritePosition((vec4(inPosition, 1.0) * ObjectMatrix).xyz);
#endif
}
#endif

#ifdef PIXEL_SHADER
#if defined(TEXTURE_COLOR) && !defined(ONLY_NORMALS)
layout(binding = 0) uniform sampler2D DiffuseMap;
#endif
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
#ifdef ONLY_NORMALS
    outColor = vec4(0.5, 0.5, 1.0, 1.0);
#else
    vec4 c = color;
#ifdef TEXTURE_COLOR
    c *= texture(DiffuseMap, texCoord);
#endif
    outColor = vec4(c.rgb, 1.0);
#endif
}
#endif
