// sunBillboard.glsl: the sun's billboard (sampler 1, set 0) in the colour c0 over the scene; the scene colour
// (sampler 0, set 1) dims it where bright sky does not show through.
#version 450 core
#include "common.glsl"
#include "postprocess.glsl"

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D SceneColor;
layout(binding = 1) uniform sampler2D SunTexture;
layout(location = 0) uniform vec4 SunColor;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 sun = texture(SunTexture, coords0.xy) * SunColor;
    float sky = clamp(Luma(texture(SceneColor, coords0.zw).rgb) * 2.0 - 0.5, 0.0, 1.0);
    outColor = vec4(sun.rgb, sun.a * sky);
}
#endif
