// hudGamma.glsl: the HUD drawn after the gamma ramp (list 24): the vertex colour, times the item's texture
// when it has one (c8.x = 1), with the display gamma undone so the HUD keeps the colours it was authored in.
// c8.y is the gamma the frame was corrected with (1 = none).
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
layout(location = 8) uniform vec4 HudGamma = vec4(0.0, 1.0, 0.0, 0.0);
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 c = color;
    if (HudGamma.x > 0.5) {
        c *= texture(DiffuseMap, texCoord);
    }
    outColor = vec4(pow(c.rgb, vec3(HudGamma.y)), c.a);
}
#endif
