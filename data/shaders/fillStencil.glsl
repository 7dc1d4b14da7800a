// fillStencil.glsl: rebuilds one stencil bit after the supersampling resolve from the normal buffer (sampler 12):
// the geometry pass marks the weapon with alpha 1 and x-ray blockers with alpha 0.5 there. Pixels without the
// mark are discarded, so the stencil reference is written only where it belongs. Vertex c0.xy is the half texel
// of the supersampled buffer.
// WEAPON, XRAY_BLOCKER: which mark is kept.
#version 450 core
#include "common.glsl"
#define CUSTOM_VERTEX_STAGE
#include "postprocess.glsl"

#ifdef VERTEX_SHADER
void vs_main() {
    coords0 = vec4(inCoords0.xy + VertexC0.xy, 0.0, 0.0);
    coords1 = vec4(0.0);
    coords2 = vec4(0.0);
    WriteClipPosition(inPosition);
}
#endif

#ifdef PIXEL_SHADER
layout(binding = 12) uniform sampler2D NormalBuffer;
layout(location = 0) out vec4 outColor;

void ps_main() {
    float mark = texture(NormalBuffer, coords0.xy).a;
#ifdef WEAPON
    if (mark < 0.75) {
        discard;
    }
#else
    if (mark < 0.25 || mark >= 0.75) {
        discard;
    }
#endif
    outColor = vec4(0.0);
}
#endif
