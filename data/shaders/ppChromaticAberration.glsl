// ppChromaticAberration.glsl: red and blue read c0.xy (the shift in texture units) either side of green,
// pushed out from the screen's centre.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D Source;
layout(location = 0) uniform vec4 Shift;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec2 uv = coords0.xy;
    vec2 direction = coords0.xy - vec2(0.5);
    vec2 offset = Shift.xy * sign(direction);
    float r = texture(Source, uv + offset).r;
    vec2 ga = texture(Source, uv).ga;
    float b = texture(Source, uv - offset).b;
    outColor = vec4(r, ga.x, b, 1.0);
}
#endif
