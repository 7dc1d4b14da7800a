// postprocess.glsl: what the full-screen passes share: the screen triangle's vertex stage and the scene depth.
//
// A pass draws one triangle whose clip positions come with it and whose texture coordinates are float4 sets
// (two (u, v) pairs each): set 0 in inCoords0.xy, set 1 in inCoords0.zw, and so on. The vertex stage hands
// them on unchanged unless the family defines CUSTOM_VERTEX_STAGE and writes its own.

#ifdef VERTEX_SHADER
layout(location = IN_POSITION) in vec3 inPosition;
layout(location = IN_TEXCOORD0) in vec4 inCoords0;
layout(location = IN_TEXCOORD1) in vec4 inCoords1;
layout(location = IN_TEXCOORD2) in vec4 inCoords2;
out vec4 coords0;
out vec4 coords1;
out vec4 coords2;

// The passes' own vertex register c0 sits where the view-projection's first column would.
#define VertexC0 ViewProjection[0]

#ifndef CUSTOM_VERTEX_STAGE
void vs_main() {
    coords0 = inCoords0;
    coords1 = inCoords1;
    coords2 = inCoords2;
    WriteClipPosition(inPosition);
}
#endif
#endif

#ifdef PIXEL_SHADER
in vec4 coords0;
in vec4 coords1;
in vec4 coords2;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
#endif
