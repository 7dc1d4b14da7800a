// font.glsl: text fill: the glyph coverage of the font page (alpha) in the vertex colour. Glyph vertices are
// {x, y, z, colour, u, v} in screen units; font_out.glsl shares this vertex stage (keep the two alike).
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
    outColor = vec4(color.rgb, color.a * texture(FontPage, texCoord).a);
}
#endif
