// generic.glsl: the shader manager's default: the item's first texture on its geometry, unlit.
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec2 texCoord;

void vs_main() {
    texCoord = inTexCoord;
    WritePosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    outColor = texture(DiffuseMap, texCoord);
}
#endif
