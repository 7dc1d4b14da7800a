// ppBlur.glsl: one axis of the separable blur: seven linear taps, the centre and the three offset pairs of
// c1..c2 (outer, middle, inner) on either side, clamped to the blurred region's far corner c0.xy.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D Source;
layout(location = 0) uniform vec4 RegionEnd;
layout(location = 1) uniform vec4 Offsets01;
layout(location = 2) uniform vec4 Offsets2;
layout(location = 0) out vec4 outColor;

vec4 Tap(vec2 uv) { return texture(Source, min(uv, RegionEnd.xy)); }

void ps_main() {
    vec2 uv = coords0.xy;
    outColor = Tap(uv) * 0.2270270 + (Tap(uv + Offsets01.xy) + Tap(uv - Offsets01.xy)) * 0.0702703 +
               (Tap(uv + Offsets01.zw) + Tap(uv - Offsets01.zw)) * 0.1621622 +
               (Tap(uv + Offsets2.xy) + Tap(uv - Offsets2.xy)) * 0.1540540;
}
#endif
