// ppGlowSource.glsl: the quarter-size glow source: four taps of the scene (sampler 12) around each quarter
// pixel, at the diagonal offsets of vertex c0, keeping what lies above the threshold (pixel c0.x, a quarter
// of the glow threshold per tap).
#version 450 core
#include "common.glsl"
#define CUSTOM_VERTEX_STAGE
#include "postprocess.glsl"

#ifdef VERTEX_SHADER
out vec4 taps0;
out vec4 taps1;

void vs_main() {
    vec4 offsets = VertexC0;
    coords0 = inCoords0;
    taps0 = vec4(inCoords0.xy - offsets.xy, inCoords0.xy + offsets.zw);
    taps1 = vec4(inCoords0.xy - offsets.zw, inCoords0.xy + offsets.xy);
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 12) uniform sampler2D SceneColor;
layout(location = 0) uniform vec4 Threshold;
in vec4 taps0;
in vec4 taps1;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec3 sum = texture(SceneColor, taps0.xy).rgb + texture(SceneColor, taps0.zw).rgb +
               texture(SceneColor, taps1.xy).rgb + texture(SceneColor, taps1.zw).rgb;
    sum *= 0.25;
    outColor = vec4(max(sum - vec3(Threshold.x), vec3(0.0)), 1.0);
}
#endif
