// ppGlowSource.glsl: the quarter-size glow source: four taps of the scene (sampler 12) around each quarter
// pixel, at the diagonal offsets of vertex c0, keeping what lies above the threshold (pixel c0.x holds a
// quarter of it).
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
    // Each tap keeps what lies above the whole threshold; their average is the glow source.
    vec3 t = vec3(Threshold.x * 4.0);
    vec3 sum = max(texture(SceneColor, taps0.xy).rgb - t, vec3(0.0)) + max(texture(SceneColor, taps0.zw).rgb - t, vec3(0.0)) +
               max(texture(SceneColor, taps1.xy).rgb - t, vec3(0.0)) + max(texture(SceneColor, taps1.zw).rgb - t, vec3(0.0));
    outColor = vec4(sum * 0.25, 1.0);
}
#endif
