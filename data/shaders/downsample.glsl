// downsample.glsl: a smaller depth buffer from the scene depth (sampler 15): the farthest of the four source
// texels under each destination pixel, so soft effects never test against a nearer depth than the scene's.
// Vertex c0 = one source texel across (x), down (y) and down flipped (z). Linear depth, where the device has no
// readable depth (CAPS_R32F), also goes to the colour target.
#version 450 core
#include "common.glsl"
#define CUSTOM_VERTEX_STAGE
#include "postprocess.glsl"

#ifdef VERTEX_SHADER
void vs_main() {
    vec4 texel = VertexC0;
    coords0 = vec4(inCoords0.xy, inCoords0.xy - texel.xy);
    coords1 = vec4(inCoords0.x - texel.x, inCoords0.y, inCoords0.x, inCoords0.y - texel.y);
    coords2 = vec4(0.0);
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 15) uniform sampler2D SceneDepth;
layout(location = 0) out vec4 outColor;

void ps_main() {
    float d = max(max(texture(SceneDepth, coords0.xy).r, texture(SceneDepth, coords0.zw).r),
                  max(texture(SceneDepth, coords1.xy).r, texture(SceneDepth, coords1.zw).r));
#ifdef CAPS_R32F
    outColor = vec4(d, d, d, 1.0);
    gl_FragDepth = clamp(d, 0.0, 1.0);
#else
    outColor = vec4(1.0);
    gl_FragDepth = d;
#endif
}
#endif
