// ppRadialBlur.glsl: eight taps along the line from the pixel to the blur centre; set 1 is the pixel's offset
// from the centre already scaled by the strength. c0.x mixes the blur over the sharp image.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D Source;
layout(location = 0) uniform vec4 Alpha;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec2 uv = coords0.xy;
    vec2 stride = coords0.zw;
    vec3 sharp = texture(Source, uv).rgb;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        sum += texture(Source, uv - stride * float(i)).rgb;
    }
    outColor = vec4(mix(sharp, sum / 8.0, clamp(Alpha.x, 0.0, 1.0)), 1.0);
}
#endif
