// sshCreate.glsl: light shafts: sixteen taps of the blurred mask (sampler 0) marching from the pixel towards the
// sun (c0.xy, in mask coordinates), each weaker by the decay c0.z, tinted by c1 (colour x fade); c2.xy clamps
// the taps to the mask's region.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D ShaftMask;
layout(location = 0) uniform vec4 Sun;
layout(location = 1) uniform vec4 ShaftColor;
layout(location = 2) uniform vec4 RegionEnd;
layout(location = 0) out vec4 outColor;

void ps_main() {
    const int taps = 16;
    vec2 uv = coords0.xy;
    vec2 delta = (uv - Sun.xy) / float(taps);
    float weight = 1.0;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < taps; ++i) {
        sum += texture(ShaftMask, min(uv, RegionEnd.xy)).rgb * weight;
        weight *= Sun.z;
        uv -= delta;
    }
    outColor = vec4(sum / float(taps) * ShaftColor.rgb, 1.0);
}
#endif
