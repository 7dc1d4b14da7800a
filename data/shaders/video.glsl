// video.glsl: a video frame or still image on a screen quad.
// Default (YUV) form: the decoded planes Y, cR and cB on samplers 0, 1 and 2, each in the alpha channel of an
// 8-bit texture (chroma at half size), converted with BT.601 limited range. c1 is the colour with the fade
// alpha; c2 holds the half texels of the Y and chroma planes, so filtering never reads past the frame's edge.
// RGB_INPUT: the frame is one RGB texture on sampler 0.
// TEX_EDGE: texture coordinates stay half a texel inside the frame, so filtering never reads past its edge.
#version 450 core
#include "common.glsl"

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

#ifdef RGB_INPUT
void ps_main() {
    vec2 uv = texCoord;
#ifdef TEX_EDGE
    vec2 halfTexel = 0.5 / vec2(textureSize(VideoFrame, 0));
    uv = clamp(uv, halfTexel, vec2(1.0) - halfTexel);
#endif
    outColor = texture(VideoFrame, uv);
}
#else
layout(binding = 1) uniform sampler2D VideoCr;
layout(binding = 2) uniform sampler2D VideoCb;
layout(location = 1) uniform vec4 FadeColor = vec4(1.0, 1.0, 1.0, 1.0);
layout(location = 2) uniform vec4 HalfTexels = vec4(0.0, 0.0, 0.0, 0.0);

void ps_main() {
    vec2 uvY = clamp(texCoord, HalfTexels.xy, vec2(1.0) - HalfTexels.xy);
    vec2 uvC = clamp(texCoord, HalfTexels.zw, vec2(1.0) - HalfTexels.zw);
    float y = texture(VideoFrame, uvY).a * 255.0 - 16.0;
    float cr = texture(VideoCr, uvC).a * 255.0 - 128.0;
    float cb = texture(VideoCb, uvC).a * 255.0 - 128.0;
    vec3 rgb = vec3(1.164383 * y + 1.596027 * cr,
                    1.164383 * y - 0.391762 * cb - 0.812968 * cr,
                    1.164383 * y + 2.017232 * cb) / 255.0;
    // Premultiplied by the fade: over the black clear the frame fades whatever the blend state.
    float a = FadeColor.a;
    outColor = vec4(clamp(rgb, 0.0, 1.0) * FadeColor.rgb * a, a);
}
#endif
#endif
