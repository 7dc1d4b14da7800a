// ppDOF.glsl: depth of field. The tone mapping left each pixel's blur (0..1) in alpha; this pass averages
// DOF_SAMPLE_COUNT rings of taps on a disc of radius c0.xy (as fractions of the render size) scaled by that
// blur, weighting each tap by its own blur so sharp foreground does not bleed. c0.zw clamps to the render area.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifndef DOF_SAMPLE_COUNT
#define DOF_SAMPLE_COUNT 1
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D Source;
layout(location = 0) uniform vec4 Radius;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec2 uv = coords0.xy;
    vec4 centre = texture(Source, uv);
    vec3 sum = centre.rgb;
    float total = 1.0;
    for (int ring = 1; ring <= DOF_SAMPLE_COUNT; ++ring) {
        float r = float(ring) / float(DOF_SAMPLE_COUNT);
        for (int i = 0; i < 6; ++i) {
            float angle = (float(i) + 0.5 * float(ring)) * 1.0471976;
            vec2 offset = vec2(cos(angle), sin(angle)) * Radius.xy * r * centre.a;
            vec4 tap = texture(Source, min(uv + offset, Radius.zw));
            float w = tap.a;
            sum += tap.rgb * w;
            total += w;
        }
    }
    outColor = vec4(sum / total, 1.0);
}
#endif
