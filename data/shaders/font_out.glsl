// font_out.glsl: text outline, drawn before the fill: the glyph coverage grown by one texel, in black. The
// vertex stage is font.glsl's (keep the two alike).
#version 450 core
#include "common.glsl"

#ifdef VERTEX_SHADER
// c19: {horizontal stereo offset, 0, 0, 0}, set per text.
layout(location = 19) uniform vec4 StereoOffset;

layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_COLOR0) in vec4 inColor;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec4 color;
out vec2 texCoord;

void vs_main() {
    color = inColor;
    texCoord = inTexCoord;
    WritePosition(inPosition);
    gl_Position.x += StereoOffset.x * gl_Position.w;
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D FontPage;
in vec4 color;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec2 texel = 1.0 / vec2(textureSize(FontPage, 0));
    float coverage = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            coverage = max(coverage, texture(FontPage, texCoord + vec2(x, y) * texel).a);
        }
    }
    outColor = vec4(0.0, 0.0, 0.0, color.a * coverage);
}
#endif
