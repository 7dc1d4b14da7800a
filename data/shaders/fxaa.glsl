// fxaa.glsl: edge smoothing of the scene colour in its common luma form: the luma gradient of the four
// diagonal neighbours gives the edge direction, two and four taps along it are averaged, and the wider average
// is kept unless its luma leaves the neighbourhood's range. c0.xy is one texel of the copy read.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D SceneCopy;
layout(location = 0) uniform vec4 Texel;
layout(location = 0) out vec4 outColor;

vec3 Tap(vec2 uv) { return texture(SceneCopy, uv).rgb; }

void ps_main() {
    vec2 uv = coords0.xy;
    vec2 texel = Texel.xy;
    float nw = Luma(Tap(uv + vec2(-1.0, -1.0) * texel));
    float ne = Luma(Tap(uv + vec2(1.0, -1.0) * texel));
    float sw = Luma(Tap(uv + vec2(-1.0, 1.0) * texel));
    float se = Luma(Tap(uv + vec2(1.0, 1.0) * texel));
    vec3 centre = Tap(uv);
    float m = Luma(centre);
    float lumaMin = min(m, min(min(nw, ne), min(sw, se)));
    float lumaMax = max(m, max(max(nw, ne), max(sw, se)));
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * (0.25 / 8.0), 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * texel;
    vec3 a = 0.5 * (Tap(uv + dir * (1.0 / 3.0 - 0.5)) + Tap(uv + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = a * 0.5 + 0.25 * (Tap(uv - dir * 0.5) + Tap(uv + dir * 0.5));
    float lb = Luma(b);
    outColor = vec4((lb < lumaMin || lb > lumaMax) ? a : b, 1.0);
}
#endif
