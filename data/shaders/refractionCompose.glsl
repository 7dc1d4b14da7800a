// refractionCompose.glsl: lays the half-size distortion target (sampler 13) over the scene: its red and green
// shift the lookup into the scene copy (sampler 11) and its alpha says how much of the shifted copy shows.
// Set 0 holds the screen coordinates of the refracting group's box.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 13) uniform sampler2D Distortion;
layout(binding = 11) uniform sampler2D SceneCopy;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 distortion = texture(Distortion, coords0.xy);
    vec2 offset = (distortion.rg - vec2(0.5)) * 0.1 * distortion.a;
    outColor = vec4(texture(SceneCopy, coords0.xy + offset).rgb, distortion.a);
}
#endif
