// sshCreateMask.glsl: the half-size sun-shaft mask: the sun's billboard (sampler 1) where the scene (sampler 0)
// is bright enough to be sky, so geometry in front of the sun blocks its shafts. Vertex c0 maps the scene
// coordinates onto the billboard: billboard = scene * c0.xy + c0.zw.
// SUN_BILLBOARD: the billboard alone, unblocked.
#version 450 core
#include "common.glsl"
#define CUSTOM_VERTEX_STAGE
#include "postprocess.glsl"

#ifdef VERTEX_SHADER
void vs_main() {
    vec4 map = VertexC0;
    coords0 = vec4(inCoords0.xy, inCoords0.xy * map.xy + map.zw);
    coords1 = vec4(0.0);
    coords2 = vec4(0.0);
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 0) uniform sampler2D SceneColor;
layout(binding = 1) uniform sampler2D SunBillboard;
layout(location = 0) out vec4 outColor;

void ps_main() {
    vec4 sun = texture(SunBillboard, coords0.zw);
    vec3 mask = sun.rgb * sun.a;
#ifndef SUN_BILLBOARD
    float sky = clamp(Luma(texture(SceneColor, coords0.xy).rgb) * 2.0 - 0.5, 0.0, 1.0);
    mask *= sky;
#endif
    outColor = vec4(mask, 1.0);
}
#endif
