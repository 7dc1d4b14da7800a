// video.glsl: a video frame or still image on a screen quad.
// RGB_INPUT: the frame is one RGB texture on sampler 0 (the YUV planes of decoded video come with playback).
// TEX_EDGE: texture coordinates stay half a texel inside the frame, so filtering never reads past its edge.
#version 450 core
#include "common.glsl"

#ifndef RGB_INPUT
#error video: only RGB_INPUT frames are drawn so far
#endif

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
out vec2 texCoord;

void vs_main() {
    texCoord = inTexCoord;
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D VideoFrame;
in vec2 texCoord;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec2 uv = texCoord;
#ifdef TEX_EDGE
    vec2 halfTexel = 0.5 / vec2(textureSize(VideoFrame, 0));
    uv = clamp(uv, halfTexel, vec2(1.0) - halfTexel);
#endif
    outColor = texture(VideoFrame, uv);
}
#endif
