// hudGamma.glsl: the gamma test picture of the video options (list 24): the vertex colour times the item's
// texture, corrected with the gamma the player chose, so the picture shows what the setting does. The HUD pass
// puts one over the gamma in c0.x before it draws the list (1 = no correction).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec4 color;
out vec2 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
    WritePosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D DiffuseMap;
layout(location = 0) uniform vec4 GammaParams = vec4(1.0, 1.0, 1.0, 1.0);
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 c = color * texture(DiffuseMap, texCoord);
    outColor = vec4(pow(c.rgb, vec3(GammaParams.x)), c.a);
}
#endif
